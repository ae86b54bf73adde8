/*
 * Runs a settings page that picks one of four checking modes and the interval or time of day for
 * it. KVBLoadSchedulerPage copies the account's values into the page, OnInitDialog turns shedTime1
 * into a slider position and shows everything, and a click on a radio button enables the control
 * its mode uses. OnDestroy turns the position back into shedTime1, so KVBStoreSchedulerPage must
 * run after the window has closed.
 */
#include "accounts/SchedulerConfigPage.h"

#include "accounts/AccountPageValues.h"
#include "platform/ui/ControlId.h"
#include "platform/ui/DateTimeCtrl.h"
#include "platform/ui/Text.h"

#include <QDateTimeEdit>
#include <QGridLayout>
#include <QLabel>
#include <QRadioButton>
#include <QSlider>

namespace {
// The radio buttons as one choice: loading checks the button of mode, saving takes the index of the
// checked one (mode stays when none is).
void DDX_Mode(vlm::ui::DataExchange& dx, const std::array<int, 4>& radios, int& mode) {
    // The index is the mode, so radios must follow the order of the KVB_SCHEDULE_ constants that
    // CreateControls indexes with. Mode 2 checks the third button; a mode outside 0 to 3 checks
    // none.
    for (std::size_t i = 0; i < radios.size(); ++i) {
        auto* radio = qobject_cast<QRadioButton*>(dx.Control(radios[i]));
        if (!radio)
            continue;
        if (!dx.Saving())
            radio->setChecked(static_cast<int>(i) == mode);
        else if (radio->isChecked())
            mode = static_cast<int>(i);
    }
}
} // namespace

CKVBSchedulerConfigBase::CKVBSchedulerConfigBase(const KVBSchedulerConfigIds& ids)
    : CKVBAccountKindPage("Scheduler", ids, ids.helpDialog,
                          {ids.minutesSlider, ids.hoursSlider, ids.minutesText, ids.hoursText, ids.timePicker,
                           ids.modeRadios[0], ids.modeRadios[1], ids.modeRadios[2], ids.modeRadios[3]}) {}

void CKVBSchedulerConfigBase::CreateControls(QWidget* window) {
    auto* layout = new QGridLayout(window);
    const auto add = [&](QWidget* control, int id, int row, int col) {
        vlm::ui::SetControlId(control, id);
        layout->addWidget(control, row, col);
    };
    add(new QRadioButton("Check Every", window), ids_.modeRadios[KVB_SCHEDULE_EVERY_MINUTES], 0, 0);
    add(vlm::ui::CreateSliderControl(window), ids_.minutesSlider, 0, 1);
    add(new QLabel("30 minutes", window), ids_.minutesText, 0, 2);
    add(new QRadioButton("Check Every", window), ids_.modeRadios[KVB_SCHEDULE_EVERY_HOURS], 1, 0);
    add(vlm::ui::CreateSliderControl(window), ids_.hoursSlider, 1, 1);
    add(new QLabel("10 hours", window), ids_.hoursText, 1, 2);
    add(new QRadioButton("Check Daily at", window), ids_.modeRadios[KVB_SCHEDULE_DAILY], 2, 0);
    add(vlm::ui::CreateDateTimeControl(window, vlm::ui::DTS_TIMEFORMAT), ids_.timePicker, 2, 1);
    add(new QRadioButton("Manual Checking", window), ids_.modeRadios[KVB_SCHEDULE_MANUAL], 3, 0);
    layout->setColumnStretch(1, 1);
    layout->setRowStretch(4, 1);
}

BOOL CKVBSchedulerConfigBase::OnInitDialog() {
    // Must precede the base call, which puts minutesPosition on the slider; from here until
    // OnDestroy a slider move leaves shedTime1 as it was.
    minutesPosition = KVBSchedulePositionFromShedTime(shedTime1);
    minutesSlider_.SubclassDlgItem(ids_.minutesSlider, this);
    hoursSlider_.SubclassDlgItem(ids_.hoursSlider, this);
    // Both ranges are set before the values are shown, since a slider keeps its position within
    // its range.
    minutesSlider_.SetRange(KVB_SCHEDULE_MINUTES_FIRST, KVB_SCHEDULE_MINUTES_LAST);
    minutesSlider_.SetTicFreq(KVB_SCHEDULE_MINUTES_LAST);
    hoursSlider_.SetRange(KVB_SCHEDULE_HOURS_FIRST, KVB_SCHEDULE_HOURS_LAST);
    hoursSlider_.SetTicFreq(KVB_SCHEDULE_HOURS_LAST);
    // The kit's initialisation shows the values.
    CKVBPropertyPage::OnInitDialog();
    FormTexts();
    for (int id : {ids_.minutesSlider, ids_.hoursSlider})
        if (auto* slider = qobject_cast<QSlider*>(GetDlgItem(id)))
            QObject::connect(slider, &QSlider::valueChanged, ConnectionContext(), [this] { FormTexts(); });
    UpdateData(TRUE);
    ApplyEnablingRule();
    return TRUE;
}

void CKVBSchedulerConfigBase::DoDataExchange(vlm::ui::DataExchange& dx) {
    vlm::ui::DDX_Slider(dx, ids_.minutesSlider, minutesPosition);
    vlm::ui::DDX_Slider(dx, ids_.hoursSlider, hours);
    DDX_Mode(dx, ids_.modeRadios, mode);
    vlm::ui::DDX_DateTimeCtrl(dx, ids_.timePicker, dailyTime);
}

// Reads the sliders themselves, because minutesPosition and hours change only at the next
// UpdateData.
void CKVBSchedulerConfigBase::FormTexts() {
    minutesText = KVBScheduleMinutesText(minutesSlider_.GetPos());
    hoursText = KVBScheduleHoursText(hoursSlider_.GetPos());
    if (auto* label = qobject_cast<QLabel*>(GetDlgItem(ids_.minutesText)))
        label->setText(vlm::ui::ToQString(minutesText));
    if (auto* label = qobject_cast<QLabel*>(GetDlgItem(ids_.hoursText)))
        label->setText(vlm::ui::ToQString(hoursText));
}

BOOL CKVBSchedulerConfigBase::OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) {
    const int control = static_cast<int>(id);
    if (code == vlm::ui::CN_COMMAND &&
        std::find(ids_.modeRadios.begin(), ids_.modeRadios.end(), control) != ids_.modeRadios.end()) {
        // Brings mode up to date from the buttons, since the rule below reads mode alone.
        UpdateData(TRUE);
        ApplyEnablingRule();
        return TRUE;
    }
    return CKVBPropertyPage::OnCmdMsg(id, code, state);
}

// At most one of the three controls is enabled, and none with KVB_SCHEDULE_MANUAL. Disabled
// controls are still read by DoDataExchange, so the values of the modes not chosen are kept too.
void CKVBSchedulerConfigBase::ApplyEnablingRule() {
    const auto enable = [this](int id, bool on) {
        if (QWidget* control = GetDlgItem(id))
            control->setEnabled(on);
    };
    enable(ids_.minutesSlider, mode == KVB_SCHEDULE_EVERY_MINUTES);
    enable(ids_.hoursSlider, mode == KVB_SCHEDULE_EVERY_HOURS);
    enable(ids_.timePicker, mode == KVB_SCHEDULE_DAILY);
}

void CKVBSchedulerConfigBase::OnDestroy() {
    // The slider can be read only while the window exists, and shedTime1 is derived from the
    // position just read, which fixes the order of these three steps.
    UpdateData(TRUE);
    shedTime1 = KVBShedTimeFromSchedulePosition(minutesPosition);
    CKVBPropertyPage::OnDestroy();
}

// The account must not be null. The locals start at 0, so a getter that fails without writing
// leaves a daily time of 0 or the mode that stands for no flags.
void KVBLoadSchedulerPage(CKVBSchedulerConfigBase& page, IKVBUser* account) {
    LONG flags = 0;
    LONG daily = 0;
    account->get_ShedTime1(&page.shedTime1);
    account->get_ShedTime2(&page.hours);
    account->get_ShedTime3(&daily);
    account->get_Flags(&flags);
    page.dailyTime = daily;
    page.mode = KVBScheduleModeFromFlags(flags);
}

void KVBStoreSchedulerPage(const CKVBSchedulerConfigBase& page, IKVBUser* account, LONG& flags) {
    account->put_ShedTime1(page.shedTime1);
    account->put_ShedTime2(page.hours);
    // The casts keep the low 32 bits of dailyTime, the form in which it is handed to ShedTime3.
    account->put_ShedTime3(static_cast<LONG>(static_cast<uint32_t>(page.dailyTime)));
    // Only adds a bit: the caller has to pass flags without an earlier mode's bit and write them
    // to the account itself, as put_Flags is not called here.
    flags |= KVBScheduleModeBit(page.mode);
}
