// CheckJournal: what a check did since its last save reads back whole lines only, and only into the
// account it was written for; the journal is the account's lock, and whatever else stands at its path
// (a link to a device, a FIFO, a file larger than any check writes) is neither followed, waited on nor
// read whole, but replaced.
#include "host/check/CheckJournal.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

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
    EXPECT_EQ(vlm::host::RemoveCheckJournal(accounts_, u"box"), "");
    EXPECT_FALSE(std::filesystem::exists(path_));
    EXPECT_EQ(vlm::host::RemoveCheckJournal(accounts_, u"box"), "");
}

} // namespace
