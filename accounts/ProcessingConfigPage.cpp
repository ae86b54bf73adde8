/*
 * Runs a settings page whose state is packed into one flag word and two slider indexes.
 * KVBLoadProcessingPage fills these and the property ids before the window exists, and
 * OnInitDialog splits the flags into four BOOLs and shows them. While the window is open, a click
 * on a box pulls the controls into the members and reapplies the enabling rule, and a slider move
 * rewrites the texts. OnDestroy packs the flags again, so KVBStoreProcessingPage must run after
 * the window is gone.
 */
#include "accounts/ProcessingConfigPage.h"

#include "accounts/AccountPageValues.h"
#include "framework/persistence/CustomProperty.h"
#include "platform/com/VariantHolder.h"
#include "platform/ui/ControlId.h"
#include "platform/ui/Text.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QSlider>

namespace {
constexpr const char* kLimitFlags = "LimitFlags";
constexpr const char* kLimitMessages = "LimitMessages";
constexpr const char* kLimitTime = "LimitTime";

// Yields exactly TRUE, since the enabling rule and OnDestroy test the boxes with == 1: a raw mask
// result such as 4 would count as unchecked there.
BOOL HasBit(LONG flags, LONG bit) {
    return (flags & bit) != 0 ? TRUE : FALSE;
}
} // namespace

CKVBProcessingConfigBase::CKVBProcessingConfigBase(const KVBProcessingConfigIds& ids)
    : CKVBAccountKindPage("Processing", ids, ids.dialog,
                          {ids.messagesCheck, ids.messagesSlider, ids.messagesText, ids.timeCheck,
                           ids.timeSlider, ids.timeText, ids.waitCheck, ids.brokerCheck}) {}

// The control ids come from ids_, so one layout serves each account kind. The texts given to the
// two labels stand only until OnInitDialog calls FormTexts.
void CKVBProcessingConfigBase::CreateControls(QWidget* window) {
    auto* layout = new QGridLayout(window);
    const auto add = [&](QWidget* control, int id, int row, int col, int colSpan = 1) {
        vlm::ui::SetControlId(control, id);
        layout->addWidget(control, row, col, 1, colSpan);
    };
    add(new QCheckBox("Reconnect Every", window), ids_.messagesCheck, 0, 0);
    add(vlm::ui::CreateSliderControl(window), ids_.messagesSlider, 0, 1);
    add(new QLabel("10000 Messages", window), ids_.messagesText, 0, 2);
    add(new QCheckBox("Reconnect Every", window), ids_.timeCheck, 1, 0);
    add(vlm::ui::CreateSliderControl(window), ids_.timeSlider, 1, 1);
    add(new QLabel("30 Minutes", window), ids_.timeText, 1, 2);
    add(new QCheckBox("Wait for Processing Queue", window), ids_.waitCheck, 2, 0, 3);
    add(new QCheckBox("Use in Broker Mode", window), ids_.brokerCheck, 3, 0, 3);
    layout->setColumnStretch(1, 1);
    layout->setRowStretch(4, 1);
}

BOOL CKVBProcessingConfigBase::OnInitDialog() {
    messagesSlider_.SubclassDlgItem(ids_.messagesSlider, this);
    timeSlider_.SubclassDlgItem(ids_.timeSlider, this);
    for (vlm::ui::SliderCtrl* slider : {&messagesSlider_, &timeSlider_})
        slider->SetTicFreq(1);
    // The ranges must be set before the base call below moves the sliders, because a slider holds
    // its position within its range. Positions are table indexes, so a table of 10 entries gives 0
    // to 9.
    messagesSlider_.SetRange(0, static_cast<int>(kKVBLimitMessageCounts.size()) - 1);
    timeSlider_.SetRange(0, static_cast<int>(kKVBLimitTimeSeconds.size()) - 1);
    reconnectMessages = HasBit(limitFlags, KVB_LIMIT_RECONNECT_MESSAGES);
    reconnectTime = HasBit(limitFlags, KVB_LIMIT_RECONNECT_TIME);
    brokerMode = HasBit(limitFlags, KVB_LIMIT_BROKER_MODE);
    waitForQueue = HasBit(limitFlags, KVB_LIMIT_WAIT_FOR_QUEUE);
    // The kit's initialisation shows the values.
    CKVBPropertyPage::OnInitDialog();
    FormTexts();
    for (int id : {ids_.messagesSlider, ids_.timeSlider})
        if (auto* slider = qobject_cast<QSlider*>(GetDlgItem(id)))
            QObject::connect(slider, &QSlider::valueChanged, ConnectionContext(), [this] { FormTexts(); });
    // Reads the controls back before the rule is applied, so that the members hold what the
    // sliders took, even when a stored index lay outside its table.
    UpdateData(TRUE);
    ApplyEnablingRule();
    return TRUE;
}

void CKVBProcessingConfigBase::DoDataExchange(vlm::ui::DataExchange& dx) {
    vlm::ui::DDX_Check(dx, ids_.messagesCheck, reconnectMessages);
    vlm::ui::DDX_Check(dx, ids_.timeCheck, reconnectTime);
    vlm::ui::DDX_Check(dx, ids_.waitCheck, waitForQueue);
    vlm::ui::DDX_Check(dx, ids_.brokerCheck, brokerMode);
    vlm::ui::DDX_Slider(dx, ids_.messagesSlider, messagesIndex);
    vlm::ui::DDX_Slider(dx, ids_.timeSlider, timeIndex);
}

// Takes the positions from the sliders, not from messagesIndex and timeIndex, which keep their old
// values during a move until the next UpdateData.
void CKVBProcessingConfigBase::FormTexts() {
    messagesText = KVBLimitMessagesText(messagesSlider_.GetPos());
    timeText = KVBLimitTimeText(timeSlider_.GetPos());
    if (auto* label = qobject_cast<QLabel*>(GetDlgItem(ids_.messagesText)))
        label->setText(vlm::ui::ToQString(messagesText));
    if (auto* label = qobject_cast<QLabel*>(GetDlgItem(ids_.timeText)))
        label->setText(vlm::ui::ToQString(timeText));
}

BOOL CKVBProcessingConfigBase::OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) {
    const int control = static_cast<int>(id);
    if (code == vlm::ui::CN_COMMAND && (control == ids_.messagesCheck || control == ids_.timeCheck ||
                                        control == ids_.waitCheck || control == ids_.brokerCheck)) {
        UpdateData(TRUE);
        ApplyEnablingRule();
        return TRUE;
    }
    return CKVBPropertyPage::OnCmdMsg(id, code, state);
}

// Works from the members, so UpdateData(TRUE) has to come first. With reconnectMessages 1 and the
// other two 0, the messages slider and the time box are enabled, while the broker box and the time
// slider are not.
void CKVBProcessingConfigBase::ApplyEnablingRule() {
    const auto enable = [this](int id, bool on) {
        if (QWidget* control = GetDlgItem(id))
            control->setEnabled(on);
    };
    const bool broker = brokerMode == 1;
    enable(ids_.brokerCheck, reconnectMessages != 1 && reconnectTime != 1);
    enable(ids_.messagesSlider, reconnectMessages == 1 && !broker);
    enable(ids_.timeSlider, reconnectTime == 1 && !broker);
    enable(ids_.timeCheck, !broker);
}

void CKVBProcessingConfigBase::OnDestroy() {
    // The controls must still exist for this last read, so it comes before the base class's
    // OnDestroy. If no window was ever created, limitFlags keeps its loaded value and is stored
    // unchanged.
    UpdateData(TRUE);
    limitFlags = (reconnectMessages == 1 ? KVB_LIMIT_RECONNECT_MESSAGES : 0) |
                 (reconnectTime == 1 ? KVB_LIMIT_RECONNECT_TIME : 0) |
                 (brokerMode == 1 ? KVB_LIMIT_BROKER_MODE : 0) |
                 (waitForQueue == 1 ? KVB_LIMIT_WAIT_FOR_QUEUE : 0);
    CKVBPropertyPage::OnDestroy();
}

namespace {
// The id is returned for the later write, while the number goes out through value; a failed
// conversion gives 0 but still returns the id.
LONG ReadNumber(IKVBPropertyArray* properties, const char* name, LONG& value) {
    vlm::Variant stored(0);
    const LONG id = get_CustomProperty(properties, name, stored.Get());
    value = SUCCEEDED(stored.ChangeType(VT_I4)) ? stored->lVal : 0;
    return id;
}

void WriteNumber(IKVBPropertyArray* properties, LONG id, const char* name, LONG value) {
    vlm::Variant number(value);
    // The id kept from loading is tried first; when the array refuses it, the value is written by
    // name instead.
    if (FAILED(properties->put_ItemByID(id, *number)))
        put_CustomProperty(properties, name, number.Get());
}
} // namespace

void KVBLoadProcessingPage(CKVBProcessingConfigBase& page, IKVBPropertyArray* properties) {
    if (!properties)
        return;
    LONG messages = 0;
    LONG time = 0;
    page.limitFlagsId = ReadNumber(properties, kLimitFlags, page.limitFlags);
    page.limitMessagesId = ReadNumber(properties, kLimitMessages, messages);
    page.limitTimeId = ReadNumber(properties, kLimitTime, time);
    page.messagesIndex = messages;
    page.timeIndex = time;
}

void KVBStoreProcessingPage(const CKVBProcessingConfigBase& page, IKVBPropertyArray* properties) {
    if (!properties)
        return;
    WriteNumber(properties, page.limitFlagsId, kLimitFlags, page.limitFlags);
    WriteNumber(properties, page.limitMessagesId, kLimitMessages, page.messagesIndex);
    WriteNumber(properties, page.limitTimeId, kLimitTime, page.timeIndex);
}
