/*
 * Lets the user tie an account to dial-up connections, picked from entries the owner supplies.
 * Opening the window turns the line-separated text in dialup into check marks, and closing it
 * builds the text anew from them. In between, the marks live in the list control alone, while
 * connected follows the box at each click. The owner must fill the members before the sheet runs
 * and read them after it closes.
 */
#include "accounts/MailConnectionPage.h"

#include "accounts/AccountPageValues.h"
#include "platform/ui/ControlId.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QListWidget>

#include <algorithm>
#include <cctype>
#include <set>

namespace {
// A line of Dialup longer than this is cut, as the entry names of the system are.
constexpr std::size_t kMaxEntryName = 4095;

constexpr auto kHelpIds = KVBAccountHelpIdMap(1106, std::array<int, 2>{kKVBDialupCheck, kKVBDialupList});

// The casts to unsigned char are needed because tolower is undefined for negative char values,
// which ANSI letters above 127 can be. "Office" and "OFFICE" count as one name in a set ordered by
// this.
struct CaseBlindLess {
    bool operator()(const std::string& a, const std::string& b) const {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
            return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
        });
    }
};

// "Home\nWork\n" gives Home from 0 to 4 and Work from 5 to 9; at 10 start equals end, so the
// closing line feed adds no empty name. A last line without a line feed is taken too, as min turns
// npos into the text's size.
std::set<std::string, CaseBlindLess> Names(const std::string& text) {
    std::set<std::string, CaseBlindLess> names;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        if (end > start)
            names.insert(text.substr(start, std::min(end - start, kMaxEntryName)));
        start = end + 1;
    }
    return names;
}
} // namespace

CKVBMailConnectionPage::CKVBMailConnectionPage(bool imap) : CKVBPropertyPage("Connection"), imap_(imap) {}

const DWORD* CKVBMailConnectionPage::GetHelpIdMap() {
    return kHelpIds.data();
}

const char* CKVBMailConnectionPage::GetHelpPage() {
    return imap_ ? "html/IMAPAccountsConnection.htm" : "html/AccountsConnection.htm";
}

void CKVBMailConnectionPage::CreateControls(QWidget* window) {
    auto* layout = new QGridLayout(window);
    auto* check = new QCheckBox("If Dialup Connected:", window);
    vlm::ui::SetControlId(check, kKVBDialupCheck);
    layout->addWidget(check, 0, 0);
    QListWidget* list = vlm::ui::CreateCheckListControl(window);
    vlm::ui::SetControlId(list, kKVBDialupList);
    layout->addWidget(list, 1, 0);
}

BOOL CKVBMailConnectionPage::OnInitDialog() {
    CKVBPropertyPage::OnInitDialog();
    list_.SubclassDlgItem(kKVBDialupList, this);
    const auto wanted = Names(dialup);
    for (const std::string& entry : systemEntries) {
        // The index is used at once, because a later insertion into the sorted list can shift the
        // entries after it.
        const int index = list_.AddString(entry);
        if (wanted.contains(entry))
            list_.SetCheck(index, 1);
    }
    // Puts connected into the box and reads it back, so the member holds what the box shows before
    // EnableList looks at it.
    UpdateData(FALSE);
    UpdateData(TRUE);
    EnableList();
    if (!imap_)
        if (QWidget* check = GetDlgItem(kKVBDialupCheck))
            check->setEnabled(list_.GetCount() > 0);
    return TRUE;
}

void CKVBMailConnectionPage::DoDataExchange(vlm::ui::DataExchange& dx) {
    vlm::ui::DDX_Check(dx, kKVBDialupCheck, connected);
}

BOOL CKVBMailConnectionPage::OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) {
    if (static_cast<int>(id) == kKVBDialupCheck && code == vlm::ui::CN_COMMAND) {
        // EnableList tests the member and not the box, so the click has to be saved first.
        UpdateData(TRUE);
        EnableList();
        return TRUE;
    }
    return CKVBPropertyPage::OnCmdMsg(id, code, state);
}

void CKVBMailConnectionPage::EnableList() {
    // With connected at 2 the IMAP list is enabled and the POP3 list is not.
    if (QWidget* list = GetDlgItem(kKVBDialupList))
        list->setEnabled(imap_ ? connected != 0 : connected == 1);
}

void CKVBMailConnectionPage::OnDestroy() {
    // The box and list are read while they still exist, before the base class runs. With
    // "home\nOld\n" given and Home and Work in the system, an untouched list yields "Home\n", in
    // the system's spelling.
    UpdateData(TRUE);
    dialup.clear();
    for (int i = 0; i < list_.GetCount(); ++i)
        if (list_.GetCheck(i))
            dialup += list_.GetText(i) + "\n";
    CKVBPropertyPage::OnDestroy();
}
