// velmora accounts, run as its own process over a temporary home with the libraries registered: the
// accounts file it keeps, its errors, and what the host's system object answers from that file.
#include "host/check/CheckJournal.h"
#include "host/script/HostRuntime.h"
#include "host/tests/VelmoraRun.h"
#include "platform/seal/PasswordSeal.h"
#include "platform/testing/TempHome.h"
#include "platform/testing/TextLines.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>
#include <string>
#include <vector>

namespace accounts_command_test {

namespace {

using vlm::testing::Outcome;
using vlm::testing::ReadFile;
using vlm::testing::Velmora;

// Puts a zero byte after each character, the little-endian UTF-16 form, so "ab" becomes four
// bytes. This holds for ASCII input only.
std::string Utf16(std::string_view ascii) {
    std::string bytes;
    for (char c : ascii)
        bytes += std::string{c, '\0'};
    return bytes;
}

// Looks for the text in both encodings, so a password written out as UTF-16 is found as well as
// one in plain bytes.
bool Holds(const std::string& bytes, std::string_view text) {
    return bytes.find(text) != std::string::npos || bytes.find(Utf16(text)) != std::string::npos;
}

// Every test gets a home of its own and runs the program as a separate process on it, so what one
// command leaves for the next is in files.
class AccountsCommand : public ::testing::Test {
protected:
    // The accounts commands need the accounts' classes registered in this home; without this step
    // they fail before they reach the accounts file.
    void SetUp() override { ASSERT_EQ(Velmora(home, {"register"}).status, 0); }

    // The arguments are taken by value, so putting the command name in front does not change a
    // caller's table row, which some tests read again afterwards.
    Outcome Accounts(std::vector<std::string> args, const std::string* input = nullptr) {
        args.insert(args.begin(), "accounts");
        return Velmora(home, args, nullptr, input);
    }
    std::string File() const { return ReadFile(path); }

    vlm::testing::TempHome home;
    // Declared after home because its initial value calls home.Path(); members are built in the
    // order of their declaration.
    const std::string path = home.Path() + "/accounts.txt";
};

TEST_F(AccountsCommand, AddsListsChangesAndRemovesAccountsWithoutEverShowingThePassword) {
    // The line break ends the password line and is no part of the password.
    const std::string password = "s3cret-horse\n";
    Outcome run = Accounts({"add", "pop3", "Work", "Server=mail.example.org", "Account=joe", "Port=995",
                            "Flags=0x8", "ShedTime1=-2", "IsConnected=1", "--password-stdin"},
                           &password);
    ASSERT_EQ(run.status, 0) << run.err;
    // Kinds and property names are matched without regard to case: UNIX and flags work like unix
    // and Flags. The class name KVBIMAPAccount below is taken for the kind imap.
    run = Accounts({"add", "UNIX", "Local", "File=/var/mail/joe", "flags=0x20"});
    ASSERT_EQ(run.status, 0) << run.err;
    run = Accounts({"add", "KVBIMAPAccount", "Office", "Server=imap.example.org", "Port=143", "Flags=0x10",
                    "ShedTime2=4", "IMAPFolder=INBOX"});
    ASSERT_EQ(run.status, 0) << run.err;

    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    // The file holds sealed passwords, so no one but its owner may read or write it.
    EXPECT_EQ(info.st_mode & 0777, 0600);
    EXPECT_FALSE(Holds(File(), "s3cret-horse"));
    EXPECT_NE(File().find("   IsConnected=1\r\n"), std::string::npos) << "a number key stays a number";

    run = Accounts({});
    EXPECT_EQ(run.status, 0) << run.err;
    // The schedule column follows the mode bit: 0x8 with -2 is 30 seconds, 0x20 is manual, and
    // 0x10 with ShedTime2 at 4 is four hours. The columns are as wide as their longest cell, so a
    // longer source moves the schedule in all rows.
    EXPECT_EQ(vlm::testing::Lines(run.out),
              (std::vector<std::string>{"NAME    KIND  SOURCE                      SCHEDULE",
                                        "Work    pop3  joe@mail.example.org:995    every 30 seconds",
                                        "Local   unix  /var/mail/joe               manually",
                                        "Office  imap  imap.example.org:143/INBOX  every 4 hours"}));
    EXPECT_FALSE(Holds(run.out + run.err, "s3cret-horse"));

    // The renamed account keeps its place in the list, before Office, and the properties not given
    // here, such as server and user, stay as they were.
    ASSERT_EQ(Accounts({"set", "Work", "Name=Job", "Port=110", "Flags=0x20"}).status, 0);
    ASSERT_EQ(Accounts({"remove", "Local"}).status, 0);
    run = Accounts({"list"});
    EXPECT_EQ(vlm::testing::Lines(run.out),
              (std::vector<std::string>{"NAME    KIND  SOURCE                      SCHEDULE",
                                        "Job     pop3  joe@mail.example.org:110    manually",
                                        "Office  imap  imap.example.org:143/INBOX  every 4 hours"}));
    EXPECT_FALSE(Holds(File(), "s3cret-horse")) << "a save after a change seals the password again";

    ASSERT_EQ(Accounts({"remove", "Job"}).status, 0);
    ASSERT_EQ(Accounts({"remove", "Office"}).status, 0);
    // A file whose accounts are all removed still exists, so the listing names it as empty instead
    // of reporting a missing file.
    EXPECT_EQ(Accounts({}).out, "no accounts in " + path + "\n");
}

TEST_F(AccountsCommand, AProfilePasswordIsReadFromInputAndStoredSealed) {
    const std::string secret = "pr0file-horse\n";
    ASSERT_EQ(
        Accounts({"add", "mapi", "Store", "ProfileName=Work", "--profile-password-stdin"}, &secret).status,
        0);
    const std::string file = File();
    EXPECT_FALSE(Holds(file, "pr0file-horse"));
    // The sealed text stands between single quotes. It is cut out and opened here, because the
    // clear password being absent would also be true of a password that was lost.
    const std::size_t at = file.find("ProfilePassword='");
    ASSERT_NE(at, std::string::npos) << file;
    const std::size_t start = at + std::string_view("ProfilePassword='").size();
    std::string opened;
    // OpenPasswordText returns an error text, empty on success, and puts the password into its
    // second argument.
    EXPECT_EQ(vlm::accounts::OpenPasswordText(file.substr(start, file.find('\'', start) - start), opened),
              "");
    EXPECT_EQ(opened, "pr0file-horse");
}

// An input that ran dry (a script's empty variable, /dev/null) stores no empty password.
TEST_F(AccountsCommand, NothingOnInputIsNoPassword) {
    // Work and Store already hold passwords, so the set rows below would show it if an empty input
    // replaced one.
    const std::string secret = "s3cret\n";
    ASSERT_EQ(Accounts({"add", "pop3", "Work", "--password-stdin"}, &secret).status, 0);
    ASSERT_EQ(Accounts({"add", "mapi", "Store", "--profile-password-stdin"}, &secret).status, 0);
    const std::string before = File();
    // No input at all, a bare line feed and a CR LF all count as no password. The row that also
    // sets Port=995 shows that the command fails as a whole: the port is not saved either.
    const struct {
        std::vector<std::string> args;
        std::string input;
        const char* error;
    } cases[] = {
        {{"add", "pop3", "Other", "--password-stdin"}, "", "no password on standard input"},
        {{"add", "pop3", "Other", "--password-stdin"}, "\n", "no password on standard input"},
        {{"set", "Work", "--password-stdin"}, "\r\n", "no password on standard input"},
        {{"set", "Work", "Port=995", "--password-stdin"}, "", "no password on standard input"},
        {{"add", "mapi", "Open", "--profile-password-stdin"}, "", "no profile password on standard input"},
        {{"set", "Store", "--profile-password-stdin"}, "\n", "no profile password on standard input"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1] + " " + c.args.back());
        const Outcome run = Accounts(c.args, &c.input);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "velmora accounts: " + std::string(c.error) + "\n");
        // The whole file is compared, so a refused add leaves no half-made account and a refused
        // set no changed value.
        EXPECT_EQ(File(), before);
    }
}

TEST_F(AccountsCommand, AFailedChangeSaysWhyAndLeavesTheFileAsItWas) {
    ASSERT_EQ(Accounts({"add", "pop3", "Work"}).status, 0);
    // The bytes every failed command below must leave untouched.
    const std::string before = File();
    // Status 2 means the command line itself is wrong; status 1 means it was understood but cannot
    // be carried out, as with a name already taken or an account that is not there. The name is
    // checked for duplicates also when it comes from a Name= setting that overrides the one given
    // first.
    const struct {
        std::vector<std::string> args;
        int status;
        std::string error;
    } cases[] = {
        {{"add", "pop4", "Other"},
         2,
         "velmora accounts: no account kind pop4; the kinds are pop3, imap, unix, rfc822, eudora, oe, mapi, "
         "simplemapi\n"},
        {{"add", "imap", "Work"}, 1, "velmora accounts: there is an account named Work already\n"},
        {{"add", "imap", "Other", "Name=Work"},
         1,
         "velmora accounts: there is an account named Work already\n"},
        {{"set", "Home", "Port=1"}, 1, "velmora accounts: no account named Home\n"},
        {{"remove", "Home"}, 1, "velmora accounts: no account named Home\n"},
        {{"set", "Work", "Password=plain"},
         2,
         "velmora accounts: the password is read only from standard input (--password-stdin)\n"},
        {{"set", "Work", "ProfilePassword=plain"},
         2,
         "velmora accounts: the profile password is read only from standard input "
         "(--profile-password-stdin)\n"},
        // Other spellings of a password key would keep the password in the clear.
        {{"set", "Work", "SealedPassword=plain"},
         2,
         "velmora accounts: SealedPassword cannot be set: the password is read only from standard input "
         "(--password-stdin)\n"},
        {{"add", "imap", "Other", "MyPASSWORD=plain"},
         2,
         "velmora accounts: MyPASSWORD cannot be set: the password is read only from standard input "
         "(--password-stdin)\n"},
        {{"set", "Work", " Password=plain"},
         2,
         "velmora accounts: a property name holds no blanks:  Password\n"},
        {{"set", "Work", "Password\t=plain"},
         2,
         "velmora accounts: a property name holds no blanks: Password\t\n"},
        {{"set", "Work", "Port=99x"}, 2, "velmora accounts: Port takes a number, not 99x\n"},
        {{"set", "Work", "UIDs=1"}, 2, "velmora accounts: UIDs cannot be set\n"},
        {{"set", "Work", "Port"}, 2, "velmora accounts: not PROPERTY=VALUE: Port\n"},
        {{"set", "Work", "LimitTime=soon"}, 2, "velmora accounts: LimitTime takes a number, not soon\n"},
        {{"set", "Work"}, 1, "velmora accounts: nothing to set\n"},
        {{"add", "pop3"}, 2, ""},
        {{"remove"}, 2, ""},
        {{"list", "extra"}, 2, ""},
        {{"frob"}, 2, ""},
        {{"set", "Work", "--password-stdin", "--profile-password-stdin"}, 2, ""},
        {{"--accounts"}, 2, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front() + (c.args.size() > 1 ? " " + c.args[1] : ""));
        const Outcome run = Accounts(c.args);
        EXPECT_EQ(run.status, c.status);
        // An empty error in the table stands for the usage text, of which just the start is
        // compared, so its wording can change without touching the rows.
        if (c.error.empty())
            EXPECT_EQ(run.err.rfind("usage: velmora accounts ", 0), 0u) << run.err;
        else
            EXPECT_EQ(run.err, c.error);
        EXPECT_EQ(File(), before);
    }
}

// The value of key in the block of the account named name, as the file holds it; "" when there is none.
std::string Stored(const std::string& file, const std::string& name, const std::string& key) {
    // The search starts at the Name line and goes forward, so a key that the file writes before
    // Name in the block is not found.
    const std::size_t block = file.find("Name='" + name + "'");
    if (block == std::string::npos)
        return "";
    // The block ends at its closing brace, indented by one blank. When none is found, find gives
    // npos and min brings it down to the file's size.
    const std::size_t end = std::min(file.find("\r\n }\r\n", block), file.size());
    // The blanks in front keep a key from matching the tail of a longer one: Port does not match
    // inside SomePort. A match past the end of the block belongs to a later account and is turned
    // away below.
    const std::size_t at = file.find("  " + key + "=", block);
    if (at == std::string::npos || at > end)
        return "";
    // The 3 covers the two blanks and the equals sign. For Port the value thus starts 7 characters
    // after the match.
    const std::size_t value = at + key.size() + 3;
    // Runs to the end of the line, so a text value comes back with its quotes and a number bare.
    return file.substr(value, file.find("\r\n", value) - value);
}

// What a second check of a new account does must be what a new user expects: only new messages, and an
// IMAP account on the IMAP port. 0x220 is the manual schedule with 0x200, only new messages; the
// POP3 object means the same by the bit clear.
TEST_F(AccountsCommand, ANewAccountTakesOnlyNewMessagesAndItsKindsPortUnlessGiven) {
    // The file holds flags in decimal: 32 is 0x20 and 544 is 0x220. Flags that are given are
    // stored as they are, with nothing added, so 0x8 stays 8 for the imap account I2.
    const struct {
        std::vector<std::string> args;
        const char* port;
        const char* flags;
    } kCases[] = {
        {{"add", "pop3", "P"}, "110", "32"},
        {{"add", "imap", "I"}, "143", "544"},
        {{"add", "imap", "I2", "Port=993", "Flags=0x8"}, "993", "8"},
        {{"add", "unix", "U"}, "110", "544"},
        {{"add", "rfc822", "R"}, "110", "544"},
        {{"add", "eudora", "E"}, "110", "544"},
        {{"add", "oe", "O"}, "110", "544"},
        {{"add", "mapi", "M"}, "110", "544"},
        {{"add", "simplemapi", "S"}, "110", "544"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.args[1] + " " + c.args[2]);
        const Outcome run = Accounts(c.args);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(Stored(File(), c.args[2], "Port"), c.port);
        EXPECT_EQ(Stored(File(), c.args[2], "Flags"), c.flags);
    }
    // The defaults belong to add. If set filled them in too, changing the server would quietly
    // alter the account's schedule.
    ASSERT_EQ(Accounts({"set", "P", "Server=host"}).status, 0);
    EXPECT_EQ(Stored(File(), "P", "Flags"), "32") << "set leaves what it is not given";
}

// A folder is read only while CheckFolder is on: naming one turns it on unless CheckFolder is given too;
// the listing shows the folder read, INBOX while the named one is not.
TEST_F(AccountsCommand, NamingAnIMAPFolderTurnsItsCheckOnUnlessCheckFolderIsGiven) {
    // The rows build on one another: the set rows work on accounts that earlier rows added, so
    // their order matters. C goes from 0 to 1 because naming a folder turns the check on again,
    // while A is turned off and stays off when just its server changes. An empty IMAPFolder= names
    // no folder and leaves CheckFolder out of the file.
    const struct {
        std::vector<std::string> args;
        const char* checkFolder;
        const char* listed;
    } kCases[] = {
        {{"add", "imap", "A", "IMAPFolder=Orders"}, "1", "/Orders"},
        {{"add", "imap", "B", "imapfolder=Orders"}, "1", "/Orders"},
        {{"add", "imap", "C", "IMAPFolder=Orders", "CheckFolder=0"}, "0", "/INBOX"},
        {{"add", "imap", "D", "CheckFolder=0", "IMAPFolder=Orders"}, "0", "/INBOX"},
        {{"add", "imap", "E", "IMAPFolder="}, "", "/INBOX"},
        {{"add", "imap", "F"}, "", "/INBOX"},
        {{"set", "C", "IMAPFolder=Bills"}, "1", "/Bills"},
        {{"set", "A", "CheckFolder=0"}, "0", "/INBOX"},
        {{"set", "A", "IMAPFolder=Bills", "CheckFolder=0"}, "0", "/INBOX"},
        {{"set", "A", "Server=other"}, "0", "/INBOX"},
    };
    for (const auto& c : kCases) {
        // The name is the third argument of add, after the kind, but the second of set.
        const std::string& name = c.args[0] == "add" ? c.args[2] : c.args[1];
        SCOPED_TRACE(c.args[0] + " " + name + " " + c.args.back());
        const Outcome run = Accounts(c.args);
        ASSERT_EQ(run.status, 0) << run.err;
        // An empty expected value means that the file has no CheckFolder line for the account.
        EXPECT_EQ(Stored(File(), name, "CheckFolder"), c.checkFolder);
        std::string row;
        // The blank after the name keeps a name from matching a longer one that begins with it.
        for (const std::string& line : vlm::testing::Lines(Accounts({}).out))
            if (line.starts_with(name + " "))
                row = line;
        // The blank after the folder makes sure the folder ends there, since a longer name would
        // hold the expected one as its beginning.
        EXPECT_NE(row.find(std::string(c.listed) + " "), std::string::npos) << row;
    }
}

TEST_F(AccountsCommand, RefusesValuesOutOfRangeAndNamesTheKindDoesNotKnow) {
    ASSERT_EQ(Accounts({"add", "imap", "Box"}).status, 0);
    ASSERT_EQ(Accounts({"add", "pop3", "Pop"}).status, 0);
    const std::string before = File();
    // The error lists what this kind accepts, in this order, so a property added to the imap
    // account has to be added here too.
    const std::string kImapNames =
        "Name, Account, Server, Dialup, Port, Timeout, Flags, ShedTime1, ShedTime2, "
        "ShedTime3, LastChecked, ProcessedCount, Retry, LimitFlags, LimitMessages, "
        "LimitTime, IsConnected, CheckFolder, CheckSubFolders, IMAPFolder, "
        "PendingRemovals";
    // Numbers are checked before they can wrap: 4294967295 is refused with the text the user typed
    // and not read as -1. For Flags the message gives just the unknown bits: of -1, which sets all
    // 32, 0xFFF9F984 remains once the bits imap knows are taken out. File is refused because it
    // belongs to other kinds, such as unix.
    const struct {
        std::string setting;
        std::string error;
    } kCases[] = {
        {"Port=99999", "Port takes 1 to 65535, not 99999"},
        {"Port=-5", "Port takes 1 to 65535, not -5"},
        {"Port=0", "Port takes 1 to 65535, not 0"},
        {"Port=4294967295", "Port takes 1 to 65535, not 4294967295"},
        {"Timeout=0", "Timeout takes 1 or more, not 0"},
        {"ShedTime1=0", "ShedTime1 takes 1 to 60 minutes or -5 to -1 steps of seconds, not 0"},
        {"ShedTime1=-6", "ShedTime1 takes -5 to 60, not -6"},
        {"ShedTime2=25", "ShedTime2 takes 1 to 24, not 25"},
        {"LimitTime=10", "LimitTime takes 0 to 9, not 10"},
        {"limitflags=16", "LimitFlags takes 0 to 15, not 16"},
        {"CheckFolder=2", "CheckFolder takes 0 to 1, not 2"},
        {"Flags=0x100", "Flags 0x100 holds bits the kind imap does not have (0x100); `velmora help accounts` "
                        "lists its bits"},
        {"Flags=-1", "Flags -1 holds bits the kind imap does not have (0xFFF9F984); `velmora help accounts` "
                     "lists its bits"},
        {"Sever=mail.example.org",
         "Sever is neither an account property nor a key of the kind imap; known: " + kImapNames},
        {"File=/var/mail/joe",
         "File is neither an account property nor a key of the kind imap; known: " + kImapNames},
        {"IMAPFolder=Entw\xFCrfe", "IMAPFolder \"Entw\\xFCrfe\" is neither UTF-8 nor modified UTF-7"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.setting);
        const Outcome run = Accounts({"set", "Box", c.setting});
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, "velmora accounts: " + c.error + "\n");
        EXPECT_EQ(File(), before);
    }
    // The bits are checked per kind: 0x400 is among those that imap accepts, as it is missing from
    // the mask above, but pop3 refuses it.
    const Outcome run = Accounts({"set", "Pop", "Flags=0x400"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("holds bits the kind pop3 does not have (0x400)"), std::string::npos) << run.err;

    // A known key in another case is stored as the kind spells it; a folder in Unicode or modified UTF-7
    // is taken as it is.
    for (const char* folder : {"Entw\xC3\xBCrfe", "Entw&APw-rfe", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"}) {
        SCOPED_TRACE(folder);
        ASSERT_EQ(Accounts({"set", "Box", "checkfolder=1", std::string("IMAPFolder=") + folder}).status, 0);
        EXPECT_EQ(Stored(File(), "Box", "CheckFolder"), "1");
        // A second line under the user's spelling would leave two values for one property.
        EXPECT_EQ(Stored(File(), "Box", "checkfolder"), "");
        // The first line is the heading, and Box was added first, so its row is the second. The
        // folder must be shown byte for byte as it was given.
        EXPECT_NE(vlm::testing::Lines(Accounts({}).out)[1].find(std::string("/") + folder),
                  std::string::npos);
    }
}

TEST_F(AccountsCommand, ADamagedFileIsNamedAndNeverWrittenOver) {
    // Each text fails at a later stage than the one before: the blocks do not close, the outer
    // class is not the collection's, an inner class cannot be made, or an account refuses its
    // sealed password because zz is not hex.
    const struct {
        const char* what;
        std::string text;
        std::string error;
    } cases[] = {
        {"cut short", "component {F0EC390A-A6E5-4F03-91B2-E68B0CE8BF1F}\r\n{\r\n",
         path + " is cut short: its last block is not closed"},
        {"not an account collection", "component {DE9FDDBF-D3EA-4BF8-8EC0-AE4FE85CD081}\r\n{\r\n}\r\n",
         path + " does not hold an account collection"},
        {"an account of a class not registered",
         "component {F0EC390A-A6E5-4F03-91B2-E68B0CE8BF1F}\r\n{\r\n component "
         "{00000000-1111-2222-3333-444444444444}\r\n"
         " {\r\n }\r\n}\r\n",
         path + " does not load whole"},
        {"a sealed password that is not hex",
         "component {F0EC390A-A6E5-4F03-91B2-E68B0CE8BF1F}\r\n{\r\n component "
         "{BC961772-702B-4FBE-AD50-018DD3EACE59}\r\n"
         " {\r\n  SealedPassword='zz'\r\n }\r\n}\r\n",
         path + " does not load whole"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.text;
        // Both a reader and a writer must refuse. An add that went on with what little it could
        // load would save that over the rest of the file.
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{}, std::vector<std::string>{"add", "pop3", "New"}}) {
            const Outcome run = Accounts(args);
            EXPECT_EQ(run.status, 1);
            // Compares just the beginning, so the message may go on with more detail.
            EXPECT_EQ(run.err.rfind("velmora accounts: " + c.error, 0), 0u) << run.err;
        }
        EXPECT_EQ(File(), c.text);
    }
}

// A writer killed between writing its copy and renaming it leaves the copy, sealed passwords and all:
// a reader removes those older than some minutes, a writer under the lock every one. Only the copies'
// own name is taken: a user's files beside the accounts file stay, those named as older versions named
// their copies among them (".accounts.txt.backup" was one).
TEST_F(AccountsCommand, CopiesThatKilledWritersLeftAreRemovedWhenTheFileIsNextRead) {
    ASSERT_EQ(Accounts({"add", "pop3", "Work"}).status, 0);
    // The old flag sets the file's age, the other two say whether it is still there after each
    // command. The first two rows are real copies: list removes the old one and leaves the fresh
    // one, which a running writer may still need, and add removes that as well. The rest miss the
    // pattern by one detail each, such as five or seven characters at the end, a hyphen among
    // them, or no leading dot.
    const struct {
        const char* name;
        bool old;
        bool afterList;
        bool afterAdd;
    } kCases[] = {
        {".accounts.txt.velmora-partial-Ab3xY9", true, false, false},
        {".accounts.txt.velmora-partial-Qw7Rt2", false, true, false},
        {".accounts.txt.velmora-partial-Ab3xY", true, true, true},
        {".accounts.txt.velmora-partial-Ab3xY99", true, true, true},
        {".accounts.txt.velmora-partial-Ab-xY9", true, true, true},
        {"accounts.txt.velmora-partial-Ab3xY9", true, true, true},
        {".other.txt.velmora-partial-Ab3xY9", true, true, true},
        {".accounts.txt.backup", true, true, true},
        {".accounts.txt.Ab3xY9", true, true, true},
        {".accounts.txt.lock", true, true, true},
    };
    const auto exists = [this](const char* name) {
        struct stat info {};
        return stat((home.Path() + "/" + name).c_str(), &info) == 0;
    };
    for (const auto& c : kCases) {
        const std::string file = home.Path() + "/" + c.name;
        std::ofstream(file) << "SealedPassword='00'\r\n";
        if (c.old) {
            // An hour ago.
            const timespec times[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
            // Sets both access and modification time an hour back, well past the minutes for which
            // a reader spares a copy.
            ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
        }
    }
    // All the files lie there together, so one list and one add serve every row, and the add sees
    // what the list left.
    ASSERT_EQ(Accounts({"list"}).status, 0);
    for (const auto& c : kCases)
        EXPECT_EQ(exists(c.name), c.afterList) << c.name << " after list";
    ASSERT_EQ(Accounts({"add", "pop3", "Home"}).status, 0);
    for (const auto& c : kCases)
        EXPECT_EQ(exists(c.name), c.afterAdd) << c.name << " after add";
}

// A file that is not there is named, as check names it, and a home never registered is told what to do;
// neither is a success.
TEST_F(AccountsCommand, AMissingFileOrAHomeNeverRegisteredIsAFailureThatSaysWhy) {
    const std::string missing = home.Path() + "/missing.txt";
    // The listing is the default command, so it must fail in the same way whether or not list is
    // written out.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--accounts", missing, "list"},
                                                 std::vector<std::string>{"--accounts", missing}}) {
        const Outcome run = Accounts(args);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err,
                  "velmora accounts: no accounts file " + missing + " (velmora accounts add makes one)\n");
    }
    // This home skips the register step of SetUp. Velmora is called directly below because the
    // fixture's helper would use the registered home.
    vlm::testing::TempHome bare;
    for (std::vector<std::string> args :
         {std::vector<std::string>{}, std::vector<std::string>{"add", "pop3", "Work"}}) {
        args.insert(args.begin(), "accounts");
        const Outcome run = Velmora(bare, args);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "velmora accounts: the accounts' classes are not registered (velmora register "
                           "registers the libraries)\n");
    }
}

// An account is removed or renamed only while no check of it runs: a check that went on would save what
// it did into an account added again under that name, or find its account gone and keep nothing, while
// the renamed account's own check took the same messages again.
TEST_F(AccountsCommand, AnAccountBeingCheckedIsNotRemovedOrRenamed) {
    const std::vector<std::string> kChanges[] = {{"remove", "Work"}, {"set", "Work", "Name=Home"}};
    for (const std::vector<std::string>& change : kChanges) {
        ASSERT_EQ(Accounts({"add", "pop3", "Work"}).status, 0);
        const std::string before = File();
        {
            // Opening the journal takes the account's lock just as a running check does. The lock
            // goes with this block, after which the same change has to succeed.
            vlm::host::CheckJournal check(path, u"Work");
            std::string error, note;
            ASSERT_EQ(check.Open(error, note), vlm::host::CheckJournal::Opened::Locked) << error;
            const Outcome run = Accounts(change);
            EXPECT_EQ(run.status, 1) << change[0];
            EXPECT_EQ(run.err, "velmora accounts: Work is being checked by another process\n") << change[0];
            EXPECT_EQ(File(), before) << change[0];
        }
        EXPECT_EQ(Accounts(change).status, 0) << change[0];
        // A rename must leave no trace of the old name either, so this holds for both changes.
        EXPECT_EQ(File().find("Work"), std::string::npos) << change[0];
        // Shows where the account went and clears up for the next pass: after the rename Home is
        // there to be removed, while after the removal a second one finds no Work and gives 1.
        EXPECT_EQ(Accounts({"remove", change[0] == "set" ? "Home" : "Work"}).status,
                  change[0] == "set" ? 0 : 1);
    }
    // Other settings do not wait for the check: its save finds what changed.
    ASSERT_EQ(Accounts({"add", "pop3", "Work"}).status, 0);
    // Held to the end of the test, so both changes below run while the account is being checked.
    vlm::host::CheckJournal check(path, u"Work");
    std::string error, note;
    ASSERT_EQ(check.Open(error, note), vlm::host::CheckJournal::Opened::Locked) << error;
    // Setting the name it already has is no rename, so it does not need the lock.
    for (const std::vector<std::string>& change : {std::vector<std::string>{"set", "Work", "Port=995"},
                                                   std::vector<std::string>{"set", "Work", "Name=Work"}})
        EXPECT_EQ(Accounts(change).status, 0) << change[2];
}

TEST_F(AccountsCommand, ProcessesThatAddAtOnceKeepEveryAccount) {
    constexpr int kProcesses = 6;
    // All processes are started before any is waited for, so that their reading and saving of the
    // one file can overlap. Waiting inside the first loop would run them one after another and
    // test nothing.
    std::vector<pid_t> children;
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    // Sends the children's standard output to /dev/null, keeping it out of the test's own; their
    // errors still show.
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    for (int i = 0; i < kProcesses; ++i) {
        const std::string name = "Account" + std::to_string(i);
        std::vector<std::string> args{VELMORA_PATH, "accounts", "--accounts", path, "add", "pop3", name};
        // The pointers lead into the strings of args, which must stay alive and unchanged until
        // posix_spawn has returned.
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        // The argument list has no count; the null pointer marks its end.
        argv.push_back(nullptr);
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, VELMORA_PATH, &quiet, nullptr, argv.data(), environ), 0);
        children.push_back(pid);
    }
    posix_spawn_file_actions_destroy(&quiet);
    // Waits for every child before the file is read, since a child still running might not have
    // saved yet.
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // The exit codes alone would not show a lost account: a process that saved over another's
    // addition would still end with 0.
    const std::string text = File();
    for (int i = 0; i < kProcesses; ++i)
        EXPECT_NE(text.find("Name='Account" + std::to_string(i) + "'"), std::string::npos) << text;
}

TEST_F(AccountsCommand, TheSystemObjectAnswersFromTheAccountsFile) {
    const std::string other = home.Path() + "/other.txt";
    // --accounts is taken before the subcommand and, in the next line, after its arguments.
    ASSERT_EQ(Accounts({"--accounts", other, "add", "imap", "First"}).status, 0);
    ASSERT_EQ(Accounts({"add", "unix", "Second", "--accounts", other}).status, 0);

    // From here on the host runs inside the test, and reads the file that the separate processes
    // have written.
    vlm::HostRuntime runtime;
    ASSERT_EQ(runtime.Start(), S_OK);
    CKVBSystemObject* system = runtime.SystemObject();
    system->SetAccountsPath(other);
    ComPtr<IKVBBSTRArray> names;
    ASSERT_EQ(system->get_AccountNames(names.ReleaseAndGetAddressOf()), S_OK);
    LONG size = 0;
    names->get_Size(&size);
    ASSERT_EQ(size, 2);
    vlm::Bstr name;
    // Items count from 0, so 1 is the second account, in the order of adding.
    names->get_Item(1, name.ReleaseAndGetAddressOf());
    EXPECT_EQ(name.View(), u"Second");

    IUnknown* collection = nullptr;
    ASSERT_EQ(system->GetValue(3, &collection), S_OK);
    ComPtr<IKVBUserArray> accounts;
    ASSERT_EQ(QueryInterfaceTo(collection, accounts), S_OK);
    // GetValue handed over a reference of its own. It is given back once accounts holds another,
    // or the collection would outlive the test's use of it.
    collection->Release();
    accounts->get_Size(&size);
    EXPECT_EQ(size, 2);

    // For a script a missing file is an empty list and a success, unlike the command's listing,
    // which fails on a missing file that it was told to use.
    system->SetAccountsPath(home.Path() + "/none.txt");
    ASSERT_EQ(system->get_AccountNames(names.ReleaseAndGetAddressOf()), S_OK);
    names->get_Size(&size);
    EXPECT_EQ(size, 0) << "no file: no accounts";

    system->SetAccountsPath(other);
    // A file that is there but cannot be read must be an error; an empty list would look as if the
    // accounts had been removed.
    std::ofstream(other, std::ios::binary | std::ios::trunc) << "junk\r\n";
    EXPECT_EQ(system->get_AccountNames(names.ReleaseAndGetAddressOf()), E_FAIL);
    EXPECT_EQ(system->GetValue(3, &collection), E_FAIL);
    // The variable still held the pointer released above, so null shows that the failed call
    // cleared it and a caller is not left with an old pointer.
    EXPECT_EQ(collection, nullptr);
}

} // namespace

} // namespace accounts_command_test
