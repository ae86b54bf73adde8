// The host's logger: one line per entry, offsets that lead back to the entry, events, many writers.
#include "host/runtime/Logger.h"

#include "platform/com/Bstr.h"
#include "platform/testing/TempHome.h"
#include "platform/win32/CodePage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <sched.h>
#include <set>
#include <sstream>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace logger_test {

// Records the logger's events.
class LoggerTestSink final : public vlm::ComClass<LoggerTestSink, IKVBLogEvents> {
public:
    // The offset is -1 when the event's data was no VT_I4; the type is kept beside it so that a
    // test can tell why.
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

// No name is given, so the logger starts with its default under the test's home folder.
ComPtr<CKVBLogger> NewLogger() {
    ComPtr<CKVBLogger> logger;
    EXPECT_EQ(vlm::CreateObject(logger), S_OK);
    return logger;
}

std::string Filename(CKVBLogger* logger) {
    Bstr name;
    EXPECT_EQ(logger->get_Filename(name.ReleaseAndGetAddressOf()), S_OK);
    // Copies unit by unit, which is right for ASCII paths only; the same holds for SetFilename in
    // the other direction.
    return std::string(name.View().begin(), name.View().end());
}

void SetFilename(CKVBLogger* logger, const std::string& path) {
    ASSERT_EQ(logger->put_Filename(Bstr(std::u16string(path.begin(), path.end())).Get()), S_OK);
}

// Writes one entry and answers its offset (-1 when Write gave none).
LONG Write(CKVBLogger* logger, LONG type, LONG pid, BSTR source, BSTR description) {
    VARIANT offset;
    // Write must replace this type. VT_ERROR differs from both answers the tests expect of it,
    // VT_I4 and VT_EMPTY, so an untouched variant is noticed.
    offset.vt = VT_ERROR;
    EXPECT_EQ(logger->Write(type, pid, source, description, &offset), S_OK);
    EXPECT_EQ(offset.vt, VT_I4);
    return offset.vt == VT_I4 ? offset.lVal : -1;
}

class LoggerTest : public ::testing::Test {
protected:
    // The fixture is built anew for each test, so the default log starts out missing and no test
    // sees another's entries.
    vlm::testing::TempHome home;
};

// Asking for the name makes neither file nor folder; that waits for Open. A null or an empty name
// is refused and leaves the earlier one in force.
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

// Each entry is read back right after its write through the offset Write gave. Line breaks, tabs
// and backslashes must return as they were, although the entry takes a single line of the file.
TEST_F(LoggerTest, EachWriteIsOneLineFoundAgainAtItsOffset) {
    ComPtr<CKVBLogger> logger = NewLogger();
    struct Case {
        const char* name;
        LONG type, pid;
        const char16_t* source; // null: no BSTR
        const char16_t* description;
        // The texts as ReadLogEntry gives them, in UTF-8. A lone unit such as \xDCFF carries a
        // byte that was no UTF-8 and comes back as that byte, 0xFF. A null source or description
        // reads back like an empty one.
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
        // Kept for the check after the loop, where each offset must directly follow a line break.
        offsets.push_back(offset);
        auto entry = vlm::ReadLogEntry(path, offset);
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->type, c.type);
        EXPECT_EQ(entry->pid, c.pid);
        EXPECT_EQ(entry->source, c.sourceBytes);
        EXPECT_EQ(entry->description, c.descriptionBytes);
        // The sample shows the form of the time: 23 characters, with milliseconds.
        EXPECT_EQ(entry->time.size(), std::string("2024-05-01 12:34:56.789").size());
        // The first line break after the offset has to be the file's last byte, so a break in the
        // text that was not escaped would fail here.
        EXPECT_EQ(text.find('\n', offset), text.size() - 1) << "the entry is the file's last line";
    }
    EXPECT_EQ(offsets.front(), 0);
    std::string text = ReadFile(path);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), std::size(cases));
    // Starts at the second entry, because the first is at offset 0 and has no byte before it.
    for (std::size_t i = 1; i < offsets.size(); ++i)
        EXPECT_EQ(text[offsets[i] - 1], '\n');
}

// The two ways in have to agree byte for byte, also for input that is not UTF-8. The wide text
// keeps such bytes in a form Write can turn back, while WriteText takes them directly.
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
    // Takes two lines a round, the one from Write and the one from WriteText, and compares from
    // the first tab on because their times may differ. The 5 written cases and 200 random ones
    // make 205 pairs; a raw line break left in a text would upset the pairing and the count.
    for (std::string written, writtenAsText;
         std::getline(lines, written) && std::getline(lines, writtenAsText); ++pairs)
        EXPECT_EQ(written.substr(written.find('\t')), writtenAsText.substr(writtenAsText.find('\t')))
            << "text " << pairs;
    EXPECT_EQ(pairs, texts.size());
}

// A text the line cannot hold ends where it fits with the count of the bytes left out: no line, not
// even one of a source and a text of a megabyte each, takes more than kLogLineBytes.
TEST_F(LoggerTest, ALineLongerThanItsCapEndsWithTheCountOfTheBytesLeftOut) {
    // All cases go to one file, so each looks at the last line alone.
    ComPtr<CKVBLogger> logger = NewLogger();
    const std::string path = Filename(logger.Get());
    const std::string megabyte(1 << 20, 'x');
    // 40000 characters make 80000 bytes. An odd number of bytes kept would mean half a character.
    std::string accented; // two bytes a character
    for (int i = 0; i < 40000; ++i)
        accented += "\xC3\xA9";
    // Each break is one byte of the text and two in the line, so the line fills after half as
    // many; the count of what is left out is still in bytes of the text.
    const std::string breaks(40000, '\n'); // two bytes a character in the line
    const struct Case {
        const char* what;
        std::string source, text;
        bool sourceCut, textCut;
    } cases[] = {
        {"a text that fits", "POP3", std::string(60000, 'y'), false, false},
        {"a megabyte", "POP3", megabyte, false, true},
        {"a text cut inside a character", "IMAP4", accented, false, true},
        {"a text of escaped bytes", "POP3", breaks, false, true},
        {"a source and a text of a megabyte", megabyte, megabyte, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(logger->WriteText(2, 7, c.source, c.text), S_OK);
        const std::string text = ReadFile(path);
        // The search starts before the final line break and so finds the one that ends the
        // previous line. For the first entry nothing is found, and npos + 1 wraps to 0, the start
        // of the file.
        const std::size_t start = text.rfind('\n', text.size() - 2) + 1;
        // The line is measured with its line break.
        EXPECT_LE(text.size() - start, kLogLineBytes);
        const std::optional<vlm::LogEntry> entry = vlm::ReadLogEntry(path, static_cast<LONG>(start));
        ASSERT_TRUE(entry);
        for (const auto& [field, written, cut] : {std::tuple{"source", entry->source, c.sourceCut},
                                                  std::tuple{"text", entry->description, c.textCut}}) {
            SCOPED_TRACE(field);
            const std::string& whole = field == std::string("source") ? c.source : c.text;
            if (!cut) {
                EXPECT_EQ(written, whole);
                continue;
            }
            // The mark is an ellipsis, three bytes in UTF-8, and a space, which is why the count
            // starts at mark + 4. The last one is looked for because the text itself could hold
            // the same bytes.
            const std::size_t mark = written.rfind("\xE2\x80\xA6 ");
            ASSERT_NE(mark, std::string::npos);
            const std::string kept = written.substr(0, mark);
            EXPECT_EQ(whole.compare(0, kept.size(), kept), 0) << "the kept text is the text's start";
            // Kept and left-out bytes must add up to the whole: with 1048576 bytes given and k
            // kept, the mark has to say 1048576 - k.
            EXPECT_EQ(written.substr(mark + 4), std::to_string(whole.size() - kept.size()) + " more bytes");
            EXPECT_EQ(kept.size() % (whole == accented ? 2 : 1), 0u) << "whole characters";
            // If the source is cut as well, the two share the line and the text need not reach a
            // third of it.
            if (!c.sourceCut) {
                EXPECT_GT(kept.size(), kLogLineBytes / 3) << "the line is filled";
            }
        }
    }
}

// Texts about as long as the line, of characters of every width and of bytes the line escapes, cut at
// every place near the end: the line stays within its cap, keeps whole characters and counts the rest.
TEST_F(LoggerTest, TextsCutNearTheCapKeepWholeCharactersAndCountTheRest) {
    ComPtr<CKVBLogger> logger = NewLogger();
    const std::string pieces[] = {"a", "\n", "\\", "\t", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"};
    std::mt19937 random(2047);
    for (int i = 0; i < 100; ++i) {
        std::string text;
        // Lengths run from 200 bytes below the cap to 99 above, and the last piece may add up to 3
        // more. Escapes and the other fields lengthen the line further, so some texts fit and
        // others are cut at varying places.
        const std::size_t length = kLogLineBytes - 200 + random() % 300;
        while (text.size() < length)
            text += pieces[random() % std::size(pieces)];
        const std::string path = home.Path() + "/logs/cut" + std::to_string(i) + ".log";
        // A file for each text makes its size the length of one line and puts the entry at offset
        // 0.
        SetFilename(logger.Get(), path);
        ASSERT_EQ(logger->WriteText(2, 7, "POP3", text), S_OK);
        ASSERT_LE(std::filesystem::file_size(path), kLogLineBytes);
        const std::optional<vlm::LogEntry> entry = vlm::ReadLogEntry(path, 0);
        ASSERT_TRUE(entry);
        const std::size_t mark = entry->description.rfind("\xE2\x80\xA6 ");
        // A text that fitted has no mark to look at, so this comes before the mark is required.
        if (entry->description == text)
            continue;
        ASSERT_NE(mark, std::string::npos) << "text " << i;
        const std::string kept = entry->description.substr(0, mark);
        ASSERT_EQ(text.compare(0, kept.size(), kept), 0) << "text " << i;
        // A continuation byte of UTF-8 has 10 as its top bits. The first byte left out must not be
        // one, or the cut would fall inside a character.
        EXPECT_NE(static_cast<unsigned char>(text[kept.size()]) & 0xC0, 0x80) << "text " << i;
        EXPECT_EQ(entry->description.substr(mark + 4),
                  std::to_string(text.size() - kept.size()) + " more bytes");
    }
}

// An offset is accepted only where a whole entry begins. Anything else gives no value, whether it
// lies in a line, at or past the end, below zero or in a missing file.
TEST_F(LoggerTest, ReadsNothingWhereNoEntryStarts) {
    ComPtr<CKVBLogger> logger = NewLogger();
    std::string path = Filename(logger.Get());
    LONG first = Write(logger.Get(), 0, 1, Bstr(u"source").Get(), Bstr(u"text").Get());
    LONG second = Write(logger.Get(), 0, 1, Bstr(u"source").Get(), Bstr(u"more").Get());
    // The size before the foreign line is added is the offset at which that line starts.
    auto foreign = static_cast<LONG>(std::filesystem::file_size(path));
    std::ofstream(path, std::ios::app) << "a line that is no entry\n";
    // Measured again after the addition, to be the true end of the file.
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

// A second logger on the same file continues after the first one's entry instead of starting over.
// Renaming moves just the logger that was told to, which makes the missing folder on its next
// write.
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

    // Close releases the file but not the name. The next entry goes behind "three" in the second
    // file, so its offset is above 0.
    ASSERT_EQ(logger->Close(), S_OK);
    EXPECT_GT(Write(logger.Get(), 0, 1, Bstr(u"s").Get(), Bstr(u"after close").Get()), 0)
        << "reopened by Write";
}

// The sink must hear of each entry with the offset Write returned, and also when the caller wants
// no offset.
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
    // The third entry was written without asking for its offset, so -1 skips the comparison and
    // the pid read back at the event's offset identifies it.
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
    // The cookie from Advise ends the connection while the sink is still there.
    point->Unadvise(cookie);
}

// The framework logs each entry as a start mark with its texts and then the entry under its own type:
// one line, one event. A bare start mark (a debug run's) stays an entry of its own.
TEST_F(LoggerTest, AStartMarkWithTextsOnlyAnnouncesTheEntryAfterIt) {
    // Each round writes a mark with texts and then the entry, and compares the file and the events
    // around them. The three cases show that a source or a description alone is enough to make the
    // mark an announcement.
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
        // In the first round no file has been made yet, which counts as an empty text.
        const std::string before = std::filesystem::exists(path) ? ReadFile(path) : std::string();
        VARIANT offset;
        offset.vt = VT_ERROR;
        EXPECT_EQ(logger->Write(-1, 7, source.Get(), description.Get(), &offset), S_OK);
        // The announcement succeeds, yet has no line to point to, so the offset must come back
        // empty.
        EXPECT_EQ(offset.vt, VT_EMPTY);
        EXPECT_EQ(sink->events.size(), events);
        const LONG entry = Write(logger.Get(), 2, 7, source.Get(), description.Get());
        // The entry starts where the file ended before the mark, which proves that the mark added
        // no bytes.
        EXPECT_EQ(entry, static_cast<LONG>(before.size())) << "the entry follows what was there";
        EXPECT_EQ(sink->events.size(), events + 1);
    }
    // Without source and description the same type gives a line, an offset and an event.
    const LONG bare = Write(logger.Get(), -1, 7, nullptr, nullptr);
    const auto mark = vlm::ReadLogEntry(path, bare);
    ASSERT_TRUE(mark);
    EXPECT_EQ(mark->type, -1);
    const std::string text = ReadFile(path);
    // Three entries and the bare mark make 4 lines; a line for each announcement would make 7.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), std::ssize(cases) + 1);
    point->Unadvise(cookie);
}

// A regular file stands where the path needs a folder, so neither folder nor log can be made,
// whatever rights the user has. The failure must show in the result, leave the offset empty and
// raise no event.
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
    // Set to the type of a success, so that the failing Write has to clear it.
    offset.vt = VT_I4;
    EXPECT_TRUE(FAILED(logger->Write(0, 1, Bstr(u"s").Get(), Bstr(u"lost").Get(), &offset)));
    EXPECT_EQ(offset.vt, VT_EMPTY);
    EXPECT_TRUE(sink->events.empty());
    point->Unadvise(cookie);
}

// The report hears changes, not each failure. The steps give three texts: the failure from before
// the report was set, the first success on the good file, and the failure after the way back. The
// repeated failures and the second success add none, and these entries of type 0 are not told one
// by one.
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
    // rfind with position 0 tests whether the text starts this way; what follows is the system's
    // reason.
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
    // The report holds a reference to told, which is destroyed before the logger, so it is taken
    // away first.
    logger->SetFailureReport(nullptr);
}

// While the file cannot be written, the report hears each error entry lost, whether it was written at
// once, held back or refused after an earlier failure, with the system's words for the failure.
TEST_F(LoggerTest, TellsEachErrorEntryItCouldNotWriteWithTheSystemsReason) {
    const std::string blocker = home.Path() + "/blocker";
    std::ofstream(blocker) << "a file where a folder should be";
    const std::string lost = blocker + "/velmora.log";
    const std::string notice = "cannot write the log " + lost +
                               ": not a directory; until it can, its error entries are told here and the "
                               "others are lost";
    // Both ways have to tell the same texts: with entries written at once the first failure comes
    // from WriteText, with entries held back from Flush.
    for (const bool behind : {false, true}) {
        SCOPED_TRACE(behind ? "held back" : "written at once");
        ComPtr<CKVBLogger> logger = NewLogger();
        SetFilename(logger.Get(), lost);
        if (behind)
            logger->SetWriteBehind(std::chrono::hours(1));
        std::vector<std::string> told;
        logger->SetFailureReport([&told](const std::string& text) { told.push_back(text); });
        logger->WriteText(2, 1, "Order book", "Filename: /dev/null/book.csv\ncannot open");
        // Of type 0, so it is lost without a text of its own; only the two entries of type 2 are
        // told.
        logger->WriteText(0, 1, "Note", "An order came in");
        logger->WriteText(2, 1, "", "no source");
        // Brings out the failure of the held-back entries, which an hour's delay would otherwise
        // keep from the report.
        logger->Flush();
        // The notice comes before the entries. A line break in an entry is told as a backslash and
        // an n, so each text stays on one line, and an empty source drops the word "from".
        EXPECT_EQ(told,
                  (std::vector<std::string>{notice,
                                            "error entry from Order book: Filename: /dev/null/book.csv\\n"
                                            "cannot open",
                                            "error entry: no source"}));
        logger->SetFailureReport(nullptr);
    }

    // A file that stops taking lines: its size limit reached in a child, after the first entry.
    const std::string path = home.Path() + "/logs/limited.log";
    const std::string toldPath = home.Path() + "/told";
    // The size limit applies to the whole process, so a child takes it and the test's own files
    // stay unaffected.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ComPtr<CKVBLogger> logger;
        // The child gathers its checks in ok and gives them as its exit status, because assertions
        // recorded there would not reach the parent.
        bool ok = SUCCEEDED(vlm::CreateObject(logger)) &&
                  logger->put_Filename(Bstr(std::u16string(path.begin(), path.end())).Get()) == S_OK;
        std::string told;
        logger->SetFailureReport([&told](const std::string& text) { told += text + "\n"; });
        logger->SetWriteBehind(std::chrono::hours(1));
        // The first entry has to be in the file before the limit is taken from its size.
        ok = ok && logger->WriteText(2, 1, "s", "first") == S_OK && logger->Flush() == S_OK;
        std::signal(SIGXFSZ, SIG_IGN);
        // With the limit at the present size not one more byte fits. The hard limit stays open so
        // that the soft one can be raised again.
        rlimit limit{static_cast<rlim_t>(std::filesystem::file_size(path)), RLIM_INFINITY};
        ok = ok && setrlimit(RLIMIT_FSIZE, &limit) == 0;
        // Holding an entry back succeeds; its failure appears with the Flush.
        ok = ok && logger->WriteText(2, 1, "s", "held back") == S_OK && FAILED(logger->Flush());
        // An entry whose offset is asked for is written at once.
        VARIANT offset{};
        ok = ok && FAILED(logger->Write(2, 1, Bstr(u"s").Get(), Bstr(u"written at once").Get(), &offset));
        logger->SetFailureReport(nullptr);
        // The limit would also apply to the file for the told texts, so it is lifted before that
        // is written.
        limit.rlim_cur = RLIM_INFINITY;
        ok = ok && setrlimit(RLIMIT_FSIZE, &limit) == 0;
        std::ofstream(toldPath) << told;
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The notice stands once, though both the Flush and the later Write failed.
    EXPECT_EQ(ReadFile(toldPath), "cannot write the log " + path +
                                      ": file too large; until it can, its error entries are told here and "
                                      "the others are lost\n"
                                      "error entry from s: held back\n"
                                      "error entry from s: written at once\n");
}

// A read-only file system, where the log's folder is missing or there, is named as such, not as a
// refusal. The child mounts one in a namespace of its own; where it may not, the test is skipped.
TEST_F(LoggerTest, NamesAReadOnlyFileSystemAsTheSystemDoes) {
    const std::string mounted = home.Path() + "/read-only";
    std::filesystem::create_directories(mounted);
    // An exit status apart from 0 and 1, so that the parent can tell a system that does not allow
    // the mounts from a failed check.
    constexpr int kNoNamespace = 77;
    // Carries the reported texts from the child to the parent.
    int told[2];
    ASSERT_EQ(pipe(told), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(told[0]);
        // Files are made only by an owner the namespace maps.
        const auto map = [](const char* file, const std::string& line) { std::ofstream(file) << line; };
        // Read before unshare: in a new user namespace without a map, the process no longer sees
        // its own IDs.
        const std::string uid = std::to_string(getuid()), gid = std::to_string(getgid());
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            _exit(kNoNamespace);
        // Without privileges the kernel accepts a group map only after setgroups has been denied.
        map("/proc/self/setgroups", "deny");
        // The fields are the ID inside, the ID outside and the number of IDs mapped, here one user
        // mapped to itself.
        map("/proc/self/uid_map", uid + " " + uid + " 1");
        map("/proc/self/gid_map", gid + " " + gid + " 1");
        // The order is needed: the file system is mounted writable, gets its logs folder, and then
        // turns read-only. One path below finds its folder, and the other would have to make it.
        if (mount("none", mounted.c_str(), "tmpfs", 0, nullptr) != 0 ||
            mkdir((mounted + "/logs").c_str(), 0700) != 0 ||
            mount("none", mounted.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0)
            _exit(kNoNamespace);
        std::string text;
        for (const char* path : {"/logs/velmora.log", "/missing/velmora.log"}) {
            ComPtr<CKVBLogger> logger;
            const std::string file = mounted + path;
            if (FAILED(vlm::CreateObject(logger)) ||
                logger->put_Filename(Bstr(std::u16string(file.begin(), file.end())).Get()) != S_OK)
                _exit(1);
            logger->SetFailureReport([&text](const std::string& line) { text += line + "\n"; });
            // The result is not looked at, since the words the report hears are what is tested.
            logger->WriteText(0, 1, "s", "lost");
            logger->SetFailureReport(nullptr);
        }
        _exit(::write(told[1], text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0 : 1);
    }
    ::close(told[1]);
    int status = 0;
    // Waiting before reading works because the two short lines fit into the pipe's buffer; with
    // more text the child would block in its write and neither would go on.
    waitpid(child, &status, 0);
    std::string text(4096, '\0');
    const ssize_t got = ::read(told[0], text.data(), text.size());
    ::close(told[0]);
    // A failed read gives -1, which is turned into an empty text.
    text.resize(static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == kNoNamespace)
        GTEST_SKIP() << "no mount namespace of its own for a read-only file system";
    ASSERT_EQ(WEXITSTATUS(status), 0);
    const std::string words =
        ": read-only file system; until it can, its error entries are told here and the "
        "others are lost\n";
    EXPECT_EQ(text, "cannot write the log " + mounted + "/logs/velmora.log" + words +
                        "cannot write the log " + mounted + "/missing/velmora.log" + words);
}

TEST_F(LoggerTest, WritersOnManyThreadsEachFindTheirOwnEntries) {
    ComPtr<CKVBLogger> logger = NewLogger();
    std::string path = Filename(logger.Get());
    constexpr int kThreads = 8, kWrites = 200;
    // Has its full size before the threads start, and each thread adds to its own inner list, so
    // no lock is needed.
    std::vector<std::vector<LONG>> offsets(kThreads);
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t)
        writers.emplace_back([&, t] {
            Bstr source(u"writer " + std::u16string(1, static_cast<char16_t>(u'A' + t)));
            for (int i = 0; i < kWrites; ++i) {
                // A line break and 0 to 49 further characters vary the length of the lines, so an
                // offset computed from another thread's state would miss its line.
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

    // 8 threads with 200 entries must give 1600 different offsets. Failed writes recorded as -1
    // would fall together and lower the number.
    std::set<LONG> seen;
    int wrong = 0;
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kWrites; ++i) {
            seen.insert(offsets[t][i]);
            // Type, pid, source and text all follow from the thread and the round, so an entry of
            // another thread at this offset counts as wrong.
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

// Gives the time in the form the log uses, so that the two compare as texts. Nanoseconds are cut
// to milliseconds, not rounded: 7900000 becomes ".007".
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
    // 19 characters, the part of the time without its milliseconds.
    const std::size_t secondWidth = std::string("2024-05-01 12:34:56").size();
    const std::string firstSecond = LocalTimeText().substr(0, secondWidth);
    // Only against a clock that stands still: a loaded machine may hold the loop for seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (bool turned = false; !turned;) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the clock did not reach the next second";
        // The entry is written between two readings of the clock and its time must lie between
        // them. Comparing texts is enough, since the fields have fixed widths and run from the
        // year down.
        const std::string before = LocalTimeText();
        const LONG offset = Write(logger.Get(), 0, 1, Bstr(u"clock").Get(), Bstr(u"tick").Get());
        const std::string after = LocalTimeText();
        auto entry = vlm::ReadLogEntry(path, offset);
        ASSERT_TRUE(entry);
        EXPECT_LE(before, entry->time);
        EXPECT_LE(entry->time, after);
        // Judged by the reading taken before the write, so the last entry checked was surely
        // written after the second turned.
        turned = before.substr(0, secondWidth) != firstSecond;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

} // namespace

namespace {

// Two loggers take turns, so each rotation made by one has to be noticed by the other before its
// next entry. Otherwise that entry would go into the renamed file and break the order checked
// below.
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
    // Goes from the highest number, the oldest file, down to 0, the log itself, so the lines come
    // out in the order they were written.
    for (int n = 10; n >= 0; --n) {
        const std::string name = n ? path + "." + std::to_string(n) : path;
        if (!std::filesystem::exists(name))
            continue;
        ++files;
        EXPECT_LE(std::filesystem::file_size(name), kRotate) << name;
        std::istringstream text(ReadFile(name));
        // The text is the last field of a line and these texts hold no tab, so what follows the
        // last tab is the whole entry.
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
    // The texts alone are 41 characters each, 8200 bytes for 200 entries. That is more than three
    // files of 2000 bytes can take, so a third old file would exist if two were not the limit.
    for (int i = 0; i < 200; ++i)
        Write(first.Get(), 0, 1, source.Get(), Bstr(u"a longer entry that fills the file sooner").Get());
    EXPECT_TRUE(std::filesystem::exists(other + ".2"));
    EXPECT_FALSE(std::filesystem::exists(other + ".3"));
}

} // namespace

} // namespace logger_test
