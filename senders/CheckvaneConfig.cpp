/*
 * Builds the driver's settings page in code and moves its values between the controls and the
 * page's public members. CreateControls gives each control its id, OnInitDialog then binds the
 * wrapper members to the controls by those ids, and DoDataExchange copies names and slider
 * position in either direction. The time limit is held twice, as milliseconds in timeout and as a
 * slider step in position_, and the slider decides both once the page is open.
 */
#include "senders/CheckvaneConfig.h"

#include "framework/ui/Resources.h"
#include "platform/ui/ControlId.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/Text.h"
#include "senders/CheckvaneProcessor.h"
#include "senders/DriverTimeout.h"
#include "senders/ProgramLink.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>

namespace checkvane_config {

constexpr const char* kHomePage = "https://www.orvane.com/checkvane/";
// Ids of the controls that only show text.
constexpr int kInputLabelId = 1150;
constexpr int kOutputLabelId = 1151;
constexpr int kTimeoutsLabelId = 1152;
constexpr int kShortId = 1153;
constexpr int kLongId = 1154;
constexpr int kIconId = 1155;

// Packs the top bit, the dialog id from bit 16 up and the control id in the low 16 bits. Dialog
// 236 (0xEC) with control 260 (0x104) gives 0x80EC0104. A control id above 0xFFFF would run into
// the dialog's bits.
constexpr DWORD HelpId(int control) {
    return 0x80000000u | (static_cast<DWORD>(IDD_KVB_CKV) << 16) | static_cast<DWORD>(control);
}

} // namespace checkvane_config

const KVBPropertyMapEntry* CKVBCKVConfigDialog::GetPropertyMap() {
    // The caller gets a bare pointer without a count, so the zeroed second entry marks the end.
    // The first entry points at this page's own timeout and holds only as long as the page lives.
    map_ = {{{"Timeout", VT_I4, 0, &timeout}, {}}};
    return map_.data();
}

const DWORD* CKVBCKVConfigDialog::GetHelpIdMap() {
    using checkvane_config::HelpId;
    // Pairs of control id and help id, closed by a pair of zeros. The table is static because its
    // address is handed out of the function.
    static constexpr DWORD map[] = {
        IDC_KVB_CKV_INPUT,
        HelpId(IDC_KVB_CKV_INPUT),
        IDC_KVB_CKV_OUTPUT,
        HelpId(IDC_KVB_CKV_OUTPUT),
        IDC_KVB_CKV_INPUT_GROUP,
        HelpId(IDC_KVB_CKV_INPUT_GROUP),
        IDC_KVB_CKV_OUTPUT_GROUP,
        HelpId(IDC_KVB_CKV_OUTPUT_GROUP),
        IDC_KVB_CKV_TIMEOUT,
        HelpId(IDC_KVB_CKV_TIMEOUT),
        IDC_KVB_CKV_TIMEOUT_TEXT,
        HelpId(IDC_KVB_CKV_TIMEOUT_TEXT),
        0,
        0,
    };
    return map;
}

void CKVBCKVConfigDialog::CreateControls(QWidget* window) {
    auto* layout = new QGridLayout(window);
    const auto add = [&](QWidget* control, int id, int row, int column, int columnSpan = 1) {
        vlm::ui::SetControlId(control, id);
        layout->addWidget(control, row, column, 1, columnSpan);
    };
    auto* icon = new QLabel(window);
    icon->setPixmap(KVBResourceIcon(IDI_KVB_CKV).pixmap(kKVBPageIconSize, kKVBPageIconSize));
    icon->setFixedSize(kKVBPageIconSize, kKVBPageIconSize);
    vlm::ui::SetControlId(icon, checkvane_config::kIconId);
    layout->addWidget(icon, 0, 0, 2, 1, Qt::AlignTop);
    int row = 0;
    // Each pass fills one grid row: label in column 1, edit over columns 2 to 4, button in column
    // 5. The last add advances row, so the slider line starts at row 2.
    for (const auto& [label, labelId, editId, buttonId] :
         {std::tuple("Input E-Mail Variable:", checkvane_config::kInputLabelId, IDC_KVB_CKV_INPUT,
                     IDC_KVB_CKV_INPUT_GROUP),
          std::tuple("Output Result Variable:", checkvane_config::kOutputLabelId, IDC_KVB_CKV_OUTPUT,
                     IDC_KVB_CKV_OUTPUT_GROUP)}) {
        add(new QLabel(label, window), labelId, row, 1);
        add(new QLineEdit(window), editId, row, 2, 3);
        auto* button = new QPushButton(window);
        button->setToolTip("Group");
        // The height hint is used for both sides, which makes the button square.
        button->setFixedSize(button->sizeHint().height(), button->sizeHint().height());
        add(button, buttonId, row++, 5);
    }
    add(new QLabel("Timeouts:", window), checkvane_config::kTimeoutsLabelId, row, 1);
    add(new QLabel("Short", window), checkvane_config::kShortId, row, 2);
    add(vlm::ui::CreateSliderControl(window), IDC_KVB_CKV_TIMEOUT, row, 3);
    add(new QLabel("Long", window), checkvane_config::kLongId, row++, 4);
    add(new QLabel(vlm::ui::ToQString(KVBDriverTimeoutText(1)), window), IDC_KVB_CKV_TIMEOUT_TEXT, row++, 3);
    add(KVBProgramLink(window, checkvane_config::kHomePage), IDC_KVB_CKV_LINK, row, 1, 5);
    // Column 3 holds the slider and lies under the edits' span, so extra width goes to these and
    // not to the labels.
    layout->setColumnStretch(3, 1);
    // The link sits in row 4, so this is the empty row 5; it takes the spare height and keeps the
    // controls together at the top.
    layout->setRowStretch(row + 1, 1);
}

BOOL CKVBCKVConfigDialog::OnInitDialog() {
    CKVBVariablePage::OnInitDialog();
    inputEdit_.SubclassDlgItem(IDC_KVB_CKV_INPUT, this);
    outputEdit_.SubclassDlgItem(IDC_KVB_CKV_OUTPUT, this);
    inputButton_.SubclassDlgItem(IDC_KVB_CKV_INPUT_GROUP, this);
    outputButton_.SubclassDlgItem(IDC_KVB_CKV_OUTPUT_GROUP, this);
    slider_.SubclassDlgItem(IDC_KVB_CKV_TIMEOUT, this);
    slider_.SetTicFreq(1);
    // The range is set before UpdateData writes position_, because a slider clamps its value to
    // the range in force.
    slider_.SetRange(kKVBDriverTimeoutMinPosition, kKVBDriverTimeoutMaxPosition);
    position_ = KVBDriverTimeoutPosition(timeout);
    UpdateData(FALSE);
    // Connected after the first UpdateData, so loading the slider does not run the handler. The
    // lambda captures this; Qt drops the connection when the context object is destroyed.
    if (auto* slider = qobject_cast<QSlider*>(GetDlgItem(IDC_KVB_CKV_TIMEOUT)))
        QObject::connect(slider, &QSlider::valueChanged, ConnectionContext(), [this] { ShowTimeout(); });
    // Brings text and timeout in line with the slider at once. A stored 45000 gives position 1 and
    // so becomes 30000 here.
    ShowTimeout();
    return TRUE;
}

void CKVBCKVConfigDialog::DoDataExchange(vlm::ui::DataExchange& dx) {
    vlm::ui::DDX_Text(dx, IDC_KVB_CKV_INPUT, inputName);
    vlm::ui::DDX_Text(dx, IDC_KVB_CKV_OUTPUT, outputName);
    vlm::ui::DDX_Slider(dx, IDC_KVB_CKV_TIMEOUT, position_);
    // Derived only when the controls are being read; while they are being filled, timeout stays
    // untouched.
    if (dx.Saving())
        timeout = position_ * kKVBDriverTimeoutStep;
}

// Reads the slider itself, since position_ keeps its old value until the next saving UpdateData.
// Position 3 sets timeout to 90000 and shows "1 minute 30 seconds".
void CKVBCKVConfigDialog::ShowTimeout() {
    const int position = slider_.GetPos();
    timeout = position * kKVBDriverTimeoutStep;
    if (auto* text = qobject_cast<QLabel*>(GetDlgItem(IDC_KVB_CKV_TIMEOUT_TEXT)))
        text->setText(vlm::ui::ToQString(KVBDriverTimeoutText(position)));
}

BOOL CKVBCKVConfigDialog::OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) {
    if (code == vlm::ui::CN_COMMAND) {
        if (id == IDC_KVB_CKV_INPUT_GROUP || id == IDC_KVB_CKV_OUTPUT_GROUP) {
            // Brings the typed text into inputName and outputName first, so the menu is opened for
            // the name now in the field.
            UpdateData(TRUE);
            const bool input = id == IDC_KVB_CKV_INPUT_GROUP;
            ShowVariableGroupMenu(input ? IDC_KVB_CKV_INPUT : IDC_KVB_CKV_OUTPUT, static_cast<int>(id),
                                  input ? inputName : outputName);
            return TRUE;
        }
    }
    return CKVBVariablePage::OnCmdMsg(id, code, state);
}
