// CheckJournal: what a check did since its last save reads back whole lines only, so a write cut short
// never leaves a UID cut short to be taken for a message processed.
#include "host/check/CheckJournal.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

using vlm::host::CheckJournal;
using UIDs = std::vector<std::u16string>;

class CheckJournalTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/vlm-journal-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        accounts_ = (dir_ / "accounts").string();
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // The journal's file, found beside the accounts file.
    std::filesystem::path JournalFile() const {
        for (const auto& entry : std::filesystem::directory_iterator(dir_))
            if (entry.path().extension() == ".check")
                return entry.path();
        return {};
    }

    std::filesystem::path dir_;
    std::string accounts_;
};

TEST_F(CheckJournalTest, ALastLineWithoutItsEndIsNotReadBack) {
    {
        CheckJournal journal(accounts_, u"box");
        ASSERT_EQ(journal.Append({{'R', "123"}, {'C', "9"}}), "");
    }
    std::ofstream(JournalFile(), std::ios::app | std::ios::binary) << "R\t45";
    const CheckJournal::Replay replay = CheckJournal(accounts_, u"box").Read();
    EXPECT_EQ(replay.processed, UIDs{u"123"});
    EXPECT_EQ(replay.confirmed, UIDs{u"9"});
}

TEST_F(CheckJournalTest, AnAppendThatCannotBeWrittenWholeLeavesNothingOfItself) {
    CheckJournal journal(accounts_, u"box");
    ASSERT_EQ(journal.Append({{'R', "1"}}), "");
    const auto size = std::filesystem::file_size(JournalFile());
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
    EXPECT_EQ(std::filesystem::file_size(JournalFile()), size);
    ASSERT_EQ(journal.Append({{'R', "2"}}), "");
    EXPECT_EQ(journal.Read().processed, (UIDs{u"1", u"2"}));
}

} // namespace
