// The logger's write-behind: entries nobody can look for wait and go out together, in the order of
// their Writes, and never later than the delay, their size, an entry written at once or a flush.
#include "host/runtime/Logger.h"

#include "platform/com/Bstr.h"
#include "platform/testing/TempHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace logger_write_behind_test {

// Records the offsets of the logger's events.
class OffsetSink final : public vlm::ComClass<OffsetSink, IKVBLogEvents> {
public:
    HRESULT OnLogEvent(LONG, LONG, VARIANT data) override {
        offsets.push_back(data.vt == VT_I4 ? data.lVal : -1);
        return S_OK;
    }
    std::vector<LONG> offsets;
};

namespace {

using vlm::Bstr;
using namespace std::chrono_literals;

// Long enough that only what the test does writes the held-back entries.
constexpr auto kNever = std::chrono::hours(1);

std::string ReadText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The descriptions of the file's entries, in the file's order.
std::vector<std::string> Descriptions(const std::string& path) {
    std::vector<std::string> found;
    std::istringstream lines(ReadText(path));
    for (std::string line; std::getline(lines, line);)
        found.push_back(line.substr(line.rfind('\t') + 1));
    return found;
}

HRESULT Write(CKVBLogger* logger, const std::string& text, VARIANT* offset = nullptr) {
    return logger->Write(0, 7, Bstr(u"Test").Get(), Bstr(std::u16string(text.begin(), text.end())).Get(),
                         offset);
}

class LoggerWriteBehindTest : public ::testing::Test {
protected:
    ComPtr<CKVBLogger> NewLogger(std::chrono::milliseconds delay) { return NewLogger(delay, path); }
    ComPtr<CKVBLogger> NewLogger(std::chrono::milliseconds delay, const std::string& file) {
        ComPtr<CKVBLogger> logger;
        EXPECT_EQ(vlm::CreateObject(logger), S_OK);
        EXPECT_EQ(logger->put_Filename(Bstr(std::u16string(file.begin(), file.end())).Get()), S_OK);
        logger->SetWriteBehind(delay);
        return logger;
    }

    vlm::testing::TempHome home;
    const std::string path = home.Path() + "/logs/behind.log";
};

TEST_F(LoggerWriteBehindTest, HeldBackEntriesGoOutInTheOrderOfTheirWrites) {
    ComPtr<CKVBLogger> logger = NewLogger(kNever);
    using Lines = std::vector<std::string>;
    ASSERT_EQ(Write(logger.Get(), "a"), S_OK);
    ASSERT_EQ(Write(logger.Get(), "b"), S_OK);
    EXPECT_EQ(Descriptions(path), Lines{}) << "held back";

    VARIANT offset{};
    ASSERT_EQ(Write(logger.Get(), "c", &offset), S_OK);
    EXPECT_EQ(Descriptions(path), (Lines{"a", "b", "c"}))
        << "an entry asked for by offset goes out at once, last";
    ASSERT_EQ(offset.vt, VT_I4);
    std::optional<vlm::LogEntry> entry = vlm::ReadLogEntry(path, offset.lVal);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->description, "c");

    ASSERT_EQ(Write(logger.Get(), "d"), S_OK);
    EXPECT_EQ(logger->Flush(), S_OK);
    ASSERT_EQ(Write(logger.Get(), "e"), S_OK);
    EXPECT_EQ(logger->Close(), S_OK);
    EXPECT_EQ(Descriptions(path), (Lines{"a", "b", "c", "d", "e"})) << "Flush and Close write them";

    ASSERT_EQ(Write(logger.Get(), "f"), S_OK) << "a Write after Close opens the file again";
    const std::string other = home.Path() + "/logs/other.log";
    ASSERT_EQ(logger->put_Filename(Bstr(std::u16string(other.begin(), other.end())).Get()), S_OK);
    ASSERT_EQ(Write(logger.Get(), "g"), S_OK);
    logger.Reset();
    EXPECT_EQ(Descriptions(path), (Lines{"a", "b", "c", "d", "e", "f"})) << "held back under the old name";
    EXPECT_EQ(Descriptions(other), Lines{"g"}) << "the release writes them";
}

TEST_F(LoggerWriteBehindTest, AnAdvisedSinkHasEveryEntryWrittenAtOnce) {
    ComPtr<CKVBLogger> logger = NewLogger(kNever);
    ASSERT_EQ(Write(logger.Get(), "before"), S_OK);
    ComPtr<OffsetSink> sink;
    ASSERT_EQ(vlm::CreateObject(sink), S_OK);
    ComPtr<IConnectionPoint> point;
    ASSERT_EQ(logger->FindConnectionPoint(IKVBLogEvents::iid, point.ReleaseAndGetAddressOf()), S_OK);
    DWORD cookie = 0;
    ASSERT_EQ(point->Advise(static_cast<IKVBLogEvents*>(sink.Get()), &cookie), S_OK);

    ASSERT_EQ(Write(logger.Get(), "watched"), S_OK);
    ASSERT_EQ(sink->offsets.size(), 1u);
    std::optional<vlm::LogEntry> entry = vlm::ReadLogEntry(path, sink->offsets[0]);
    ASSERT_TRUE(entry) << "the event's offset leads to the entry as it fires";
    EXPECT_EQ(entry->description, "watched");
    EXPECT_EQ(Descriptions(path), (std::vector<std::string>{"before", "watched"}));
    point->Unadvise(cookie);
}

TEST_F(LoggerWriteBehindTest, HeldBackEntriesGoOutAfterTheDelayOrAtTheirSize) {
    {
        ComPtr<CKVBLogger> logger = NewLogger(kNever);
        ASSERT_EQ(Write(logger.Get(), "soon"), S_OK);
        logger->SetWriteBehind(20ms);
        // Polled, so that a loaded machine only makes the test slower.
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (Descriptions(path).empty() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(5ms);
        EXPECT_EQ(Descriptions(path), std::vector<std::string>{"soon"}) << "the new delay counts at once";
        ASSERT_EQ(Write(logger.Get(), "again"), S_OK) << "the thread goes on after it wrote";
        while (Descriptions(path).size() < 2 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(5ms);
        EXPECT_EQ(Descriptions(path), (std::vector<std::string>{"soon", "again"}));
        ASSERT_EQ(Write(logger.Get(), "flushed"), S_OK);
        ASSERT_EQ(logger->Flush(), S_OK);
        ASSERT_EQ(Write(logger.Get(), "after a flush"), S_OK) << "while the thread waits out the delay";
        while (Descriptions(path).size() < 4 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(5ms);
        EXPECT_EQ(Descriptions(path),
                  (std::vector<std::string>{"soon", "again", "flushed", "after a flush"}));
    }
    const std::string sized = home.Path() + "/logs/sized.log";
    ComPtr<CKVBLogger> logger = NewLogger(kNever, sized);
    const std::string text(1000, 'x');
    std::size_t entries = 0;
    while (Descriptions(sized).empty() && entries < 1000) {
        ASSERT_EQ(Write(logger.Get(), text), S_OK);
        ++entries;
    }
    ASSERT_EQ(Descriptions(sized).size(), entries) << "the entry that reached the size wrote them all";
    const std::size_t written = ReadText(sized).size();
    EXPECT_GE(written, kLogWriteBehindBytes);
    EXPECT_LT(written - written / entries, kLogWriteBehindBytes) << "and not one entry later";
}

// The failure to write held-back entries is the result of the call that wrote them or, when that call
// reports nothing of them (a new file name, the write-behind thread), of the next Write, which then
// writes nothing.
TEST_F(LoggerWriteBehindTest, AHeldBackEntryThatCannotBeWrittenFailsTheNextCall) {
    const std::string other = home.Path() + "/logs/other.log";
    const pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        // The child's own logger, so that its write-behind thread is the child's.
        ComPtr<CKVBLogger> logger = NewLogger(kNever);
        bool ok = Write(logger.Get(), "first") == S_OK && logger->Flush() == S_OK;
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        ok = ok && getrlimit(RLIMIT_FSIZE, &limit) == 0;
        const rlim_t unlimited = limit.rlim_cur;
        limit.rlim_cur = static_cast<rlim_t>(ReadText(path).size());
        ok = ok && setrlimit(RLIMIT_FSIZE, &limit) == 0;
        ok = ok && Write(logger.Get(), "lost to Flush") == S_OK && FAILED(logger->Flush());
        ok = ok && Write(logger.Get(), "lost to the new name") == S_OK &&
             logger->put_Filename(Bstr(std::u16string(other.begin(), other.end())).Get()) == S_OK;
        limit.rlim_cur = unlimited;
        ok = ok && setrlimit(RLIMIT_FSIZE, &limit) == 0;
        VARIANT offset{};
        ok = ok && FAILED(Write(logger.Get(), "refused", &offset)) && offset.vt == VT_EMPTY;
        ok = ok && Write(logger.Get(), "last", &offset) == S_OK && offset.vt == VT_I4;
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    waitpid(writer, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(Descriptions(path), std::vector<std::string>{"first"});
    EXPECT_EQ(Descriptions(other), std::vector<std::string>{"last"});
}

// One line of the file, parsed where it starts.
struct FileLine {
    LONG offset;
    std::optional<vlm::LogEntry> entry;
};

std::vector<FileLine> FileLines(const std::string& path) {
    std::vector<FileLine> found;
    const std::string text = ReadText(path);
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\n', start);
        found.push_back({static_cast<LONG>(start), vlm::ReadLogEntry(path, static_cast<LONG>(start))});
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return found;
}

// Threads writing at once, some entries held back and some asked for by offset, while the queue is
// taken by the write-behind thread, by the entry that reaches the size and by entries written at once:
// every line whole, each thread's lines in the order of its Writes, the file's times never going back,
// every offset leading to its own entry, and what is still queued written by the release.
TEST_F(LoggerWriteBehindTest, ConcurrentWritersKeepEveryLineWholeAndInTimeOrder) {
    constexpr int kThreads = 8, kWrites = 400;
    const struct {
        const char* name;
        std::chrono::milliseconds delay;
    } modes[] = {{"each at once", 0ms}, {"written behind soon", 1ms}, {"written behind by others", kNever}};
    for (const auto& mode : modes) {
        SCOPED_TRACE(mode.name);
        const std::string file = home.Path() + "/logs/" + mode.name + ".log";
        ComPtr<CKVBLogger> logger = NewLogger(mode.delay, file);
        struct Asked {
            LONG offset;
            std::string text;
        };
        std::vector<std::vector<Asked>> asked(kThreads);
        std::vector<int> failed(kThreads, 0);
        std::vector<std::thread> writers;
        for (int t = 0; t < kThreads; ++t)
            writers.emplace_back([&, t] {
                for (int i = 0; i < kWrites; ++i) {
                    // Texts of many sizes, some escaped, so that the size is reached now and then.
                    const std::string text =
                        std::to_string(t) + " " + std::to_string(i) + "\t" + std::string(i * 37 % 700, 'x');
                    VARIANT offset{};
                    const bool ask = i % 7 == 3;
                    if (Write(logger.Get(), text, ask ? &offset : nullptr) != S_OK)
                        ++failed[t];
                    else if (ask)
                        asked[t].push_back({offset.vt == VT_I4 ? offset.lVal : -1, text});
                }
            });
        for (std::thread& writer : writers)
            writer.join();
        logger.Reset();

        EXPECT_EQ(std::count(failed.begin(), failed.end(), 0), kThreads);
        const std::vector<FileLine> lines = FileLines(file);
        EXPECT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kWrites));
        std::vector<int> next(kThreads, 0);
        std::string lastTime;
        int broken = 0, outOfOrder = 0, timeBack = 0;
        for (const FileLine& line : lines) {
            int t = -1, i = -1;
            if (!line.entry || std::sscanf(line.entry->description.c_str(), "%d %d", &t, &i) != 2 || t < 0 ||
                t >= kThreads) {
                ++broken;
                continue;
            }
            outOfOrder += i != next[t]++;
            timeBack += line.entry->time < lastTime;
            lastTime = line.entry->time;
        }
        EXPECT_EQ(broken, 0);
        EXPECT_EQ(outOfOrder, 0) << "a thread's lines out of the order of its Writes, or missing";
        EXPECT_EQ(timeBack, 0) << "a line stamped earlier than the one before it";
        int wrongOffsets = 0;
        for (const std::vector<Asked>& mine : asked)
            for (const Asked& one : mine) {
                const std::optional<vlm::LogEntry> entry = vlm::ReadLogEntry(file, one.offset);
                wrongOffsets += !entry || entry->description != one.text;
            }
        EXPECT_EQ(wrongOffsets, 0);
    }
}

// Flushes and closes from another thread while writers queue: each entry is written once, and the
// release writes the ones queued after the last of them.
TEST_F(LoggerWriteBehindTest, FlushesWhileOthersQueueLoseAndRepeatNothing) {
    constexpr int kThreads = 4, kWrites = 2000;
    ComPtr<CKVBLogger> logger = NewLogger(kNever);
    std::atomic<int> running{kThreads};
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t)
        writers.emplace_back([&, t] {
            for (int i = 0; i < kWrites; ++i)
                EXPECT_EQ(Write(logger.Get(), std::to_string(t) + " " + std::to_string(i)), S_OK);
            --running;
        });
    for (int round = 0; running > 0; ++round)
        EXPECT_EQ(round % 5 == 4 ? logger->Close() : logger->Flush(), S_OK);
    for (std::thread& writer : writers)
        writer.join();
    ASSERT_EQ(Write(logger.Get(), "queued last"), S_OK);
    logger.Reset();

    std::vector<std::string> found = Descriptions(path);
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found.back(), "queued last");
    found.pop_back();
    std::vector<std::string> expected;
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kWrites; ++i)
            expected.push_back(std::to_string(t) + " " + std::to_string(i));
    std::sort(found.begin(), found.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected);
}

// Threads that each queue an entry and flush, over and over, so that most Flushes find their entries
// taken by another thread's write: a Flush that succeeds finds its thread's entry in the file as it
// returns. In a child whose file may not grow past a limit, the writes that reach it fail, and no
// Flush whose entry they lost succeeds, and the file keeps whole lines only.
TEST_F(LoggerWriteBehindTest, EachFlushFindsTheEntriesQueuedBeforeItOrFails) {
    constexpr int kThreads = 8, kRounds = 150;
    struct Outcome {
        int flushed = 0, failed = 0, missing = 0;
    };
    const auto run = [&](const std::string& file, const std::function<void()>& beforeThreads) {
        std::vector<Outcome> outcomes(kThreads);
        ComPtr<CKVBLogger> logger = NewLogger(kNever, file);
        EXPECT_EQ(Write(logger.Get(), "first"), S_OK);
        EXPECT_EQ(logger->Flush(), S_OK);
        beforeThreads();
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                for (int i = 0; i < kRounds; ++i) {
                    const std::string text = std::to_string(t) + " " + std::to_string(i);
                    if (FAILED(Write(logger.Get(), text)))
                        continue; // an earlier failure reported; this entry was not queued
                    if (FAILED(logger->Flush())) {
                        ++outcomes[t].failed;
                        continue;
                    }
                    ++outcomes[t].flushed;
                    outcomes[t].missing += ReadText(file).find("\t" + text + "\n") == std::string::npos;
                }
            });
        for (std::thread& thread : threads)
            thread.join();
        return outcomes;
    };

    for (const Outcome& outcome : run(path, [] {})) {
        EXPECT_EQ(outcome.flushed, kRounds);
        EXPECT_EQ(outcome.missing, 0);
    }

    const std::string limited = home.Path() + "/logs/limited.log";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const auto limit = [&] {
            // Room for a fraction of the entries, reached half-way through an entry.
            const rlimit size{static_cast<rlim_t>(ReadText(limited).size() + kThreads * kRounds * 3 + 5),
                              RLIM_INFINITY};
            if (setrlimit(RLIMIT_FSIZE, &size) != 0)
                _exit(2);
        };
        int flushed = 0, failed = 0, missing = 0;
        for (const Outcome& outcome : run(limited, limit)) {
            flushed += outcome.flushed;
            failed += outcome.failed;
            missing += outcome.missing;
        }
        _exit(missing != 0 ? 3 : flushed == 0 || failed == 0 ? 4 : 0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 3) << "a Flush succeeded without its entry in the file";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the limit let every entry through, or none";
    for (const FileLine& line : FileLines(limited))
        EXPECT_TRUE(line.entry) << "a line cut at the limit stayed, at " << line.offset;
}

} // namespace
} // namespace logger_write_behind_test
