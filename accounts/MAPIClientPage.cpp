/*
 * Lets the user choose a mail client and profile, and tries a logon with them. OnInitDialog lists
 * the clients and turns the stored name into an index, DoDataExchange moves that index and the
 * other values between controls and members, and StoreClient turns the index back into a name and
 * library path. The enabling rule and the logon test work from the members, so the controls must
 * be read into them first. The two password functions serve the sheet, which calls them around the
 * page's life.
 */
#include "accounts/MAPIClientPage.h"

#include "accounts/AccountPageValues.h"
#include "platform/seal/PasswordSeal.h"
#include "platform/ui/ControlId.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/WaitCursor.h"
#include "platform/win32/AsciiCase.h"
#include "platform/win32/MessageBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {
std::vector<DWORD> ClientHelpIds(const KVBMAPIClientIds& ids) {
    std::vector<DWORD> map;
    for (int control : {ids.clientLabel, ids.clientList, ids.nameCheck, ids.nameEdit, ids.passwordCheck,
                        ids.passwordEdit, ids.testButton})
        map.insert(map.end(), {static_cast<DWORD>(control), KVBAccountHelpId(ids.dialog, control)});
    // The zero pair marks the end, since GetHelpIdMap hands out a bare pointer without a length.
    map.insert(map.end(), {0, 0});
    return map;
}
} // namespace

std::string KVBOpenProfilePassword(const std::string& stored) {
    if (!vlm::accounts::IsSealedPasswordText(stored))
        return stored;
    std::string password;
    vlm::accounts::OpenPasswordText(stored, password);
    return password;
}

std::string KVBSealProfilePassword(const std::string& stored, const std::string& shown, std::string& sealed) {
    // All three conditions are needed. If the record opens to "abc" and the user empties the edit,
    // the last one fails and an empty password is sealed, so a deliberate clearing is still
    // stored.
    if (shown.empty() && vlm::accounts::IsSealedPasswordText(stored) &&
        KVBOpenProfilePassword(stored).empty()) {
        sealed = stored;
        return {};
    }
    return vlm::accounts::SealPasswordText(shown, sealed);
}

CKVBMAPIClientPage::CKVBMAPIClientPage(const KVBMAPIClientIds& ids)
    : CKVBPropertyPage("MAPI"), ids_(ids), helpIds_(ClientHelpIds(ids)) {}

CKVBMAPIClientPage::~CKVBMAPIClientPage() {
    vlm::accounts::WipePassword(password);
}

void CKVBMAPIClientPage::CreateControls(QWidget* window) {
    auto* layout = new QGridLayout(window);
    const auto add = [&](QWidget* control, int id, int row, int col, int colSpan = 1) {
        vlm::ui::SetControlId(control, id);
        layout->addWidget(control, row, col, 1, colSpan);
    };
    add(new QLabel("Select Mail Client:", window), ids_.clientLabel, 0, 0, 2);
    add(new QComboBox(window), ids_.clientList, 1, 0, 2);
    add(new QCheckBox("Profile Name: ", window), ids_.nameCheck, 2, 0);
    add(new QLineEdit(window), ids_.nameEdit, 2, 1);
    add(new QCheckBox("Profile Password: ", window), ids_.passwordCheck, 3, 0);
    auto* secret = new QLineEdit(window);
    secret->setEchoMode(QLineEdit::Password);
    add(secret, ids_.passwordEdit, 3, 1);
    // With the domain row the button lands in row 5 and row 6 takes the spare height; without it
    // they are rows 4 and 5.
    int row = 4;
    if (ids_.domainCheck) {
        add(new QCheckBox("Profile Domain: ", window), ids_.domainCheck, row, 0);
        add(new QLineEdit(window), ids_.domainEdit, row++, 1);
    }
    add(new QPushButton("Test Account", window), ids_.testButton, row++, 0);
    layout->setColumnStretch(1, 1);
    layout->setRowStretch(row, 1);
}

BOOL CKVBMAPIClientPage::OnInitDialog() {
    CKVBPropertyPage::OnInitDialog();
    list_.SubclassDlgItem(ids_.clientList, this);
    {
        vlm::ui::WaitCursor wait;
        clients_ = KVBListMailClients(ids_.library);
    }
    // The stored client, else the first.
    selection_ = -1;
    // selection_ indexes both clients_ and the combo box, so entries have to stay in the same
    // order in both. When names repeat, the first match is kept.
    for (std::size_t i = 0; i < clients_.size(); ++i) {
        list_.AddString(clients_[i].name);
        if (selection_ < 0 && vlm::EqualsNoCase(clients_[i].name, clientName))
            selection_ = static_cast<int>(i);
    }
    if (selection_ < 0 && !clients_.empty())
        selection_ = 0;
    // The selection must be settled before this call, which shows it together with the profile
    // values.
    UpdateData(FALSE);
    if (QWidget* list = GetDlgItem(ids_.clientList))
        list->setEnabled(ids_.library == KVBMailClientLibrary::Simple || !clients_.empty());
    ApplyEnablingRule();
    return TRUE;
}

void CKVBMAPIClientPage::DoDataExchange(vlm::ui::DataExchange& dx) {
    vlm::ui::DDX_CBIndex(dx, ids_.clientList, selection_);
    vlm::ui::DDX_Check(dx, ids_.nameCheck, useName);
    vlm::ui::DDX_Text(dx, ids_.nameEdit, profileName);
    vlm::ui::DDX_Check(dx, ids_.passwordCheck, usePassword);
    vlm::ui::DDX_Text(dx, ids_.passwordEdit, password);
    // A domainCheck of 0 means CreateControls made no domain controls, so there is nothing to
    // exchange.
    if (ids_.domainCheck) {
        vlm::ui::DDX_Check(dx, ids_.domainCheck, useDomain);
        vlm::ui::DDX_Text(dx, ids_.domainEdit, domain);
    }
}

// Judges by the members and not by the boxes on screen, so a caller reacting to a click has to run
// UpdateData(TRUE) first. An edit needs both a usable client and its own checked box: with the
// Extended library and no clients, the name edit stays disabled even when useName is set. Ids of 0
// are skipped.
void CKVBMAPIClientPage::ApplyEnablingRule() {
    const auto enable = [this](int id, bool on) {
        if (QWidget* control = id ? GetDlgItem(id) : nullptr)
            control->setEnabled(on);
    };
    const bool simple = ids_.library == KVBMailClientLibrary::Simple;
    const bool any = simple || !clients_.empty();
    for (int id : {ids_.nameCheck, ids_.passwordCheck, ids_.domainCheck, ids_.testButton})
        enable(id, any);
    enable(ids_.nameEdit, any && useName);
    enable(ids_.passwordEdit, any && usePassword);
    enable(ids_.domainEdit, any && useDomain);
}

BOOL CKVBMAPIClientPage::OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) {
    if (code != vlm::ui::CN_COMMAND)
        return CKVBPropertyPage::OnCmdMsg(id, code, state);
    const int control = static_cast<int>(id);
    // The extra test on domainCheck keeps a command with id 0 from being taken for the domain box
    // on the kind that has none.
    if (control == ids_.nameCheck || control == ids_.passwordCheck ||
        (ids_.domainCheck && control == ids_.domainCheck)) {
        UpdateData(TRUE);
        ApplyEnablingRule();
        return TRUE;
    }
    if (control == ids_.testButton) {
        TestAccount();
        return TRUE;
    }
    return CKVBPropertyPage::OnCmdMsg(id, code, state);
}

void CKVBMAPIClientPage::StoreClient() {
    UpdateData(TRUE);
    // Both are emptied first, so an index outside the list leaves no client rather than the
    // previous one. With three clients, 0 to 2 are accepted and -1 is not.
    clientName.clear();
    clientLibrary.clear();
    if (selection_ >= 0 && static_cast<std::size_t>(selection_) < clients_.size()) {
        clientName = clients_[static_cast<std::size_t>(selection_)].name;
        clientLibrary = clients_[static_cast<std::size_t>(selection_)].path;
    }
}

BOOL CKVBMAPIClientPage::OnKillActive() {
    // The folder page reads clientLibrary from this page when its dialog opens, so the choice must
    // be stored as soon as the user moves to another page.
    if (ids_.library == KVBMailClientLibrary::Extended)
        StoreClient();
    return CKVBPropertyPage::OnKillActive();
}

void CKVBMAPIClientPage::OnDestroy() {
    StoreClient();
    CKVBPropertyPage::OnDestroy();
}

void CKVBMAPIClientPage::TestAccount() {
    UpdateData(TRUE);
    vlm::ui::WaitCursor wait;
    const std::string path = selection_ >= 0 && static_cast<std::size_t>(selection_) < clients_.size()
                                 ? clients_[static_cast<std::size_t>(selection_)].path
                                 : std::string();
    // An unchecked box passes a null pointer, while a checked box with an empty edit passes an
    // empty string. The pointers borrow from the members, which must stay unchanged until the
    // logon returns.
    const char* name = useName ? profileName.c_str() : nullptr;
    const char* secret = usePassword ? password.c_str() : nullptr;
    const KVBTestOutcome outcome = ids_.library == KVBMailClientLibrary::Extended
                                       ? KVBMAPILogonOutcome(KVBTestMAPILogon(path, name, secret))
                                       : KVBTestSimpleMAPILogon(path, name, secret);
    MessageBoxA(nullptr, outcome.text.c_str(), outcome.caption.c_str(),
                outcome.failed ? MB_ICONERROR : MB_OK);
}
