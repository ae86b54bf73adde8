/*
 * Serves the "General" page of eight account kinds from tables: a KVBMailGeneralIds set names the
 * controls, and its box table ties a check box to a bit of Flags. The load function fills name and
 * checks from an account, the window edits them, and the store function turns them back into bits
 * and a name. The entries of checks and the box table correspond by index throughout. Clearing the
 * history stands apart, as it works on the account at once and does not wait for OK.
 */
#include "accounts/MailGeneralPage.h"

#include "accounts/AccountFlags.h"
#include "accounts/AccountPageValues.h"
#include "framework/holders/BSTRArrayInterface.h"
#include "platform/com/Bstr.h"
#include "platform/ui/ControlId.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/MessageBox.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// The last value marks an inverted box. Here the new-messages bit is set while the box is
// unchecked, unlike in the other tables, so this row cannot be copied to another kind as it
// stands.
constexpr KVBGeneralBox kPop3Boxes[] = {
    {707, "Process Only New Messages", kKVBAccountNewMessagesOnly, true},
    {1006, "Remove Messages From Server", kKVBAccountRemoveMessages, false},
    {1005, "Detailed Log", kKVBAccountDetailedLog, false},
};
// The order of the rows is the order on the page and the index into checks. A new row also needs
// its bit in the mask the kind's sheet clears, or unchecking the box could not remove the bit.
constexpr KVBGeneralBox kImapBoxes[] = {
    {707, "Process Only New Messages", kKVBAccountNewMessagesOnly, false},
    {708, "Process Only Unread Messages", kKVBImapUnreadOnly, false},
    {709, "Process Only Flagged Messages", kKVBImapFlaggedOnly, false},
    {710, "Process Only Answered Messages", kKVBImapAnsweredOnly, false},
    {1006, "Remove Messages From Server", kKVBAccountRemoveMessages, false},
    {1005, "Detailed Log", kKVBAccountDetailedLog, false},
};

// The local kinds: "Process Only New Messages" is set when checked in all of them.
constexpr KVBGeneralBox kUnixBoxes[] = {
    {614, "Process Only New Messages", kKVBAccountNewMessagesOnly, false},
    {615, "Detailed Log", kKVBAccountDetailedLog, false},
    {616, "Remove Messages After Processing", kKVBAccountRemoveMessages, false},
};
constexpr KVBGeneralBox kRfc822Boxes[] = {
    {593, "Process Only New Messages", kKVBAccountNewMessagesOnly, false},
    {586, "Detailed Log", kKVBAccountDetailedLog, false},
    {587, "Remove Messages After Processing", kKVBAccountRemoveMessages, false},
};
constexpr KVBGeneralBox kEudoraBoxes[] = {
    {889, "Process Only New Messages", kKVBAccountNewMessagesOnly, false},
    {890, "Detailed Log", kKVBAccountDetailedLog, false},
};
constexpr KVBGeneralBox kOutlookExpressBoxes[] = {
    {650, "Process Only New Messages", kKVBAccountNewMessagesOnly, false},
    {651, "Detailed Log", kKVBAccountDetailedLog, false},
};
constexpr KVBGeneralBox kMapiBoxes[] = {
    {852, "Process Only New Messages", kKVBAccountNewMessagesOnly, false},
    {854, "Process Only Unread Messages", kKVBMapiUnreadOnly, false},
    {855, "Include Attachments", kKVBMapiIncludeAttachments, false},
    {853, "Detailed Log", kKVBAccountDetailedLog, false},
};
// Shares the unread and attachment bits with the MAPI table above, though the control ids differ.
constexpr KVBGeneralBox kSimpleMapiBoxes[] = {
    {820, "Process Only New Messages", kKVBAccountNewMessagesOnly, false},
    {822, "Process Only Unread Messages", kKVBMapiUnreadOnly, false},
    {823, "Include Attachments", kKVBMapiIncludeAttachments, false},
    {1006, "Remove Messages After Processing", kKVBAccountRemoveMessages, false},
    {821, "Detailed Log", kKVBAccountDetailedLog, false},
};

// Pairs of control id and help id, ended by zeros. The three boxes have the same control ids as on
// the IMAP page and use its dialog number, 1095, so both pages show the same help for them.
constexpr auto kPop3HelpIds = KVBEndedHelpIdMap(std::array<DWORD, 12>{
    324,
    KVBAccountHelpId(102, 324),
    1004,
    KVBAccountHelpId(102, 1004),
    707,
    KVBAccountHelpId(1095, 707),
    1005,
    KVBAccountHelpId(1095, 1005),
    1006,
    KVBAccountHelpId(1095, 1006),
    0,
    0,
});
// One dialog number covers the whole list, so the control ids are enough and no pairs are written
// out.
constexpr auto kImapHelpIds =
    KVBAccountHelpIdMap(1095, std::array<int, 8>{1005, 1006, 710, 709, 707, 708, 950, 949});

constexpr auto kUnixHelpIds = KVBAccountHelpIdMap(1056, std::array<int, 5>{612, 613, 614, 615, 616});
constexpr auto kRfc822HelpIds = KVBAccountHelpIdMap(1050, std::array<int, 5>{584, 585, 593, 586, 587});
constexpr auto kEudoraHelpIds = KVBAccountHelpIdMap(1086, std::array<int, 4>{887, 888, 889, 890});
constexpr auto kOutlookExpressHelpIds = KVBAccountHelpIdMap(1059, std::array<int, 4>{648, 649, 650, 651});
constexpr auto kMapiHelpIds = KVBAccountHelpIdMap(1080, std::array<int, 6>{850, 851, 852, 853, 854, 855});
// "Remove Messages After Processing" borrows the help of the IMAP page's box of the same id.
constexpr auto kSimpleMapiHelpIds = KVBEndedHelpIdMap(std::array<DWORD, 16>{
    818,
    KVBAccountHelpId(1074, 818),
    819,
    KVBAccountHelpId(1074, 819),
    820,
    KVBAccountHelpId(1074, 820),
    821,
    KVBAccountHelpId(1074, 821),
    822,
    KVBAccountHelpId(1074, 822),
    823,
    KVBAccountHelpId(1074, 823),
    1006,
    KVBAccountHelpId(1095, 1006),
    0,
    0,
});

} // namespace

// A set joins a kind's box table to its help map. The box table and the map must name the same
// control ids, since the page is built from the first and its help is looked up in the second.
const KVBMailGeneralIds kKVBUserConfigGeneralIds{
    102, 1004, 324, 1007, kPop3Boxes, "html/AccountsGeneral.htm", kPop3HelpIds.data()};
const KVBMailGeneralIds kKVBIMAPGeneralPageIds{
    1095, 950, 949, 1008, kImapBoxes, "html/IMAPAccountsGeneral.htm", kImapHelpIds.data()};

const KVBMailGeneralIds kKVBUnixGeneralConfigIds{
    1056, 613, 612, 1009, kUnixBoxes, "html/UnixAccountsGeneral.htm", kUnixHelpIds.data()};
const KVBMailGeneralIds kKVBRFC822GeneralConfigIds{
    1050, 585, 584, 1010, kRfc822Boxes, "html/RFCAccountsGeneral.htm", kRfc822HelpIds.data()};
const KVBMailGeneralIds kKVBEudoraAccountGeneralIds{
    1086, 888, 887, 1014, kEudoraBoxes, "html/EudoraAccountsGeneral.htm", kEudoraHelpIds.data()};
const KVBMailGeneralIds kKVBOE56GeneralConfigIds{
    1059, 649, 648, 1011, kOutlookExpressBoxes, "html/OEAccountsGeneral.htm", kOutlookExpressHelpIds.data()};
const KVBMailGeneralIds kKVBMAPIGeneralConfigIds{
    1080, 851, 850, 1013, kMapiBoxes, "html/MAPIAccountsGeneral.htm", kMapiHelpIds.data()};
const KVBMailGeneralIds kKVBSimpleMAPIConfigGeneralIds{
    1074, 819, 818, 1012, kSimpleMapiBoxes, "html/SMAPIAccountsGeneral.htm", kSimpleMapiHelpIds.data()};

// The size of checks comes from the parameter and not from ids_, because members are initialised
// in the order of their declaration, whatever the order written here.
CKVBMailGeneralPage::CKVBMailGeneralPage(const KVBMailGeneralIds& ids)
    : CKVBPropertyPage("General"), checks(ids.boxes.size(), FALSE), ids_(ids) {}

// Row 0 holds the name, the boxes follow from row 1 and the button comes after them. With the
// three POP3 boxes the button lands in row 4, and row 5 takes the spare height.
void CKVBMailGeneralPage::CreateControls(QWidget* window) {
    auto* layout = new QGridLayout(window);
    const auto add = [&](QWidget* control, int id, int row, int col, int colSpan = 1) {
        vlm::ui::SetControlId(control, id);
        layout->addWidget(control, row, col, 1, colSpan);
    };
    add(new QLabel("Name:", window), ids_.nameLabel, 0, 0);
    add(new QLineEdit(window), ids_.nameEdit, 0, 1);
    int row = 1;
    for (const KVBGeneralBox& box : ids_.boxes)
        add(new QCheckBox(box.text, window), box.id, row++, 0, 2);
    add(new QPushButton("Clear Messages History", window), ids_.clearHistory, row, 0);
    layout->setColumnStretch(1, 1);
    layout->setRowStretch(row + 1, 1);
}

BOOL CKVBMailGeneralPage::OnInitDialog() {
    CKVBPropertyPage::OnInitDialog();
    // Runs after the base class's set-up, as it works on the button in the finished window.
    EnableClearHistory();
    return TRUE;
}

void CKVBMailGeneralPage::DoDataExchange(vlm::ui::DataExchange& dx) {
    vlm::ui::DDX_Text(dx, ids_.nameEdit, name);
    // Works in both directions, and index i must mean the same box here as in the load and store
    // functions.
    for (std::size_t i = 0; i < ids_.boxes.size(); ++i)
        vlm::ui::DDX_Check(dx, ids_.boxes[i].id, checks[i]);
}

BOOL CKVBMailGeneralPage::OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) {
    if (static_cast<int>(id) == ids_.clearHistory && code == vlm::ui::CN_COMMAND) {
        ClearHistory();
        return TRUE;
    }
    return CKVBPropertyPage::OnCmdMsg(id, code, state);
}

// The size stays 0 without an account, when get_UIDs fails or when it gives no array, so in those
// cases the button is disabled just as for an empty history.
void CKVBMailGeneralPage::EnableClearHistory() {
    LONG size = 0;
    ComPtr<IKVBBSTRArray> history;
    if (account && SUCCEEDED(account->get_UIDs(history.ReleaseAndGetAddressOf())) && history)
        history->get_Size(&size);
    if (QWidget* button = GetDlgItem(ids_.clearHistory))
        button->setEnabled(size > 0);
}

void CKVBMailGeneralPage::ClearHistory() {
    if (!account)
        return;
    LONG flags = 0;
    // Read afresh from the account, because processing may have started since the page was loaded.
    account->get_Flags(&flags);
    if (flags & kKVBAccountProcessing) {
        MessageBoxA(nullptr, "You can't clear message history, while message in processing.", "Velmora",
                    MB_OK | MB_ICONINFORMATION);
        return;
    }
    ComPtr<IKVBBSTRArray> history;
    if (SUCCEEDED(account->get_UIDs(history.ReleaseAndGetAddressOf())) && history)
        history->Clear();
    // Asks the account for the size again, so the button goes grey if the history is now empty and
    // stays usable if it is not.
    EnableClearHistory();
}

void CKVBMailGeneralPage::OnDestroy() {
    // Saves the controls into name and checks before the base class runs. The store function reads
    // these members after the window has closed.
    UpdateData(TRUE);
    CKVBPropertyPage::OnDestroy();
}

// The page keeps the account for its history button, which stays disabled without one. Flags
// starts at 0, so a getter that fails without writing leaves plain boxes unchecked and inverted
// ones checked.
void KVBLoadMailGeneralPage(CKVBMailGeneralPage& page, IKVBUser* account) {
    vlm::Bstr name;
    account->get_Name(name.ReleaseAndGetAddressOf());
    page.name = vlm::WideToAnsi(name.View());
    LONG flags = 0;
    account->get_Flags(&flags);
    const KVBMailGeneralIds& ids = page.Ids();
    for (std::size_t i = 0; i < ids.boxes.size(); ++i)
        page.checks[i] = ((flags & ids.boxes[i].bit) != 0) != ids.boxes[i].inverted ? TRUE : FALSE;
    page.account = account;
}

// Sets bits in flags and clears none, so the caller must have masked out the page's bits first.
// The bits are set before the name is stored and are in flags even when that store fails. Putting
// flags into the account is left to the caller.
HRESULT KVBStoreMailGeneralPage(const CKVBMailGeneralPage& page, IKVBUser* account, LONG& flags) {
    const KVBMailGeneralIds& ids = page.Ids();
    for (std::size_t i = 0; i < ids.boxes.size(); ++i)
        if ((page.checks[i] == 1) != ids.boxes[i].inverted)
            flags |= ids.boxes[i].bit;
    const vlm::Bstr name(vlm::AnsiToWide(page.name));
    if (!name.Get())
        return E_OUTOFMEMORY;
    return account->put_Name(name.Get());
}
