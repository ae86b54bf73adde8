/*
 * Builds and runs the login page shared by several account kinds, with control ids taken from the
 * row given to the constructor. KVBLoadBrokerPage fills the public members before the sheet opens,
 * data exchange moves them to and from the controls while the window exists, and
 * KVBStoreBrokerPage writes them back to the account. The members outlive the window, which is why
 * storing can wait until the sheet has closed.
 */
#include "accounts/BrokerConfigPage.h"

#include "accounts/AccountPageValues.h"
#include "platform/com/Bstr.h"
#include "platform/ui/ControlId.h"
#include "platform/win32/CodePage.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

CKVBBrokerConfigBase::CKVBBrokerConfigBase(const KVBBrokerConfigIds& ids)
    : CKVBAccountKindPage("Broker", ids, ids.dialog,
                          {ids.enable, ids.loginEdit, ids.loginLabel, ids.passwordEdit, ids.passwordLabel}) {}

void CKVBBrokerConfigBase::CreateControls(QWidget* window) {
    auto* layout = new QGridLayout(window);
    const auto add = [&](QWidget* control, int id, int row, int col, int colSpan = 1) {
        vlm::ui::SetControlId(control, id);
        layout->addWidget(control, row, col, 1, colSpan);
    };
    add(new QCheckBox("Enable Login From Mail Clients", window), ids_.enable, 0, 0, 2);
    add(new QLabel("Login Name:", window), ids_.loginLabel, 1, 0);
    add(new QLineEdit(window), ids_.loginEdit, 1, 1);
    add(new QLabel("Password:", window), ids_.passwordLabel, 2, 0);
    auto* passwordEdit = new QLineEdit(window);
    passwordEdit->setEchoMode(QLineEdit::Password);
    add(passwordEdit, ids_.passwordEdit, 2, 1);
    layout->setColumnStretch(1, 1);
    layout->setRowStretch(3, 1);
}

// The base call must come first: reading the controls before they are filled would replace the
// loaded values with empty ones.
BOOL CKVBBrokerConfigBase::OnInitDialog() {
    CKVBPropertyPage::OnInitDialog();
    UpdateData(TRUE);
    EnableLoginEdits();
    return TRUE;
}

void CKVBBrokerConfigBase::DoDataExchange(vlm::ui::DataExchange& dx) {
    vlm::ui::DDX_Check(dx, ids_.enable, enabled);
    vlm::ui::DDX_Text(dx, ids_.loginEdit, loginName);
    vlm::ui::DDX_Text(dx, ids_.passwordEdit, password);
}

// A click on the check box first brings enabled up to date, as EnableLoginEdits looks at the
// member and not at the box.
BOOL CKVBBrokerConfigBase::OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) {
    if (static_cast<int>(id) == ids_.enable && code == vlm::ui::CN_COMMAND) {
        UpdateData(TRUE);
        EnableLoginEdits();
        return TRUE;
    }
    return CKVBPropertyPage::OnCmdMsg(id, code, state);
}

void CKVBBrokerConfigBase::EnableLoginEdits() {
    for (int id : {ids_.loginEdit, ids_.passwordEdit})
        if (QWidget* edit = GetDlgItem(id))
            edit->setEnabled(enabled == 1);
}

// Last chance to copy the controls into the members, so it has to precede the base call.
void CKVBBrokerConfigBase::OnDestroy() {
    UpdateData(TRUE);
    CKVBPropertyPage::OnDestroy();
}

namespace {
std::string AnsiText(IKVBUser* account, HRESULT (IKVBUser::*getter)(BSTR*)) {
    vlm::Bstr text;
    (account->*getter)(text.ReleaseAndGetAddressOf());
    return vlm::WideToAnsi(text.View());
}

HRESULT PutAnsiText(IKVBUser* account, HRESULT (IKVBUser::*setter)(BSTR), const std::string& text) {
    const vlm::Bstr wide(vlm::AnsiToWide(text));
    if (!wide.Get())
        return E_OUTOFMEMORY;
    return (account->*setter)(wide.Get());
}
} // namespace

void KVBLoadBrokerPage(CKVBBrokerConfigBase& page, IKVBUser* account, LONG loginBit) {
    LONG flags = 0;
    account->get_Flags(&flags);
    // Reduced to TRUE or FALSE because EnableLoginEdits compares with 1; a raw bit such as 4 would
    // leave the edits disabled.
    page.enabled = (flags & loginBit) != 0 ? TRUE : FALSE;
    page.loginName = AnsiText(account, &IKVBUser::get_Account);
    page.password = AnsiText(account, &IKVBUser::get_Password);
}

// The password is stored only once the name has been. The bit is only ever added here, so the
// caller must clear it in flags beforehand or an unchecked box has no effect.
HRESULT KVBStoreBrokerPage(const CKVBBrokerConfigBase& page, IKVBUser* account, LONG loginBit, LONG& flags) {
    HRESULT hr = PutAnsiText(account, &IKVBUser::put_Account, page.loginName);
    if (SUCCEEDED(hr))
        hr = PutAnsiText(account, &IKVBUser::put_Password, page.password);
    if (page.enabled)
        flags |= loginBit;
    return hr;
}
