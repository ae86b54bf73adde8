/*
 * Edits the authentication flag, the account and the password of a sender. The property map ties
 * the page's fields to the custom properties, and DoDataExchange ties the same fields to the
 * controls. The password has an extra stage on each way: it is opened after the properties are
 * loaded and sealed before they are saved, so the controls see only the clear text and the
 * descriptor only the stored one. The check box decides whether the two text fields can be edited.
 */
#include "senders/SenderAuthPage.h"

#include "platform/ui/ControlId.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTextEdit>

#include <cstdio>

namespace sender_auth_page {
// The flag is stored as a LONG, but only these bits decide whether it is on.
constexpr LONG kFlagBits = 0xFFFF;
} // namespace sender_auth_page

// kind_ is kept as a reference, so the kind passed in must outlive the page; the constants in the
// header do.
CKVBSenderAuthPage::CKVBSenderAuthPage(const KVBSenderAuthPageKind& kind)
    : CKVBVariablePage("Authentication"), kind_(kind) {}

// The entries point at this page's own members, so the map is valid only as long as the page. The
// first name is left blank because it depends on the kind; the empty last entry ends the map.
const KVBPropertyMapEntry* CKVBSenderAuthPage::GetPropertyMap() {
    map_ = {{{"", VT_I4, 0, &require},
             {"Account", VT_BSTR, 0, &account},
             {"Password", VT_BSTR, 0, &password.stored},
             {}}};
    std::snprintf(map_[0].name, sizeof map_[0].name, "%s", kind_.flagKey);
    return map_.data();
}

void CKVBSenderAuthPage::LoadFromComponent(IKVBComponent* descriptor) {
    // The base class has to fill password.stored through the map before there is anything to open.
    CKVBVariablePage::LoadFromComponent(descriptor);
    password.Open();
}

void CKVBSenderAuthPage::SaveToComponent(IKVBComponent* descriptor) {
    // A password that cannot be sealed leaves the stored one as it was.
    password.Seal();
    // Must follow the sealing, since the map writes password.stored and not the clear text.
    CKVBVariablePage::SaveToComponent(descriptor);
}

// Builds pairs of control id and help id, ended by a pair of zeros; four pairs fill the eight
// places of helpIds_. The help id has the top bit set, the dialog in the upper half and the
// control in the lower: dialog 242 (0xF2) and control 262 (0x106) give 0x80F20106.
const DWORD* CKVBSenderAuthPage::GetHelpIdMap() {
    std::size_t at = 0;
    for (const int control :
         {IDC_KVB_SENDER_REQUIRE_AUTH, IDC_KVB_SENDER_ACCOUNT, IDC_KVB_SENDER_PASSWORD, 0}) {
        helpIds_[at++] = static_cast<DWORD>(control);
        helpIds_[at++] = control == 0 ? 0
                                      : 0x80000000u | (static_cast<DWORD>(kind_.dialog) << 16) |
                                            static_cast<DWORD>(control);
    }
    return helpIds_.data();
}

void CKVBSenderAuthPage::CreateControls(QWidget* window) {
    auto* layout = new QGridLayout(window);
    auto* check = new QCheckBox("Require authentication", window);
    vlm::ui::SetControlId(check, IDC_KVB_SENDER_REQUIRE_AUTH);
    layout->addWidget(check, 0, 0, 1, 2);
    layout->addWidget(new QLabel("Account Name:", window), 1, 0);
    auto* accountEdit = new QTextEdit(window);
    vlm::ui::SetControlId(accountEdit, IDC_KVB_SENDER_ACCOUNT);
    layout->addWidget(accountEdit, 1, 1);
    layout->addWidget(new QLabel("Password:", window), 2, 0);
    auto* passwordEdit = new QLineEdit(window);
    passwordEdit->setEchoMode(QLineEdit::Password);
    vlm::ui::SetControlId(passwordEdit, IDC_KVB_SENDER_PASSWORD);
    layout->addWidget(passwordEdit, 2, 1);
    layout->setColumnStretch(1, 1);
    // The empty row below the fields takes the spare height, which keeps them together at the top.
    layout->setRowStretch(3, 1);
}

BOOL CKVBSenderAuthPage::OnInitDialog() {
    accountEdit_.SubclassDlgItem(IDC_KVB_SENDER_ACCOUNT, this);
    passwordEdit_.SubclassDlgItem(IDC_KVB_SENDER_PASSWORD, this);
    CKVBVariablePage::OnInitDialog();
    // Reads the state of the check box, so it comes after the base class has set the page up.
    EnableFields();
    return TRUE;
}

// Account and password are exchanged whatever the box says, so clearing it does not drop them.
// Saving reduces the flag to 0 or 1: a stored -1 shows as checked and is written back as 1.
void CKVBSenderAuthPage::DoDataExchange(vlm::ui::DataExchange& dx) {
    BOOL checked = (require & sender_auth_page::kFlagBits) != 0 ? TRUE : FALSE;
    vlm::ui::DDX_Check(dx, IDC_KVB_SENDER_REQUIRE_AUTH, checked);
    if (dx.Saving())
        require = checked ? 1 : 0;
    vlm::ui::DDX_Text(dx, IDC_KVB_SENDER_ACCOUNT, account);
    vlm::ui::DDX_Text(dx, IDC_KVB_SENDER_PASSWORD, password.clear);
}

// Without a check box the fields are disabled, as if it were clear.
void CKVBSenderAuthPage::EnableFields() {
    const auto* check = qobject_cast<QCheckBox*>(GetDlgItem(IDC_KVB_SENDER_REQUIRE_AUTH));
    const bool on = check && check->isChecked();
    for (const int id : {IDC_KVB_SENDER_ACCOUNT, IDC_KVB_SENDER_PASSWORD})
        if (QWidget* field = GetDlgItem(id))
            field->setEnabled(on);
}

BOOL CKVBSenderAuthPage::OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) {
    if (code == vlm::ui::CN_COMMAND && id == IDC_KVB_SENDER_REQUIRE_AUTH) {
        EnableFields();
        return TRUE;
    }
    return CKVBVariablePage::OnCmdMsg(id, code, state);
}
