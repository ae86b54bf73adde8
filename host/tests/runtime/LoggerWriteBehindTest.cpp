// The logger's write-behind: entries nobody can look for wait and go out together, in the order of
// their Writes, and never later than the delay, their size, an entry written at once or a flush.
#include "host/runtime/Logger.h"

#include "platform/com/Bstr.h"
#include "platform/testing/TempHome.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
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

} // namespace
} // namespace logger_write_behind_test
