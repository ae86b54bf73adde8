/*
 * Builds the alert's settings page and converts between one packed mode word and two list
 * positions. OnInitDialog splits mode into action_ and type_, DoDataExchange carries these and the
 * text between members and controls, and OnDestroy packs them again. The chosen action also
 * decides which of the other controls can be used, and a browsed file name goes into the same edit
 * box as the alert text.
 */
#include "engine/ActorConfigDialog.h"

#include "framework/ui/FileDialogs.h"
#include "framework/ui/Resources.h"
#include "platform/ui/ControlId.h"
#include "platform/ui/Text.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>

namespace {
constexpr int kAlertIcon = 229;
constexpr int kSoundPathSize = 260;
constexpr const char* kSoundFilter = "Audio file (*.wav)|*.wav|All Files (*.*)|*.*||";

constexpr DWORD HelpId(int control) {
    // The control number fills the low bits: 233 (0xE9) gives 0x80D600E9.
    return 0x80D60000u | static_cast<DWORD>(control);
}
} // namespace

CKVBActorConfigDialog::CKVBActorConfigDialog() : CKVBVariablePage("General") {}

const DWORD* CKVBActorConfigDialog::GetHelpIdMap() {
    // Pairs of control number and help number, ended by a pair of zeros. The array is static
    // because the caller receives a bare pointer that must outlive this call.
    static constexpr DWORD map[] = {
        IDC_KVB_ALERT_ACTION_LABEL,
        HelpId(IDC_KVB_ALERT_ACTION_LABEL),
        IDC_KVB_ALERT_ACTION,
        HelpId(IDC_KVB_ALERT_ACTION),
        IDC_KVB_ALERT_TEXT_LABEL,
        HelpId(IDC_KVB_ALERT_TEXT_LABEL),
        IDC_KVB_ALERT_TEXT,
        HelpId(IDC_KVB_ALERT_TEXT),
        IDC_KVB_ALERT_TYPE_LABEL,
        HelpId(IDC_KVB_ALERT_TYPE_LABEL),
        IDC_KVB_ALERT_TYPE,
        HelpId(IDC_KVB_ALERT_TYPE),
        0,
        0,
    };
    return map;
}

void CKVBActorConfigDialog::CreateControls(QWidget* window) {
    auto* layout = new QGridLayout(window);
    const auto add = [&](QWidget* control, int id, int row, int col, int rowSpan = 1, int colSpan = 1) {
        vlm::ui::SetControlId(control, id);
        layout->addWidget(control, row, col, rowSpan, colSpan);
    };
    auto* icon = new QLabel(window);
    icon->setPixmap(KVBResourceIcon(kAlertIcon).pixmap(kKVBPageIconSize, kKVBPageIconSize));
    icon->setFixedSize(kKVBPageIconSize, kKVBPageIconSize);
    // The icon gets -1 because nothing looks it up by number; it spans the two rows of lists.
    add(icon, -1, 0, 0, 2, 1);
    add(new QLabel("Action:", window), IDC_KVB_ALERT_ACTION_LABEL, 0, 1);
    auto* action = new QComboBox(window);
    // The position in this list is the action number stored in mode, so reordering the items would
    // change what existing mode words mean.
    action->addItems({"Message Box", "Write to Log", "Play Audio File"});
    add(action, IDC_KVB_ALERT_ACTION, 0, 2);
    add(new QLabel("Type:", window), IDC_KVB_ALERT_TYPE_LABEL, 1, 1);
    auto* type = new QComboBox(window);
    // The blank first item keeps position 0 for "no type", which puts the three named types at 1
    // to 3.
    type->addItems({"", "Information", "Warning", "Error"});
    add(type, IDC_KVB_ALERT_TYPE, 1, 2);
    add(new QLabel("Action Template", window), IDC_KVB_ALERT_TEXT_LABEL, 2, 0, 1, 3);
    add(new QTextEdit(window), IDC_KVB_ALERT_TEXT, 3, 0, 1, 3);
    auto* browse = new QPushButton("Browse...", window);
    add(browse, IDC_KVB_ALERT_BROWSE, 4, 2);
    layout->setAlignment(browse, Qt::AlignRight);
    layout->setColumnStretch(2, 1);
    layout->setRowStretch(3, 1);
}

BOOL CKVBActorConfigDialog::OnInitDialog() {
    // Unpacked before the base class sets the page up, so an exchange made there finds the right
    // positions. A mode of 0x21 gives action 1 and type 2.
    action_ = mode & 0xF;
    type_ = (mode >> 4) & 0xF;
    CKVBVariablePage::OnInitDialog();
    textEdit_.SubclassDlgItem(IDC_KVB_ALERT_TEXT, this);
    if (auto* action = qobject_cast<QComboBox*>(GetDlgItem(IDC_KVB_ALERT_ACTION)))
        QObject::connect(action, &QComboBox::currentIndexChanged, ConnectionContext(), [this](int index) {
            // Kept current here, without waiting for an exchange, because ApplyActionRule reads
            // action_ and not the list.
            action_ = index;
            ApplyActionRule();
        });
    // The handler above answers later changes; the starting selection needs this pass of its own.
    ApplyActionRule();
    return TRUE;
}

void CKVBActorConfigDialog::DoDataExchange(vlm::ui::DataExchange& dx) {
    vlm::ui::DDX_CBIndex(dx, IDC_KVB_ALERT_ACTION, action_);
    vlm::ui::DDX_CBIndex(dx, IDC_KVB_ALERT_TYPE, type_);
    vlm::ui::DDX_Text(dx, IDC_KVB_ALERT_TEXT, text);
}

void CKVBActorConfigDialog::ApplyActionRule() {
    // The two conditions are opposites, so with both controls present exactly one is enabled:
    // action 2 enables the button, any other value the type list.
    if (QWidget* type = GetDlgItem(IDC_KVB_ALERT_TYPE))
        type->setEnabled(action_ != KVB_ALERT_PLAY_SOUND);
    if (QWidget* browse = GetDlgItem(IDC_KVB_ALERT_BROWSE))
        browse->setEnabled(action_ == KVB_ALERT_PLAY_SOUND);
}

BOOL CKVBActorConfigDialog::OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) {
    if (id == IDC_KVB_ALERT_BROWSE && code == vlm::ui::CN_COMMAND) {
        OnBrowse();
        return TRUE;
    }
    return CKVBVariablePage::OnCmdMsg(id, code, state);
}

void CKVBActorConfigDialog::OnBrowse() {
    char path[kSoundPathSize] = {};
    // Zero means no file was chosen, and the edit box keeps its text.
    if (KVBBrowseForFile(path, kSoundPathSize, "Open Audio File...", soundFolder_, kSoundFilter) == 0)
        return;
    // Replaces the whole content of the control; the text member follows at the next exchange.
    if (auto* edit = qobject_cast<QTextEdit*>(GetDlgItem(IDC_KVB_ALERT_TEXT)))
        edit->setPlainText(vlm::ui::ToQString(path));
}

void CKVBActorConfigDialog::OnDestroy() {
    // Action 1 with type 3 gives 3 * 16 + 1 = 49 (0x31). The masks keep each number inside its
    // four bits, and bits above the low eight of the incoming mode are not carried over. A type
    // chosen earlier survives a switch to the sound action.
    mode = ((type_ & 0xF) * 16) | (action_ & 0xF);
    CKVBVariablePage::OnDestroy();
}
