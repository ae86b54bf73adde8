// The host's logger shared with other writers: processes that rotate, a writer killed holding the
// lock, a log or control changed by hand.
#include "framework/text/BstrText.h"
#include "host/runtime/LogControl.h"
#include "host/runtime/Logger.h"

#include "platform/com/Bstr.h"
#include "platform/testing/TempHome.h"
#include "platform/win32/CodePage.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <vector>

namespace logger_sharing_test {
namespace {

using vlm::Bstr;

// A file that cannot be opened gives an empty text, the same as an empty file.
std::string ReadText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// A missing file counts as 0 bytes, which is the offset expected of the first entry in a file
// about to be made.
LONG SizeOf(const std::string& path) {
    std::error_code missing;
    const auto size = std::filesystem::file_size(path, missing);
    return missing ? 0 : static_cast<LONG>(size);
}

ComPtr<CKVBLogger> NewLogger(const std::string& path) {
    ComPtr<CKVBLogger> logger;
    EXPECT_EQ(vlm::CreateObject(logger), S_OK);
    EXPECT_EQ(logger->put_Filename(KVBBstrText(path).Get()), S_OK);
    return logger;
}

// Writes one entry; its offset, or -1 when the write failed or gave none.
LONG Write(CKVBLogger* logger, const std::string& text) {
    // Starts as empty so that a Write which succeeds without setting an offset is told apart and
    // gives -1.
    VARIANT offset;
    offset.vt = VT_EMPTY;
    if (FAILED(logger->Write(0, static_cast<LONG>(getpid()), Bstr(u"Test").Get(), KVBBstrText(text).Get(),
                             &offset)))
        return -1;
    return offset.vt == VT_I4 ? offset.lVal : -1;
}

class LoggerSharingTest : public ::testing::Test {
protected:
    // Writes text with logger and checks that it went to the end of the file at path, where it is
    // found again.
    void WriteAtEnd(CKVBLogger* logger, const std::string& path, const std::string& text) {
        SCOPED_TRACE(text);
        // The size has to be taken before the write. The comparison holds while no other writer is
        // active, no rotation falls in between and the last line is complete.
        const LONG end = SizeOf(path);
        const LONG offset = Write(logger, text);
        EXPECT_EQ(offset, end);
        const auto entry = vlm::ReadLogEntry(path, offset);
        // This leaves only the helper when it fails; the calling test goes on with its next step.
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->description, text);
    }

    vlm::testing::TempHome home;
};

TEST_F(LoggerSharingTest, TwoProcessesWritingWhileTheyRotateKeepEveryLineWholeAndEveryOffsetRight) {
    const std::string path = home.Path() + "/logs/shared.log";
    // The kept files have room for every entry: 61 files of 4000 bytes hold 244000 bytes, about
    // 400 for each of the 600 short entries. Nothing is dropped for age, so a missing entry means
    // a lost one.
    constexpr int kWriters = 2, kWrites = 300, kKept = 60;
    constexpr std::uint64_t kRotate = 4000;
    std::vector<pid_t> writers;
    for (int w = 0; w < kWriters; ++w) {
        const pid_t child = fork();
        if (child == 0) {
            // Each child makes its logger after the fork, so the two processes share nothing but
            // the files.
            ComPtr<CKVBLogger> logger = NewLogger(path);
            logger->SetRotation(kRotate, kKept);
            std::ofstream offsets(home.Path() + "/offsets-" + std::to_string(w));
            for (int i = 0; i < kWrites; ++i)
                offsets << Write(logger.Get(), "writer " + std::to_string(w) + " entry " + std::to_string(i))
                        << '\n';
            // _exit flushes no C++ stream, so the offsets are closed first; the stream's state
            // then tells whether they were all written.
            offsets.close();
            _exit(offsets ? 0 : 1);
        }
        writers.push_back(child);
    }
    for (pid_t writer : writers) {
        // -1 does not read as a normal exit, so a waitpid that fails also fails the assertion.
        int status = -1;
        waitpid(writer, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    // Where each entry is: its file and the offset of its line there.
    std::map<std::string, std::pair<std::string, LONG>> found;
    int files = 0;
    for (int n = 0; n <= kKept; ++n) {
        const std::string name = n ? path + "." + std::to_string(n) : path;
        if (!std::filesystem::exists(name))
            continue;
        ++files;
        EXPECT_LE(std::filesystem::file_size(name), kRotate) << name;
        const std::string text = ReadText(name);
        // Walks from line start to line start. An entry has to be readable at each one, so two
        // lines run together or a torn one would stop the test here.
        for (std::size_t start = 0; start < text.size();) {
            const std::size_t end = text.find('\n', start);
            const auto entry = vlm::ReadLogEntry(name, static_cast<LONG>(start));
            ASSERT_TRUE(entry && end != std::string::npos)
                << name << " at " << start << " holds no whole entry";
            // emplace refuses a description already there, which shows an entry written twice.
            EXPECT_TRUE(found.emplace(entry->description, std::pair(name, static_cast<LONG>(start))).second);
            start = end + 1;
        }
    }
    EXPECT_GE(files, 4);
    ASSERT_EQ(found.size(), static_cast<std::size_t>(kWriters * kWrites)) << "no entry lost";
    int wrong = 0;
    for (int w = 0; w < kWriters; ++w) {
        std::ifstream offsets(home.Path() + "/offsets-" + std::to_string(w));
        LONG offset = -1;
        // Only the offset is compared. A later rotation may rename the file an entry is in, but
        // the line keeps its place inside it. A failed write recorded as -1 matches no line and
        // counts as wrong.
        for (int i = 0; i < kWrites && offsets >> offset; ++i)
            if (found["writer " + std::to_string(w) + " entry " + std::to_string(i)].second != offset)
                ++wrong;
    }
    EXPECT_EQ(wrong, 0) << "offsets that do not name their entry's line";
}

// The lock is taken by a child that dies with it, and the parent's logger, opened before the
// death, must then write without waiting forever or joining its entry to a torn line. A new logger
// and the survivor take turns afterwards to show that the lock still passes between them.
TEST_F(LoggerSharingTest, AWriterKilledHoldingTheLockLeavesTheLogUsable) {
    struct Case {
        const char* name;
        const char* leftBehind; // what the killed writer had written of its line
    };
    const Case cases[] = {
        {"before it wrote", ""},
        {"after its whole line", "a whole line\n"},
        {"inside its line", "half a li"},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = home.Path() + "/logs/killed-" + std::to_string(++number) + ".log";
        ComPtr<CKVBLogger> survivor = NewLogger(path);
        // The name is not looked at again: only the dead holder may lead the survivor to the file.
        survivor->SetRecheckInterval(std::chrono::hours(1));
        ASSERT_EQ(Write(survivor.Get(), "first"), 0);

        const pid_t writer = fork();
        if (writer == 0) {
            vlm::LogControl control;
            const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
            const std::string bytes = c.leftBehind;
            // The lock must be held before any byte is added. A step that fails ends the child
            // with an ordinary exit, which the parent's check for SIGKILL reports.
            if (!control.Open(path) || control.Lock() != vlm::LogControl::Locked::kClean || fd < 0 ||
                ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
                _exit(1);
            // SIGKILL cannot be caught, so no destructor runs and nothing in the child releases
            // the lock.
            raise(SIGKILL);
        }
        int status = 0;
        waitpid(writer, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

        const std::string left = ReadText(path);
        // After "half a li" the survivor has to end the torn line first, so its entry starts one
        // byte past the size. In the other two cases the file already ends with a line break and
        // the entry starts at the size itself.
        const LONG expected = static_cast<LONG>(left.size()) + (left.back() == '\n' ? 0 : 1);
        const LONG offset = Write(survivor.Get(), "after the death");
        EXPECT_EQ(offset, expected);
        const auto entry = vlm::ReadLogEntry(path, offset);
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->description, "after the death");

        ComPtr<CKVBLogger> another = NewLogger(path);
        WriteAtEnd(another.Get(), path, "the lock works on");
        WriteAtEnd(survivor.Get(), path, "and on");
    }
}

// The order of the last two writes matters: the logger that looks before each write goes first and
// finds the change, and the one that looks once an hour has to follow it. Offsets are expected at
// the new end: 0 for a file renamed, removed or cut, and 8 bytes further after "by hand" is
// appended.
TEST_F(LoggerSharingTest, FollowsALogChangedByHand) {
    struct Case {
        const char* name;
        std::function<void(const std::string& path)> change;
    };
    const Case cases[] = {
        {"renamed away", [](const std::string& path) { std::filesystem::rename(path, path + ".old"); }},
        {"removed", [](const std::string& path) { std::filesystem::remove(path); }},
        {"cut", [](const std::string& path) { std::filesystem::resize_file(path, 0); }},
        {"appended to", [](const std::string& path) { std::ofstream(path, std::ios::app) << "by hand\n"; }},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = home.Path() + "/logs/changed-" + std::to_string(++number) + ".log";
        ComPtr<CKVBLogger> looking = NewLogger(path);
        looking->SetRecheckInterval(std::chrono::milliseconds(0));
        // Learns of the change from the one that looks.
        ComPtr<CKVBLogger> other = NewLogger(path);
        other->SetRecheckInterval(std::chrono::hours(1));
        WriteAtEnd(looking.Get(), path, "one");
        WriteAtEnd(other.Get(), path, "two");
        c.change(path);
        WriteAtEnd(looking.Get(), path, "three");
        WriteAtEnd(other.Get(), path, "four");
    }
}

// After the change a second logger writes first and has to make a usable control; the first one
// must then agree with it on the end of the log, and the second again after that.
TEST_F(LoggerSharingTest, MakesAControlAnewThatIsGoneOrNotOne) {
    struct Case {
        const char* name;
        bool keptOpen; // by the first writer while the control is changed
        std::function<void(const std::string& control)> change;
    };
    const Case cases[] = {
        {"removed while mapped", true, [](const std::string& control) { std::filesystem::remove(control); }},
        {"cut to nothing", false,
         [](const std::string& control) { std::filesystem::resize_file(control, 0); }},
        {"of another layout", false,
         [](const std::string& control) {
             // The size is read first because opening the stream empties the file. Filling it to
             // the same length leaves the content as the only sign that it is no control.
             const auto size = std::filesystem::file_size(control);
             std::ofstream(control, std::ios::binary) << std::string(size, 'x');
         }},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = home.Path() + "/logs/control-" + std::to_string(++number) + ".log";
        const std::string control = path + ".lock";
        ComPtr<CKVBLogger> first = NewLogger(path);
        first->SetRecheckInterval(std::chrono::milliseconds(0));
        WriteAtEnd(first.Get(), path, "one");
        // Taken from a good control, to show at the end that the one made anew has its full size.
        const auto controlSize = std::filesystem::file_size(control);
        // Where the control is cut or overwritten, the first logger lets go of it beforehand and
        // opens it again with its next write.
        if (!c.keptOpen) {
            ASSERT_EQ(first->Close(), S_OK);
        }
        c.change(control);
        ComPtr<CKVBLogger> second = NewLogger(path);
        WriteAtEnd(second.Get(), path, "two");
        WriteAtEnd(first.Get(), path, "three");
        WriteAtEnd(second.Get(), path, "four");
        EXPECT_EQ(std::filesystem::file_size(control), controlSize);
    }
}

// A line cut off by a full file is taken back from where its own bytes began, also when the writers'
// shared size lags behind lines added by hand.
TEST_F(LoggerSharingTest, ALineThatFailsHalfWayTakesOnlyItsOwnBytesBack) {
    const std::string path = home.Path() + "/logs/full.log";
    ComPtr<CKVBLogger> logger = NewLogger(path);
    // Keeps the logger from looking at the file again during the test, so the 8 bytes added by
    // hand stay unknown to the shared size.
    logger->SetRecheckInterval(std::chrono::hours(1));
    WriteAtEnd(logger.Get(), path, "one");
    std::ofstream(path, std::ios::app) << "by hand\n";
    const std::string before = ReadText(path);
    const pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        // The file may grow by a few bytes only: the entry's write stops inside its line.
        std::signal(SIGXFSZ, SIG_IGN);
        // Set in the child so that the parent's own writes stay unlimited. Ten more bytes fit,
        // while the entry has over a hundred.
        const rlimit limit{static_cast<rlim_t>(before.size() + 10), static_cast<rlim_t>(before.size() + 10)};
        const bool failed =
            setrlimit(RLIMIT_FSIZE, &limit) == 0 && Write(logger.Get(), std::string(100, 'x')) == -1;
        _exit(failed ? 0 : 1);
    }
    int status = 0;
    waitpid(writer, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Cutting back to the shared size would also take away the line added by hand, which this
    // comparison would show.
    EXPECT_EQ(ReadText(path), before);
}

} // namespace
} // namespace logger_sharing_test
