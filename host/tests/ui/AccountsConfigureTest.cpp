// velmora accounts configure over an accounts file in a temporary VELMORA_HOME, the sheet answered
// in this process by the stand-in user.
#include "framework/tests/LibraryEntry.h"
#include "host/check/CheckJournal.h"
#include "host/commands/AccountsCommand.h"
#include "host/tests/ui/CommandUiSupport.h"

#include <QCheckBox>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using vlm::testing::NoDisplay;
using vlm::testing::Outcome;
using vlm::testing::ReadFile;
using vlm::ui::testing::Click;

// Control ids by which FindControl and Click reach into the sheet; they have to match the ids the
// sheet's pages use.
constexpr int kImapNameEdit = 950;
constexpr int kImapUnreadBox = 708;
constexpr int kImapClearHistory = 1008;

// Gives each test a home of its own with an IMAP account Work and a POP3 account Home. Accounts
// runs the command in this process, where a driver can answer the sheet; vlm::testing::Velmora
// runs the program as a separate process on the same file.
class AccountsConfigure : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(vlm::testing::CallLibraryEntry(COMPONENTS_LIBRARY_PATH, "DllRegisterServer"), S_OK);
        ASSERT_EQ(Accounts({"add", "imap", "Work", "Server=mail.example.org"}).status, 0);
        ASSERT_EQ(Accounts({"add", "pop3", "Home"}).status, 0);
    }

    Outcome Accounts(std::vector<std::string> args, vlm::ui::ModalDriver user = {}) {
        // Put in front of the command's own arguments, so no call can miss the temporary file.
        // Calls through Velmora have to name it themselves, after the word "accounts".
        args.insert(args.begin(), {"--accounts", file});
        return vlm::testing::RunInProcess(vlm::host::AccountsCommand, args, std::move(user));
    }

    // Must stay declared before file, which is built from its path: members are initialized in the
    // order of declaration.
    vlm::testing::TempHome home;
    const std::string file = home.Path() + "/accounts.txt";
};

TEST_F(AccountsConfigure, OkSavesTheAccountOnce) {
    int shown = 0;
    const Outcome run = Accounts({"configure", "Work"}, [&](QDialog& window) {
        // Counted so that a sheet opened a second time, or not at all, fails the test.
        ++shown;
        EXPECT_EQ(window.windowTitle(), "Internet IMAP Mail Properties");
        qobject_cast<QLineEdit*>(vlm::ui::FindControl(&window, kImapNameEdit))->setText("Office");
        EXPECT_TRUE(Click(&window, kImapUnreadBox));
        EXPECT_TRUE(Click(&window, IDOK));
    });
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(run.out, "Work: saved " + file + "\n");
    const Outcome list = Accounts({"list"});
    EXPECT_NE(list.out.find("Office"), std::string::npos) << list.out;
    EXPECT_EQ(list.out.find("Work"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("Home"), std::string::npos) << "the other account is kept";
    // The server was not touched in the sheet, so it has to survive the save.
    EXPECT_NE(ReadFile(file).find("mail.example.org"), std::string::npos);
}

TEST_F(AccountsConfigure, WhatOthersWriteWhileTheSheetIsOpenIsKept) {
    const Outcome run = Accounts({"configure", "Work"}, [&](QDialog& window) {
        // Another process: a check that records its progress, a user who changes the other account.
        for (const std::vector<std::string>& change :
             {std::vector<std::string>{"set", "Work", "ProcessedCount=5", "LastChecked=1700000000",
                                       "PendingRemovals=uid-7\t25\t<a@b>"},
              {"set", "Home", "Server=pop.example.org"}}) {
            std::vector<std::string> args = {"accounts", "--accounts", file};
            args.insert(args.end(), change.begin(), change.end());
            // Success here also shows that the open sheet does not lock the file against other
            // writers.
            EXPECT_EQ(vlm::testing::Velmora(home, args).status, 0);
        }
        qobject_cast<QLineEdit*>(vlm::ui::FindControl(&window, kImapNameEdit))->setText("Office");
        EXPECT_TRUE(Click(&window, IDOK));
    });
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string text = ReadFile(file);
    // All five can only be there if OK puts the sheet's own changes into the file as it is at that
    // moment; writing back the accounts read before the sheet opened would lose the other four.
    for (const char* kept :
         {"Office", "ProcessedCount=5", "LastChecked=1700000000", "pop.example.org", "uid-7\t25\t<a@b>"})
        EXPECT_NE(text.find(kept), std::string::npos) << kept << "\n" << text;
    // Looks for the name in quotes, as a stored value, to show that the account was renamed and
    // not added a second time.
    EXPECT_EQ(text.find("'Work'"), std::string::npos) << text;
}

TEST_F(AccountsConfigure, AnAccountRemovedOrANameTakenMeanwhileIsRefused) {
    // Each case pairs what another process does while the sheet is open with the exact error
    // expected. The sheet renames Work to Office in both, so the first fails for want of Work and
    // the second because Office is taken.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"remove", "Work"}, "velmora accounts: Work was removed while its sheet was open\n"},
        {{"add", "pop3", "Office"}, "velmora accounts: there is an account named Office already\n"},
    };
    for (const auto& [change, error] : cases) {
        SCOPED_TRACE(error);
        // SetUp adds Work and Home again and needs a file without them; this also clears away what
        // the previous case changed.
        std::filesystem::remove(file);
        SetUp();
        const Outcome run = Accounts({"configure", "Work"}, [&](QDialog& window) {
            std::vector<std::string> args = {"accounts", "--accounts", file};
            args.insert(args.end(), change.begin(), change.end());
            EXPECT_EQ(vlm::testing::Velmora(home, args).status, 0);
            qobject_cast<QLineEdit*>(vlm::ui::FindControl(&window, kImapNameEdit))->setText("Office");
            EXPECT_TRUE(Click(&window, IDOK));
        });
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, error);
    }
}

// A check of the account runs on under its old name: the sheet's new name is not taken meanwhile.
TEST_F(AccountsConfigure, ARenameIsRefusedWhileTheAccountIsBeingChecked) {
    const std::string before = ReadFile(file);
    // Lives until the end of the test, so the account is still being checked when OK is pressed.
    // The journal is opened in this same process, yet the command has to treat it like one held
    // elsewhere.
    vlm::host::CheckJournal check(file, u"Work");
    std::string error, note;
    // Locked is the answer wanted here: the journal has taken the account.
    ASSERT_EQ(check.Open(error, note), vlm::host::CheckJournal::Opened::Locked) << error;
    const Outcome run = Accounts({"configure", "Work"}, [&](QDialog& window) {
        qobject_cast<QLineEdit*>(vlm::ui::FindControl(&window, kImapNameEdit))->setText("Office");
        EXPECT_TRUE(Click(&window, IDOK));
    });
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "velmora accounts: Work is being checked by another process\n");
    EXPECT_EQ(ReadFile(file), before);
}

// Clearing acts at once on the sheet, so Cancel keeps it; nothing else of the sheet is taken.
TEST_F(AccountsConfigure, AHistoryClearedBeforeCancelIsWritten) {
    // The history goes with the removals it left pending: no message is removed unprocessed after.
    ASSERT_EQ(vlm::testing::Velmora(
                  home, {"accounts", "--accounts", file, "set", "Work", "PendingRemovals=uid-1\t25\t"})
                  .status,
              0);
    std::string text = ReadFile(file);
    const std::size_t at = text.find("UIDs=''");
    ASSERT_NE(at, std::string::npos);
    // Replaces the 7 characters of UIDs='' with 12, which gives the account a history to clear.
    // The file is edited directly, and text stays as the model of what it holds.
    text.replace(at, 7, "UIDs='uid-1'");
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    const Outcome run = Accounts({"configure", "Work"}, [](QDialog& window) {
        qobject_cast<QLineEdit*>(vlm::ui::FindControl(&window, kImapNameEdit))->setText("Office");
        EXPECT_TRUE(Click(&window, kImapClearHistory));
        EXPECT_TRUE(Click(&window, IDCANCEL));
    });
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "Work: history cleared in " + file + "\n");
    // Turns the model into the expected file: the 12 characters written above go back to the empty
    // value at the same position.
    text.replace(at, 12, "UIDs=''");
    const std::size_t pending = text.find("PendingRemovals=");
    ASSERT_NE(pending, std::string::npos);
    // Erases the whole line with its line end. With the newline before it at 100 and its own at
    // 130, 30 characters go from 101 on, the last being the newline at 130.
    text.erase(text.rfind('\n', pending) + 1, text.find('\n', pending) - text.rfind('\n', pending));
    // A comparison of the whole file, so the name Office typed before Cancel must not have been
    // saved either.
    EXPECT_EQ(ReadFile(file), text);
}

TEST_F(AccountsConfigure, CancelAndFailuresLeaveTheFileByteIdentical) {
    const std::string before = ReadFile(file);
    const Outcome cancelled = Accounts({"configure", "Home"}, [](QDialog& window) {
        EXPECT_EQ(window.windowTitle(), "Internet POP3 Mail Properties");
        // Gives Cancel a change to drop; without one the file would stay the same even if Cancel
        // saved.
        qobject_cast<QCheckBox*>(vlm::ui::FindControl(&window, 1005))->click();
        EXPECT_TRUE(Click(&window, IDCANCEL));
    });
    EXPECT_EQ(cancelled.status, 0) << cancelled.err;
    EXPECT_EQ(cancelled.out, "Home: cancelled, nothing saved\n");
    EXPECT_EQ(ReadFile(file), before);

    // An unknown name has to be refused before a sheet is opened, so the driver itself fails the
    // test if it is called.
    const Outcome missing = Accounts({"configure", "Nobody"}, [](QDialog&) { ADD_FAILURE() << "a sheet"; });
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "velmora accounts: no account named Nobody\n");
    EXPECT_EQ(ReadFile(file), before);

    // Wrong usage ends with status 2, unlike the 1 of a command that was understood but could not
    // be done: no account, two accounts, and a snapshot folder given to list.
    for (const std::vector<std::string>& wrong : {std::vector<std::string>{"configure"},
                                                  {"configure", "Home", "Work"},
                                                  {"list", "--snapshot", home.Path()}}) {
        EXPECT_EQ(Accounts(wrong).status, 2);
    }
}

TEST_F(AccountsConfigure, SnapshotsRenderEveryPageAndSaveNothing) {
    const std::string before = ReadFile(file);
    const std::string folder = home.Path() + "/pictures";
    std::filesystem::create_directory(folder);
    // No driver is passed, so the pictures have to come out without anyone answering a sheet.
    const Outcome run = Accounts({"configure", "Work", "--snapshot", folder});
    ASSERT_EQ(run.status, 0) << run.err;
    std::istringstream lines(run.out);
    int pictures = 0;
    // The output has one picture path per line, so the lines counted are the pages rendered.
    for (std::string line; std::getline(lines, line); ++pictures)
        EXPECT_TRUE(std::filesystem::exists(line)) << line;
    EXPECT_EQ(pictures, 7) << run.out;
    EXPECT_EQ(ReadFile(file), before);
}

TEST_F(AccountsConfigure, EveryLocalKindRendersEachPageOfItsSheet) {
    // Each kind with the number of pages in its sheet. The kind also serves as account name and
    // folder name, which keeps the rounds apart.
    const std::pair<const char*, int> kinds[] = {{"unix", 6}, {"rfc822", 6}, {"eudora", 5},
                                                 {"oe", 5},   {"mapi", 6},   {"simplemapi", 5}};
    for (const auto& [kind, pages] : kinds) {
        SCOPED_TRACE(kind);
        ASSERT_EQ(Accounts({"add", kind, kind}).status, 0);
        // Read after the add, which changes the file itself; only the rendering must leave it
        // alone.
        const std::string before = ReadFile(file);
        const std::string folder = home.Path() + "/" + kind;
        std::filesystem::create_directory(folder);
        const Outcome run = Accounts({"configure", kind, "--snapshot", folder});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), pages) << run.out;
        EXPECT_EQ(ReadFile(file), before);
    }
}

TEST_F(AccountsConfigure, ItsOwnProcessNeedsADisplayUnlessItRendersSnapshots) {
    const std::string before = ReadFile(file);
    // Both runs below get this environment, so --snapshot alone makes the difference between
    // refusal and success.
    const std::vector<std::string> environment = NoDisplay(home);
    const Outcome refused =
        vlm::testing::Velmora(home, {"accounts", "--accounts", file, "configure", "Home"}, &environment);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err,
              "velmora accounts: no display to show the sheet on (set DISPLAY, or render it with "
              "--snapshot DIR)\n");
    const std::string folder = home.Path() + "/pictures";
    std::filesystem::create_directory(folder);
    const Outcome rendered = vlm::testing::Velmora(
        home, {"accounts", "--accounts", file, "configure", "Home", "--snapshot", folder}, &environment);
    EXPECT_EQ(rendered.status, 0) << rendered.err;
    EXPECT_EQ(std::count(rendered.out.begin(), rendered.out.end(), '\n'), 6) << rendered.out;
    // Covers both runs: neither the refusal nor the rendering may write to the accounts file.
    EXPECT_EQ(ReadFile(file), before);
}

} // namespace
