// The POP3 and IMAP pages' help: each page's topic and its pairs of control and help id, formed with
// the dialog each control borrows its topic from, and every control named there present on the page.
#include "accounts/ImapFoldersPage.h"
#include "accounts/MailAdvancedPage.h"
#include "accounts/MailConnectionPage.h"
#include "accounts/MailGeneralPage.h"
#include "accounts/MailServerPage.h"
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

constexpr DWORD kNone = static_cast<DWORD>(-1);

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

void Check(CKVBPropertyPage& page, const Expected& expected) {
    SCOPED_TRACE(expected.topic);
    EXPECT_STREQ(page.GetHelpPage(), expected.topic);
    std::vector<DWORD> pairs, wanted;
    for (const DWORD* map = page.GetHelpIdMap(); map[0] != 0; map += 2)
        pairs.insert(pairs.end(), {map[0], map[1]});
    for (const auto& [control, dialog] : expected.controls)
        wanted.insert(wanted.end(), {static_cast<DWORD>(control), dialog ? HelpId(dialog, control) : kNone});
    EXPECT_EQ(pairs, wanted);

    vlm::ui::PropertySheet sheet("Properties");
    sheet.AddPage(&page);
    ScopedModalDriver user([&](QDialog& window) {
        for (const auto& [control, dialog] : expected.controls) {
            const bool here =
                control != -1 && std::ranges::find(expected.elsewhere, control) == expected.elsewhere.end();
            EXPECT_TRUE(!here || vlm::ui::FindControl(&window, control)) << control;
        }
        window.reject();
    });
    sheet.DoModal();
}

TEST(MailPageHelp, Pop3Pages) {
    vlm::testing::TempHome home;
    CKVBMailGeneralPage general(kKVBUserConfigGeneralIds);
    Check(general,
          {"html/AccountsGeneral.htm", {{324, 102}, {1004, 102}, {707, 1095}, {1005, 1095}, {1006, 1095}}});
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

} // namespace

} // namespace mail_page_help_test
