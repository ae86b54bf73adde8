// The host's logger: one line per entry, offsets that lead back to the entry, events, many writers.
#include "host/runtime/Logger.h"

#include "platform/com/Bstr.h"
#include "platform/testing/TempHome.h"
#include "platform/win32/CodePage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

namespace logger_test {

// Records the logger's events.
class LoggerTestSink final : public vlm::ComClass<LoggerTestSink, IKVBLogEvents> {
public:
    struct Event {
        LONG pid, value;
        VARTYPE vt;
        LONG offset;
    };
    HRESULT OnLogEvent(LONG processId, LONG value, VARIANT data) override {
        events.push_back({processId, value, data.vt, data.vt == VT_I4 ? data.lVal : -1});
        return S_OK;
    }
    std::vector<Event> events;
};

namespace {

using vlm::Bstr;

std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

ComPtr<CKVBLogger> NewLogger() {
    ComPtr<CKVBLogger> logger;
    EXPECT_EQ(vlm::CreateObject(logger), S_OK);
    return logger;
}

std::string Filename(CKVBLogger* logger) {
    Bstr name;
    EXPECT_EQ(logger->get_Filename(name.ReleaseAndGetAddressOf()), S_OK);
    return std::string(name.View().begin(), name.View().end());
}

void SetFilename(CKVBLogger* logger, const std::string& path) {
    ASSERT_EQ(logger->put_Filename(Bstr(std::u16string(path.begin(), path.end())).Get()), S_OK);
}

// Writes one entry and answers its offset (-1 when Write gave none).
LONG Write(CKVBLogger* logger, LONG type, LONG pid, BSTR source, BSTR description) {
    VARIANT offset;
    offset.vt = VT_ERROR;
    EXPECT_EQ(logger->Write(type, pid, source, description, &offset), S_OK);
    EXPECT_EQ(offset.vt, VT_I4);
    return offset.vt == VT_I4 ? offset.lVal : -1;
}

class LoggerTest : public ::testing::Test {
protected:
    vlm::testing::TempHome home;
};

TEST_F(LoggerTest, LogsUnderTheHomeFolderUntilToldOtherwise) {
    ComPtr<CKVBLogger> logger = NewLogger();
    std::string expected = home.Path() + "/logs/velmora.log";
    EXPECT_EQ(Filename(logger.Get()), expected);
    EXPECT_FALSE(std::filesystem::exists(home.Path() + "/logs"));
    ASSERT_EQ(logger->Open(), S_OK);
    EXPECT_EQ(logger->Open(), S_OK) << "opening twice";
    EXPECT_TRUE(std::filesystem::is_regular_file(expected));

    EXPECT_EQ(logger->put_Filename(nullptr), E_INVALIDARG);
    EXPECT_EQ(logger->put_Filename(Bstr(u"").Get()), E_INVALIDARG);
    EXPECT_EQ(Filename(logger.Get()), expected);
}

TEST_F(LoggerTest, EachWriteIsOneLineFoundAgainAtItsOffset) {
    ComPtr<CKVBLogger> logger = NewLogger();
    struct Case {
        const char* name;
        LONG type, pid;
        const char16_t* source; // null: no BSTR
        const char16_t* description;
        const char* sourceBytes;
        const char* descriptionBytes;
    };
    const Case cases[] = {
        {"a debugger line", 4, 4711, u"Debugger:0002:0000", u"-----[Rule] Filtering start-----",
         "Debugger:0002:0000", "-----[Rule] Filtering start-----"},
        {"a bare start mark", -1, 4711, nullptr, nullptr, "", ""},
        {"several lines, tabs and backslashes", 0, 1, u"a\tb", u"Title: one\n       two\r\n\\n\t", "a\tb",
         "Title: one\n       two\r\n\\n\t"},
        {"non-Latin text and bytes that are no UTF-8", 2, -5, u"Пример", u"\u65e5\u672c \xDCFF\xDC80",
         "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xBC\xD0\xB5\xD1\x80", "\xE6\x97\xA5\xE6\x9C\xAC \xFF\x80"},
        {"empty texts", 5, 0, u"", u"", "", ""},
    };
    std::string path = Filename(logger.Get());
    std::vector<LONG> offsets;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bstr source = c.source ? Bstr(c.source) : Bstr(),
             description = c.description ? Bstr(c.description) : Bstr();
        LONG offset = Write(logger.Get(), c.type, c.pid, source.Get(), description.Get());
        std::string text = ReadFile(path);
        offsets.push_back(offset);
        auto entry = vlm::ReadLogEntry(path, offset);
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->type, c.type);
        EXPECT_EQ(entry->pid, c.pid);
        EXPECT_EQ(entry->source, c.sourceBytes);
        EXPECT_EQ(entry->description, c.descriptionBytes);
        EXPECT_EQ(entry->time.size(), std::string("2024-05-01 12:34:56.789").size());
        EXPECT_EQ(text.find('\n', offset), text.size() - 1) << "the entry is the file's last line";
    }
    EXPECT_EQ(offsets.front(), 0);
    std::string text = ReadFile(path);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), std::size(cases));
    for (std::size_t i = 1; i < offsets.size(); ++i)
        EXPECT_EQ(text[offsets[i] - 1], '\n');
}

TEST_F(LoggerTest, WriteTextWritesTheLineWriteWritesForTheSameTextsAsBstrs) {
    ComPtr<CKVBLogger> logger = NewLogger();
    std::vector<std::string> texts = {
        "",
        "<<< +OK 120 octets\r\n",
        "tab\tback\\slash\r\nnext line",
        std::string("a NUL \0 inside", 15),
        "\xD0\x9F\xD1\x80 valid, then not: \xFF \x80 \xC0\xAF \xED\xA0\x80 \xF4\x90\x80\x80 \xE6\x97",
    };
    // Bytes of every kind, the cut sequences and stray continuation bytes among them.
    std::mt19937 random(2045);
    for (int i = 0; i < 200; ++i) {
        std::string bytes(random() % 40, '\0');
        for (char& c : bytes)
            c = static_cast<char>(random() % 256);
        texts.push_back(bytes);
    }
    const std::string path = Filename(logger.Get());
    for (const std::string& text : texts) {
        const Bstr wide(vlm::Utf8ToUtf16Preserving(text));
        ASSERT_EQ(logger->Write(2, 7, Bstr(u"POP3 Broker").Get(), wide.Get(), nullptr), S_OK);
        ASSERT_EQ(logger->WriteText(2, 7, "POP3 Broker", text), S_OK);
    }
    // Each pair of lines is the same after its time.
    std::istringstream lines(ReadFile(path));
    std::size_t pairs = 0;
    for (std::string written, writtenAsText;
         std::getline(lines, written) && std::getline(lines, writtenAsText); ++pairs)
        EXPECT_EQ(written.substr(written.find('\t')), writtenAsText.substr(writtenAsText.find('\t')))
            << "text " << pairs;
    EXPECT_EQ(pairs, texts.size());
}

TEST_F(LoggerTest, ReadsNothingWhereNoEntryStarts) {
    ComPtr<CKVBLogger> logger = NewLogger();
    std::string path = Filename(logger.Get());
    LONG first = Write(logger.Get(), 0, 1, Bstr(u"source").Get(), Bstr(u"text").Get());
    LONG second = Write(logger.Get(), 0, 1, Bstr(u"source").Get(), Bstr(u"more").Get());
    auto foreign = static_cast<LONG>(std::filesystem::file_size(path));
    std::ofstream(path, std::ios::app) << "a line that is no entry\n";
    LONG size = static_cast<LONG>(std::filesystem::file_size(path));
    struct Case {
        const char* name;
        std::string path;
        LONG offset;
        bool found;
    };
    const Case cases[] = {
        {"the first entry", path, first, true},
        {"the second entry", path, second, true},
        {"inside a line", path, first + 3, false},
        {"a line of something else", path, foreign, false},
        {"the end of the file", path, size, false},
        {"beyond it", path, size + 100, false},
        {"a negative offset", path, -1, false},
        {"a file that does not exist", home.Path() + "/missing.log", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(vlm::ReadLogEntry(c.path, c.offset).has_value(), c.found);
    }
}

TEST_F(LoggerTest, AppendsToWhatTheFileHoldsAndFollowsANewName) {
    std::string first = home.Path() + "/first.log", second = home.Path() + "/more/second.log";
    ComPtr<CKVBLogger> logger = NewLogger();
    SetFilename(logger.Get(), first);
    Write(logger.Get(), 0, 1, Bstr(u"s").Get(), Bstr(u"one").Get());
    std::string firstText = ReadFile(first);

    ComPtr<CKVBLogger> again = NewLogger();
    SetFilename(again.Get(), first);
    EXPECT_EQ(Write(again.Get(), 0, 1, Bstr(u"s").Get(), Bstr(u"two").Get()),
              static_cast<LONG>(firstText.size()));

    SetFilename(logger.Get(), second);
    EXPECT_EQ(Filename(logger.Get()), second);
    EXPECT_EQ(Write(logger.Get(), 0, 1, Bstr(u"s").Get(), Bstr(u"three").Get()), 0)
        << "a new file, folder made";
    EXPECT_EQ(vlm::ReadLogEntry(second, 0)->description, "three");
    EXPECT_EQ(vlm::ReadLogEntry(first, static_cast<LONG>(firstText.size()))->description, "two");

    ASSERT_EQ(logger->Close(), S_OK);
    EXPECT_GT(Write(logger.Get(), 0, 1, Bstr(u"s").Get(), Bstr(u"after close").Get()), 0)
        << "reopened by Write";
}

TEST_F(LoggerTest, RaisesAnEventPerEntryWithItsOffset) {
    ComPtr<CKVBLogger> logger = NewLogger();
    ComPtr<LoggerTestSink> sink;
    ASSERT_EQ(vlm::CreateObject(sink), S_OK);
    ComPtr<IConnectionPoint> point;
    ASSERT_EQ(logger->FindConnectionPoint(IKVBLogEvents::iid, point.ReleaseAndGetAddressOf()), S_OK);
    DWORD cookie = 0;
    ASSERT_EQ(point->Advise(static_cast<IKVBLogEvents*>(sink.Get()), &cookie), S_OK);

    LONG first = Write(logger.Get(), 4, 77, Bstr(u"s").Get(), Bstr(u"a").Get());
    LONG second = Write(logger.Get(), -1, 78, nullptr, nullptr);
    ASSERT_EQ(logger->Write(0, 79, nullptr, nullptr, nullptr), S_OK) << "no offset wanted";
    ASSERT_EQ(sink->events.size(), 3u);
    struct Expected {
        LONG pid, value, offset; // -1: the entry read back at the event's offset tells
    };
    const Expected expected[] = {{77, 4, first}, {78, -1, second}, {79, 0, -1}};
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        const LoggerTestSink::Event& event = sink->events[i];
        EXPECT_EQ(event.pid, expected[i].pid);
        EXPECT_EQ(event.value, expected[i].value);
        ASSERT_EQ(event.vt, VT_I4);
        if (expected[i].offset >= 0) {
            EXPECT_EQ(event.offset, expected[i].offset);
        }
        auto entry = vlm::ReadLogEntry(Filename(logger.Get()), event.offset);
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->pid, expected[i].pid);
    }
    point->Unadvise(cookie);
}

// The framework logs each entry as a start mark with its texts and then the entry under its own type:
// one line, one event. A bare start mark (a debug run's) stays an entry of its own.
TEST_F(LoggerTest, AStartMarkWithTextsOnlyAnnouncesTheEntryAfterIt) {
    ComPtr<CKVBLogger> logger = NewLogger();
    ComPtr<LoggerTestSink> sink;
    ASSERT_EQ(vlm::CreateObject(sink), S_OK);
    ComPtr<IConnectionPoint> point;
    ASSERT_EQ(logger->FindConnectionPoint(IKVBLogEvents::iid, point.ReleaseAndGetAddressOf()), S_OK);
    DWORD cookie = 0;
    ASSERT_EQ(point->Advise(static_cast<IKVBLogEvents*>(sink.Get()), &cookie), S_OK);
    const std::string path = Filename(logger.Get());
    const struct {
        const char16_t* source;
        const char16_t* description;
    } cases[] = {
        {u"Letter", u"Can't open file for reading: a.tmpl"}, {u"Letter", nullptr}, {nullptr, u"text"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(vlm::WideToAnsi(c.description ? c.description : u"(no text)"));
        const Bstr source = c.source ? Bstr(c.source) : Bstr(),
                   description = c.description ? Bstr(c.description) : Bstr();
        const std::size_t events = sink->events.size();
        const std::string before = std::filesystem::exists(path) ? ReadFile(path) : std::string();
        VARIANT offset;
        offset.vt = VT_ERROR;
        EXPECT_EQ(logger->Write(-1, 7, source.Get(), description.Get(), &offset), S_OK);
        EXPECT_EQ(offset.vt, VT_EMPTY);
        EXPECT_EQ(sink->events.size(), events);
        const LONG entry = Write(logger.Get(), 2, 7, source.Get(), description.Get());
        EXPECT_EQ(entry, static_cast<LONG>(before.size())) << "the entry follows what was there";
        EXPECT_EQ(sink->events.size(), events + 1);
    }
    const LONG bare = Write(logger.Get(), -1, 7, nullptr, nullptr);
    const auto mark = vlm::ReadLogEntry(path, bare);
    ASSERT_TRUE(mark);
    EXPECT_EQ(mark->type, -1);
    const std::string text = ReadFile(path);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), std::ssize(cases) + 1);
    point->Unadvise(cookie);
}

TEST_F(LoggerTest, AFileThatCannotBeOpenedFailsTheWriteWithoutAnEntry) {
    std::string blocker = home.Path() + "/blocker";
    std::ofstream(blocker) << "a file where a folder should be";
    ComPtr<CKVBLogger> logger = NewLogger();
    ComPtr<LoggerTestSink> sink;
    ASSERT_EQ(vlm::CreateObject(sink), S_OK);
    ComPtr<IConnectionPoint> point;
    ASSERT_EQ(logger->FindConnectionPoint(IKVBLogEvents::iid, point.ReleaseAndGetAddressOf()), S_OK);
    DWORD cookie = 0;
    ASSERT_EQ(point->Advise(static_cast<IKVBLogEvents*>(sink.Get()), &cookie), S_OK);

    SetFilename(logger.Get(), blocker + "/velmora.log");
    EXPECT_TRUE(FAILED(logger->Open()));
    VARIANT offset;
    offset.vt = VT_I4;
    EXPECT_TRUE(FAILED(logger->Write(0, 1, Bstr(u"s").Get(), Bstr(u"lost").Get(), &offset)));
    EXPECT_EQ(offset.vt, VT_EMPTY);
    EXPECT_TRUE(sink->events.empty());
    point->Unadvise(cookie);
}

TEST_F(LoggerTest, TellsItsReportOnceWhenWritesStartFailingAndOnceWhenTheyWorkAgain) {
    std::string blocker = home.Path() + "/blocker";
    std::ofstream(blocker) << "a file where a folder should be";
    const std::string lost = blocker + "/velmora.log";
    const std::string good = home.Path() + "/logs/good.log";
    ComPtr<CKVBLogger> logger = NewLogger();
    SetFilename(logger.Get(), lost);
    // A failure before the report is set is told when it is set.
    EXPECT_TRUE(FAILED(logger->Write(0, 1, Bstr(u"s").Get(), Bstr(u"before").Get(), nullptr)));
    std::vector<std::string> told;
    logger->SetFailureReport([&told](const std::string& text) { told.push_back(text); });
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].rfind("cannot write the log " + lost + ": ", 0), 0u) << told[0];

    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(FAILED(logger->Write(0, 1, Bstr(u"s").Get(), Bstr(u"lost").Get(), nullptr)));
    SetFilename(logger.Get(), good);
    Write(logger.Get(), 0, 1, Bstr(u"s").Get(), Bstr(u"kept").Get());
    Write(logger.Get(), 0, 1, Bstr(u"s").Get(), Bstr(u"kept too").Get());
    SetFilename(logger.Get(), lost);
    EXPECT_TRUE(FAILED(logger->Write(0, 1, Bstr(u"s").Get(), Bstr(u"lost again").Get(), nullptr)));
    ASSERT_EQ(told.size(), 3u);
    EXPECT_EQ(told[1], "the log " + good + " is written again");
    EXPECT_EQ(told[2].rfind("cannot write the log " + lost + ": ", 0), 0u) << told[2];
    logger->SetFailureReport(nullptr);
}

TEST_F(LoggerTest, WritersOnManyThreadsEachFindTheirOwnEntries) {
    ComPtr<CKVBLogger> logger = NewLogger();
    std::string path = Filename(logger.Get());
    constexpr int kThreads = 8, kWrites = 200;
    std::vector<std::vector<LONG>> offsets(kThreads);
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t)
        writers.emplace_back([&, t] {
            Bstr source(u"writer " + std::u16string(1, static_cast<char16_t>(u'A' + t)));
            for (int i = 0; i < kWrites; ++i) {
                std::string text = std::to_string(i) + "\n" + std::string(i % 50, 'x');
                VARIANT offset;
                offset.vt = VT_EMPTY;
                logger->Write(t, 1000 + t, source.Get(), Bstr(std::u16string(text.begin(), text.end())).Get(),
                              &offset);
                offsets[t].push_back(offset.vt == VT_I4 ? offset.lVal : -1);
            }
        });
    for (std::thread& writer : writers)
        writer.join();

    std::set<LONG> seen;
    int wrong = 0;
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kWrites; ++i) {
            seen.insert(offsets[t][i]);
            auto entry = vlm::ReadLogEntry(path, offsets[t][i]);
            std::string text = std::to_string(i) + "\n" + std::string(i % 50, 'x');
            if (!entry || entry->pid != 1000 + t || entry->type != t ||
                entry->source != "writer " + std::string(1, static_cast<char>('A' + t)) ||
                entry->description != text)
                ++wrong;
        }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kWrites));
    std::string text = ReadFile(path);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), kThreads * kWrites);
}

std::string LocalTimeText() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    char text[64];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    std::snprintf(text + length, sizeof text - length, ".%03d", static_cast<int>(now.tv_nsec / 1000000));
    return text;
}

// The date and second are formatted once a second: an entry written after the second turned must not
// carry the one before.
TEST_F(LoggerTest, StampsEachEntryWithTheLocalTimeOfItsWriteAcrossTheTurnOfASecond) {
    ComPtr<CKVBLogger> logger = NewLogger();
    const std::string path = Filename(logger.Get());
    const std::size_t secondWidth = std::string("2024-05-01 12:34:56").size();
    const std::string firstSecond = LocalTimeText().substr(0, secondWidth);
    // Only against a clock that stands still: a loaded machine may hold the loop for seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (bool turned = false; !turned;) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the clock did not reach the next second";
        const std::string before = LocalTimeText();
        const LONG offset = Write(logger.Get(), 0, 1, Bstr(u"clock").Get(), Bstr(u"tick").Get());
        const std::string after = LocalTimeText();
        auto entry = vlm::ReadLogEntry(path, offset);
        ASSERT_TRUE(entry);
        EXPECT_LE(before, entry->time);
        EXPECT_LE(entry->time, after);
        turned = before.substr(0, secondWidth) != firstSecond;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

} // namespace

namespace {

TEST_F(LoggerTest, RotatesAtItsSizeKeepingSoManyFilesAndFollowsARenameByAnotherWriter) {
    const std::string path = home.Path() + "/logs/velmora.log";
    // Two loggers on one file stand for two processes.
    ComPtr<CKVBLogger> first = NewLogger();
    ComPtr<CKVBLogger> second = NewLogger();
    constexpr std::uint64_t kRotate = 2000;
    first->SetRotation(kRotate, 10);
    second->SetRotation(kRotate, 10);
    Bstr source(u"Broker");
    for (int i = 0; i < 100; ++i) {
        Bstr text(vlm::AnsiToWide("entry " + std::to_string(i)));
        Write(i % 2 ? second.Get() : first.Get(), 0, 1, source.Get(), text.Get());
    }
    std::vector<std::string> lines;
    int files = 0;
    for (int n = 10; n >= 0; --n) {
        const std::string name = n ? path + "." + std::to_string(n) : path;
        if (!std::filesystem::exists(name))
            continue;
        ++files;
        EXPECT_LE(std::filesystem::file_size(name), kRotate) << name;
        std::istringstream text(ReadFile(name));
        for (std::string line; std::getline(text, line);)
            lines.push_back(line.substr(line.rfind('\t') + 1));
    }
    EXPECT_GE(files, 3);
    ASSERT_EQ(lines.size(), 100u) << "no entry went to a renamed file or was lost";
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(lines[static_cast<std::size_t>(i)], "entry " + std::to_string(i));

    // Past the files kept, the oldest go.
    const std::string other = home.Path() + "/logs/other.log";
    SetFilename(first.Get(), other);
    first->SetRotation(kRotate, 2);
    for (int i = 0; i < 200; ++i)
        Write(first.Get(), 0, 1, source.Get(), Bstr(u"a longer entry that fills the file sooner").Get());
    EXPECT_TRUE(std::filesystem::exists(other + ".2"));
    EXPECT_FALSE(std::filesystem::exists(other + ".3"));
}

} // namespace

} // namespace logger_test
