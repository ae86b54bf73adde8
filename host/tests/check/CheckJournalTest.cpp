// CheckJournal: what a check did since its last save reads back whole lines only, and only into the
// account it was written for; the journal is the account's lock, and whatever else stands at its path
// (a link to a device, a FIFO, a file larger than any check writes) is neither followed, waited on nor
// read whole, but replaced.
#include "host/check/CheckJournal.h"

#include "framework/persistence/NameCrc32.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

namespace {

using vlm::host::CheckJournal;
using UIDs = std::vector<std::u16string>;

const std::string kAccount = vlm::host::JournalAccount({"box", "pop3", "127.0.0.1", "110", "joe"});

class CheckJournalTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/vlm-journal-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        accounts_ = (dir_ / "accounts").string();
        // The path the journal of "box" takes, found by writing one.
        CheckJournal journal(accounts_, u"box");
        Open(journal);
        journal.Read(kAccount);
        EXPECT_EQ(journal.Append({{'R', "0"}}), "");
        for (const auto& entry : std::filesystem::directory_iterator(dir_))
            path_ = entry.path();
        journal.Clear();
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    static void Open(CheckJournal& journal) {
        std::string error, note;
        ASSERT_EQ(journal.Open(error, note), CheckJournal::Opened::Locked) << error;
    }

    std::filesystem::path dir_;
    std::string accounts_;
    std::filesystem::path path_;
};

TEST_F(CheckJournalTest, ALastLineWithoutItsEndIsNotReadBack) {
    {
        CheckJournal journal(accounts_, u"box");
        Open(journal);
        journal.Read(kAccount);
        ASSERT_EQ(journal.Append({{'R', "123"}, {'C', "9"}}), "");
    }
    std::ofstream(path_, std::ios::app | std::ios::binary) << "R\t45";
    CheckJournal journal(accounts_, u"box");
    Open(journal);
    const CheckJournal::Replay replay = journal.Read(kAccount);
    EXPECT_EQ(replay.ignored, "");
    EXPECT_EQ(replay.processed, UIDs{u"123"});
    EXPECT_EQ(replay.confirmed, UIDs{u"9"});
}

TEST_F(CheckJournalTest, AnAppendThatCannotBeWrittenWholeLeavesNothingOfItself) {
    CheckJournal journal(accounts_, u"box");
    Open(journal);
    journal.Read(kAccount);
    ASSERT_EQ(journal.Append({{'R', "1"}}), "");
    const auto size = std::filesystem::file_size(path_);
    // A file size limit stands in for a full disk: the write takes what fits.
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = before;
    limited.rlim_cur = size + 4;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const std::string error = journal.Append({{'R', "1234567"}});
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, previous);
    EXPECT_NE(error, "");
    EXPECT_EQ(std::filesystem::file_size(path_), size);
    ASSERT_EQ(journal.Append({{'R', "2"}}), "");
    EXPECT_EQ(journal.Read(kAccount).processed, (UIDs{u"1", u"2"}));
    EXPECT_NE(journal.Append({{'R', std::string(vlm::host::kMaxJournalBytes, '9')}}), "")
        << "no check writes more than a journal is read back";
}

// Each case leaves something at the journal's path; the journal opened then reads nothing back, says
// why in one line, and works as a new one.
TEST_F(CheckJournalTest, WhatIsNotThisAccountsJournalIsNotReadBack) {
    const struct {
        const char* what;
        std::function<void(const std::filesystem::path&)> make;
        const char* said;
    } kCases[] = {
        {"another account's",
         [](const std::filesystem::path& path) {
             std::ofstream(path) << "A\t"
                                 << vlm::host::JournalAccount({"box", "pop3", "127.0.0.2", "110", "joe"})
                                 << "\nR\tu1\nP\tu1\t25\t\t\n";
         },
         "was written for another account"},
        {"an older version's",
         [](const std::filesystem::path& path) { std::ofstream(path) << "R\tu1\nP\tu1\t25\t\n"; },
         "names no account"},
        {"larger than a check writes",
         [](const std::filesystem::path& path) {
             std::ofstream(path) << "A\t" << kAccount << "\nR\tu1\n";
             std::filesystem::resize_file(path, vlm::host::kMaxJournalBytes + 1);
         },
         "holds more than the"},
        {"a link to a device",
         [](const std::filesystem::path& path) { std::filesystem::create_symlink("/dev/zero", path); },
         "was a symbolic link"},
        {"a FIFO", [](const std::filesystem::path& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); },
         "was not a regular file"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(path_);
        c.make(path_);
        CheckJournal journal(accounts_, u"box");
        std::string error, note;
        ASSERT_EQ(journal.Open(error, note), CheckJournal::Opened::Locked) << error;
        const CheckJournal::Replay replay = journal.Read(kAccount);
        EXPECT_NE((note + replay.ignored).find(c.said), std::string::npos) << note << replay.ignored;
        EXPECT_TRUE(replay.processed.empty());
        EXPECT_EQ(replay.pending, "");
        ASSERT_EQ(journal.Clear(), "");
        ASSERT_EQ(journal.Append({{'R', "u2"}}), "");
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(path_)));
        EXPECT_EQ(journal.Read(kAccount).processed, UIDs{u"u2"});
    }
}

TEST_F(CheckJournalTest, OneCheckOfAnAccountAtATimeAndNoJournalLeftOnceAllIsSaved) {
    {
        CheckJournal first(accounts_, u"box");
        Open(first);
        std::string error, note;
        EXPECT_EQ(CheckJournal(accounts_, u"box").Open(error, note), CheckJournal::Opened::Busy);
        EXPECT_EQ(error, "");
        CheckJournal other(accounts_, u"other");
        Open(other);
    }
    EXPECT_FALSE(std::filesystem::exists(path_));
    {
        CheckJournal journal(accounts_, u"box");
        Open(journal);
        journal.Read(kAccount);
        ASSERT_EQ(journal.Append({{'R', "u1"}}), "");
    }
    EXPECT_TRUE(std::filesystem::exists(path_)) << "what was not saved stays";
    CheckJournal removed(accounts_, u"box");
    Open(removed);
    EXPECT_EQ(removed.Discard(), "");
    EXPECT_FALSE(std::filesystem::exists(path_));
    CheckJournal again(accounts_, u"box");
    Open(again);
    EXPECT_EQ(again.Read(kAccount).processed, UIDs{}) << "nothing of the removed account's is read back";
}

// Older versions named the journal after the CRC-32 of the account's name, which two names can share.
std::string OldPath(const std::string& accounts, const char* name) {
    char crc[16];
    std::snprintf(crc, sizeof crc, "%08x", static_cast<unsigned>(KVBNameCRC32(name)));
    return accounts + "." + crc + ".check";
}

TEST_F(CheckJournalTest, NamesWhoseCrcIsOneHaveJournalsAndLocksOfTheirOwn) {
    ASSERT_EQ(KVBNameCRC32("acct-ets6w3"), KVBNameCRC32("acct-4zawow"));
    const std::string first = vlm::host::JournalAccount({"acct-ets6w3", "pop3", "127.0.0.1", "110", "joe"});
    const std::string second = vlm::host::JournalAccount({"acct-4zawow", "pop3", "127.0.0.1", "110", "ann"});
    CheckJournal a(accounts_, u"acct-ets6w3");
    CheckJournal b(accounts_, u"acct-4zawow");
    Open(a);
    Open(b);
    a.Read(first);
    b.Read(second);
    ASSERT_EQ(a.Append({{'R', "a1"}}), "");
    ASSERT_EQ(b.Append({{'R', "b1"}}), "");
    EXPECT_EQ(a.Read(first).processed, UIDs{u"a1"});
    EXPECT_EQ(b.Read(second).processed, UIDs{u"b1"});

    // Names that differ only where they are escaped, and names too long for a file name.
    const std::u16string kNames[] = {u"a b",
                                     u"a%20b",
                                     u"a.b",
                                     u"a\u00e9",
                                     u"a%E9",
                                     u"a\u0100",
                                     u"a%u0100",
                                     std::u16string(300, u'x'),
                                     std::u16string(299, u'x') + u"y"};
    std::set<std::string> paths;
    for (const std::u16string& name : kNames) {
        CheckJournal journal(accounts_, name);
        Open(journal);
        journal.Read(kAccount);
        ASSERT_EQ(journal.Append({{'R', "1"}}), "");
        journal.Clear();
        ASSERT_EQ(journal.Append({{'R', "1"}}), "");
    }
    for (const auto& entry : std::filesystem::directory_iterator(dir_))
        paths.insert(entry.path().filename().string());
    for (const std::string& path : paths)
        EXPECT_LE(path.size(), 255u) << path;
    EXPECT_EQ(paths.size(), std::size(kNames) + 2) << "one journal each, with the two above";
}

// A journal an older version left under the CRC name is moved to the new one once, when it is this
// account's or names none; another account's stays for that account, and one that an older version's
// check holds makes this account busy.
TEST_F(CheckJournalTest, AJournalUnderTheOldNameIsTakenOnceByItsOwnAccountOnly) {
    const std::string old = OldPath(accounts_, "acct-ets6w3");
    const std::string mine = vlm::host::JournalAccount({"acct-ets6w3", "pop3", "127.0.0.1", "110", "joe"});
    const std::string other = vlm::host::JournalAccount({"acct-4zawow", "pop3", "127.0.0.1", "110", "ann"});
    std::ofstream(old) << "A\t" << other << "\nR\tb1\n";
    {
        CheckJournal journal(accounts_, u"acct-ets6w3");
        Open(journal);
        const CheckJournal::Replay replay = journal.Read(mine);
        EXPECT_EQ(replay.ignored, "");
        EXPECT_EQ(replay.processed, UIDs{});
    }
    ASSERT_TRUE(std::filesystem::exists(old)) << "another account's journal stays";
    {
        CheckJournal journal(accounts_, u"acct-4zawow");
        Open(journal);
        EXPECT_EQ(journal.Read(other).processed, UIDs{u"b1"});
        EXPECT_FALSE(std::filesystem::exists(old));
    }
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir_))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"accounts.check.acct-4zawow"});

    std::ofstream(old) << "A\t" << mine << "\nR\ta1\nP\ta2\t25\t\t\n";
    const int held = open(old.c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    std::string error, note;
    EXPECT_EQ(CheckJournal(accounts_, u"acct-ets6w3").Open(error, note), CheckJournal::Opened::Busy);
    close(held);
    CheckJournal journal(accounts_, u"acct-ets6w3");
    Open(journal);
    const CheckJournal::Replay replay = journal.Read(mine);
    EXPECT_EQ(replay.processed, UIDs{u"a1"});
    EXPECT_EQ(replay.pending, "a2\t25\t\t\r\n");
    EXPECT_FALSE(std::filesystem::exists(old));
}

// A journal written for another mailbox of the account is not read back; what it held is told:
// its account's fields, how many messages it processed, and the removals it asked that no 'C' line
// confirmed.
TEST_F(CheckJournalTest, AJournalForAnotherMailboxTellsWhatItDrops) {
    const std::vector<std::string> written{"box", "pop3", "127.0.0.1", "1110", "joe\tx%"};
    std::ofstream(path_)
        << "A\t" << vlm::host::JournalAccount(written)
        << "\nR\tu1\nP\tu1\t25\t<1@x>\tab\nR\tu2\nP\tu2\t30\t\t\nC\tu1\nR\tu3\nP\tu3\t5\t\t\n"
           "P\tu3\t5\t\t\nR\tu4";
    CheckJournal journal(accounts_, u"box");
    Open(journal);
    const CheckJournal::Replay replay = journal.Read(kAccount);
    EXPECT_NE(replay.ignored.find("was written for another account"), std::string::npos);
    EXPECT_TRUE(replay.processed.empty());
    EXPECT_EQ(replay.pending, "");
    EXPECT_EQ(replay.dropped.account, written);
    EXPECT_EQ(replay.dropped.processed, 3u);
    EXPECT_EQ(replay.dropped.removals, (std::vector<std::string>{"u2", "u3"}));
}

} // namespace
