/*
 * Builds one server page for two account kinds, POP3 and IMAP, which differ in the tables of
 * control ids, help data and test function defined here. DoDataExchange moves server, login and
 * password between the members and the controls. A press of the test button gathers the current
 * texts of this page with the port and time-out of the Advanced page and hands them to the test
 * function from the table.
 */
#include "accounts/MailServerPage.h"

#include "accounts/AccountPageValues.h"
#include "platform/ui/ControlId.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {
// Pairs of a control id and its help id, closed by a pair of zeros. They are written out one by
// one because the test button, 455, gets -1 where the other controls get a KVBAccountHelpId value.
// A further pair needs the array size raised by two.
constexpr auto kPop3ServerHelpIds = KVBEndedHelpIdMap(std::array<DWORD, 16>{
    327,
    KVBAccountHelpId(151, 327),
    326,
    KVBAccountHelpId(151, 326),
    1008,
    KVBAccountHelpId(151, 1008),
    328,
    KVBAccountHelpId(151, 328),
    1009,
    KVBAccountHelpId(151, 1009),
    325,
    KVBAccountHelpId(151, 325),
    455,
    static_cast<DWORD>(-1),
    0,
    0,
});
constexpr auto kImapServerHelpIds =
    KVBAccountHelpIdMap(1100, std::array<int, 7>{973, 971, 972, 970, 975, 976, 974});
} // namespace

// The values reach the fields of KVBMailServerIds by position, an edit before its label: 1009 is
// the server edit and 325 its label, 327 and 326 are the login pair, 1008 and 328 the password
// pair. Two swapped numbers would still compile.
const KVBMailServerIds kKVBUserConfigPOP3Ids{151,
                                             1009,
                                             325,
                                             327,
                                             326,
                                             1008,
                                             328,
                                             455,
                                             &KVBTestPop3Account,
                                             "html/AccountsPOP3.htm",
                                             kPop3ServerHelpIds.data()};
const KVBMailServerIds kKVBIMAPServerPageIds{1100,
                                             970,
                                             974,
                                             971,
                                             975,
                                             972,
                                             976,
                                             973,
                                             &KVBTestImapAccount,
                                             "html/IMAPAccountsServer.htm",
                                             kImapServerHelpIds.data()};

// The id table and the Advanced page are held by reference, so both must outlive this page.
CKVBMailServerPage::CKVBMailServerPage(const KVBMailServerIds& ids, CKVBMailAdvancedPage& advanced)
    : CKVBPropertyPage("Server"), ids_(ids), advanced_(advanced) {}

void CKVBMailServerPage::CreateControls(QWidget* window) {
    auto* layout = new QGridLayout(window);
    const auto add = [&](QWidget* control, int id, int row, int col) {
        vlm::ui::SetControlId(control, id);
        layout->addWidget(control, row, col);
    };
    add(new QLabel("Server:", window), ids_.serverLabel, 0, 0);
    add(new QLineEdit(window), ids_.serverEdit, 0, 1);
    add(new QLabel("Login Name:", window), ids_.loginLabel, 1, 0);
    add(new QLineEdit(window), ids_.loginEdit, 1, 1);
    add(new QLabel("Password:", window), ids_.passwordLabel, 2, 0);
    auto* passwordEdit = new QLineEdit(window);
    passwordEdit->setEchoMode(QLineEdit::Password);
    add(passwordEdit, ids_.passwordEdit, 2, 1);
    add(new QPushButton("Test Account", window), ids_.testButton, 3, 1);
    layout->setColumnStretch(1, 1);
    // Row 4 is empty and takes the spare height, which keeps the rows above it together at the
    // top.
    layout->setRowStretch(4, 1);
}

void CKVBMailServerPage::DoDataExchange(vlm::ui::DataExchange& dx) {
    vlm::ui::DDX_Text(dx, ids_.serverEdit, server);
    vlm::ui::DDX_Text(dx, ids_.loginEdit, login);
    vlm::ui::DDX_Text(dx, ids_.passwordEdit, password);
}

// A page without a window has no controls to read, so its members are used as they stand. For an
// open page the controls are copied into the members first, so a port just typed on the Advanced
// page is the one that gets tested.
KVBServerSettings CKVBMailServerPage::CurrentSettings() {
    if (GetWidget())
        UpdateData(TRUE);
    if (advanced_.GetWidget())
        advanced_.UpdateData(TRUE);
    return {server, login, password, advanced_.port, advanced_.timeout};
}

BOOL CKVBMailServerPage::OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) {
    if (static_cast<int>(id) == ids_.testButton && code == vlm::ui::CN_COMMAND) {
        ids_.test(CurrentSettings());
        return TRUE;
    }
    return CKVBPropertyPage::OnCmdMsg(id, code, state);
}

void CKVBMailServerPage::OnDestroy() {
    // The texts are read before the base class handles the destruction, so that the members still
    // hold them once the controls are gone.
    UpdateData(TRUE);
    CKVBPropertyPage::OnDestroy();
}
