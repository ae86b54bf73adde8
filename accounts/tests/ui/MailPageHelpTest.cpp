// The account pages' help: each page's topic and its pairs of control and help id, formed with the
// dialog each control borrows its topic from, and every control named there present on the page.
#include "accounts/EudoraFilesPage.h"
#include "accounts/ImapFoldersPage.h"
#include "accounts/LocalFilesPage.h"
#include "accounts/LockFilesPage.h"
#include "accounts/MAPIClientPage.h"
#include "accounts/MAPIFilesPage.h"
#include "accounts/MailAdvancedPage.h"
#include "accounts/MailConnectionPage.h"
#include "accounts/MailGeneralPage.h"
#include "accounts/MailServerPage.h"
#include "accounts/OEFilesPage.h"
#include "platform/testing/TempHome.h"
#include "platform/ui/PropertySheet.h"
#include "platform/ui/testing/UiDriving.h"

#include <algorithm>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

namespace mail_page_help_test {

using vlm::ui::testing::ScopedModalDriver;

namespace {

// Takes the place of a help id for a control that has none; as a DWORD it is 0xFFFFFFFF.
constexpr DWORD kNone = static_cast<DWORD>(-1);

// Builds a help id from the top bit, the dialog from bit 16 up and the control in the low 16 bits:
// dialog 102 and control 324 give 0x80660144. The control has to lie between 0 and 0xFFFF, or the
// sum would run into the dialog part. The row for control -1 has dialog 0, so Check uses kNone
// there and doesn't call this.
DWORD HelpId(int dialog, int control) {
    return 0x80000000u + static_cast<DWORD>(dialog) * 0x10000u + static_cast<DWORD>(control);
}

struct Expected {
    const char* topic;
    // {control, dialog}; dialog 0: the pair is {control, -1}.
    std::vector<std::pair<int, int>> controls;
    // Controls named for their help that the page does not have.
    std::vector<int> elsewhere = {};
};

// Tests a page in two steps: first its topic and raw help map without a window, then the presence
// of its controls in a sheet that holds just this page.
void Check(CKVBPropertyPage& page, const Expected& expected) {
    SCOPED_TRACE(expected.topic);
    EXPECT_STREQ(page.GetHelpPage(), expected.topic);
    std::vector<DWORD> pairs, wanted;
    // The map is a flat run of control and help id that ends at a control of 0. A control of -1 is
    // 0xFFFFFFFF here, so such a row doesn't end the walk.
    for (const DWORD* map = page.GetHelpIdMap(); map[0] != 0; map += 2)
        pairs.insert(pairs.end(), {map[0], map[1]});
    for (const auto& [control, dialog] : expected.controls)
        wanted.insert(wanted.end(), {static_cast<DWORD>(control), dialog ? HelpId(dialog, control) : kNone});
    // Compares the flattened lists, so the order of the rows counts as well as their content.
    EXPECT_EQ(pairs, wanted);

    vlm::ui::PropertySheet sheet("Properties");
    sheet.AddPage(&page);
    ScopedModalDriver user([&](QDialog& window) {
        for (const auto& [control, dialog] : expected.controls) {
            // Rows for -1 and for ids in elsewhere are skipped by the lookup; that they are absent
            // from the page isn't checked.
            const bool here =
                control != -1 && std::ranges::find(expected.elsewhere, control) == expected.elsewhere.end();
            EXPECT_TRUE(!here || vlm::ui::FindControl(&window, control)) << control;
        }
        // Closes without OK, since the test needs the controls to exist and has nothing to store.
        window.reject();
    });
    sheet.DoModal();
}

// One page can borrow from several dialogs: on the General page 1004 takes its topic from 102 and
// box 707 from 1095, which makes 0x844702C3.
TEST(MailPageHelp, Pop3Pages) {
    vlm::testing::TempHome home;
    CKVBMailGeneralPage general(kKVBUserConfigGeneralIds);
    Check(general,
          {"html/AccountsGeneral.htm", {{324, 102}, {1004, 102}, {707, 1095}, {1005, 1095}, {1006, 1095}}});
    // Made before the server page, which takes it in its constructor, and checked last in a sheet
    // of its own.
    CKVBMailAdvancedPage advanced(kKVBUserConfigAdvancedIds);
    CKVBMailServerPage server(kKVBUserConfigPOP3Ids, advanced);
    Check(server, {"html/AccountsPOP3.htm",
                   {{327, 151}, {326, 151}, {1008, 151}, {328, 151}, {1009, 151}, {325, 151}, {455, 0}}});
    CKVBMailConnectionPage connection(false);
    Check(connection, {"html/AccountsConnection.htm", {{393, 1106}, {399, 1106}}});
    Check(advanced, {"html/AccountsAdvanced.htm",
                     {{319, 1099},
                      {321, 1099},
                      {322, 1099},
                      {249, 1099},
                      {323, 1099},
                      {251, 1099},
                      {320, 152},
                      {1013, 152},
                      {417, 152},
                      {-1, 0}}});
}

// Some topics are shared with POP3, such as dialog 1095 for box 707 and 1106 for the connection
// controls, but the rows stand in the order of the IMAP maps, which Check compares.
TEST(MailPageHelp, ImapPages) {
    vlm::testing::TempHome home;
    CKVBMailGeneralPage general(kKVBIMAPGeneralPageIds);
    Check(general, {"html/IMAPAccountsGeneral.htm",
                    {{1005, 1095},
                     {1006, 1095},
                     {710, 1095},
                     {709, 1095},
                     {707, 1095},
                     {708, 1095},
                     {950, 1095},
                     {949, 1095}}});
    CKVBMailAdvancedPage advanced(kKVBIMAPAdvancedPageIds);
    CKVBMailServerPage server(kKVBIMAPServerPageIds, advanced);
    Check(server,
          {"html/IMAPAccountsServer.htm",
           {{973, 1100}, {971, 1100}, {972, 1100}, {970, 1100}, {975, 1100}, {976, 1100}, {974, 1100}}});
    CKVBMailConnectionPage connection(true);
    Check(connection, {"html/IMAPAccountsConnection.htm", {{393, 1106}, {399, 1106}}});
    // Takes the server page, so that page has to be constructed first.
    CKVBIMAPFoldersPage folders(server);
    Check(folders, {"html/IMAPAccountsFolders.htm", {{969, 1098}, {967, 1098}, {978, 1098}, {968, 1098}}});
    // The port edit 960 and its button 961 have no help; 1013 and 417 are the POP3 page's ids, not on
    // this page.
    Check(advanced, {"html/IMAPAccountsAdvanced.htm",
                     {{323, 1099},
                      {319, 1099},
                      {322, 1099},
                      {251, 1099},
                      {321, 1099},
                      {249, 1099},
                      {1013, 152},
                      {320, 152},
                      {417, 152}},
                     {1013, 417}});
}

// One page class serves six kinds of account, told apart by the table of ids it is given.
TEST(MailPageHelp, LocalKindsGeneralPages) {
    vlm::testing::TempHome home;
    // The pair holds a reference to the ids and not a copy, so the tables have to outlive the
    // loop.
    const std::pair<const KVBMailGeneralIds&, Expected> cases[] = {
        {kKVBUnixGeneralConfigIds,
         {"html/UnixAccountsGeneral.htm", {{612, 1056}, {613, 1056}, {614, 1056}, {615, 1056}, {616, 1056}}}},
        {kKVBRFC822GeneralConfigIds,
         {"html/RFCAccountsGeneral.htm", {{584, 1050}, {585, 1050}, {593, 1050}, {586, 1050}, {587, 1050}}}},
        {kKVBEudoraAccountGeneralIds,
         {"html/EudoraAccountsGeneral.htm", {{887, 1086}, {888, 1086}, {889, 1086}, {890, 1086}}}},
        {kKVBOE56GeneralConfigIds,
         {"html/OEAccountsGeneral.htm", {{648, 1059}, {649, 1059}, {650, 1059}, {651, 1059}}}},
        {kKVBMAPIGeneralConfigIds,
         {"html/MAPIAccountsGeneral.htm",
          {{850, 1080}, {851, 1080}, {852, 1080}, {853, 1080}, {854, 1080}, {855, 1080}}}},
        // "Remove Messages After Processing" borrows the IMAP page's help.
        {kKVBSimpleMAPIConfigGeneralIds,
         {"html/SMAPIAccountsGeneral.htm",
          {{818, 1074}, {819, 1074}, {820, 1074}, {821, 1074}, {822, 1074}, {823, 1074}, {1006, 1095}}}},
    };
    for (const auto& [ids, expected] : cases) {
        CKVBMailGeneralPage page(ids);
        Check(page, expected);
    }
}

TEST(MailPageHelp, LocalKindsFilesAndAdvancedPages) {
    vlm::testing::TempHome home;
    // The Unix and RFC822 kinds share this class, and CKVBLockFilesPage further down, and differ
    // by their id tables.
    CKVBLocalFilesPage unixFiles(kKVBUnixFilesConfigIds);
    Check(unixFiles, {"html/UnixAccountsFiles.htm",
                      {{604, 1054}, {605, 1054}, {606, 1054}, {609, 1054}, {610, 1054}, {611, 1054}}});
    CKVBLocalFilesPage rfc822Files(kKVBRFC822FilesConfigIds);
    // Control 211 is also on the Simple MAPI page. The dialog part keeps the two topics apart:
    // 1049 gives 0x841900D3 here and 1077 gives 0x843500D3 there.
    Check(rfc822Files, {"html/RFCAccountsFiles.htm",
                        {{582, 1049},
                         {211, 1049},
                         {583, 1049},
                         {577, 1049},
                         {578, 1049},
                         {579, 1049},
                         {580, 1049},
                         {405, 1049}}});
    // The toolbar's own window and tips have no help.
    CKVBLockFilesPage unixAdvanced(kKVBUnixAdvancedConfigIds);
    // The rows for 59392 and 8 must be in the map with kNone as their help id, and the last list
    // keeps Check from looking for them on the page.
    Check(unixAdvanced, {"html/UnixAccountsAdvanced.htm", {{603, 1055}, {59392, 0}, {8, 0}}, {59392, 8}});
    CKVBLockFilesPage rfc822Advanced(kKVBRFC822AdvancedConfigIds);
    Check(rfc822Advanced, {"html/RFCAccountsAdvanced.htm", {{581, 1051}, {59392, 0}, {8, 0}}, {59392, 8}});
    CKVBAccountEudoraFiles eudoraFiles;
    Check(eudoraFiles, {"html/EudoraAccountsFiles.htm", {{884, 1085}, {885, 1085}, {886, 1085}}});
    CKVBOE56FilesConfig oeFiles;
    Check(oeFiles, {"html/OEAccountsFiles.htm", {{645, 1060}, {646, 1060}, {647, 1060}}});
}

TEST(MailPageHelp, MapiKindsPages) {
    vlm::testing::TempHome home;
    CKVBMAPIClientPage mapi(kKVBMAPIAdvancedConfigIds);
    Check(mapi,
          {"html/MAPIAccountsAdvanced.htm",
           {{937, 1092}, {938, 1092}, {929, 1092}, {930, 1092}, {931, 1092}, {932, 1092}, {936, 1092}}});
    // Takes the client page, so mapi has to be made before it and outlive it.
    CKVBMAPIFilesConfig folder(mapi);
    Check(folder, {"html/MAPIAccountsFiles.htm", {{847, 1079}, {848, 1079}, {849, 1079}}});
    CKVBMAPIClientPage simple(kKVBSimpleMAPIConfigAdvancedIds);
    Check(simple,
          {"html/SMAPIAccountsAdvanced.htm",
           {{939, 1077}, {933, 1077}, {836, 1077}, {211, 1077}, {837, 1077}, {838, 1077}, {935, 1077}}});
}

} // namespace

} // namespace mail_page_help_test
