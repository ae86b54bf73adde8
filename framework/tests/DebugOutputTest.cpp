/*
 * Checks what the debug output functions send, using test doubles that record each call instead of
 * showing it. The first tests pass a debugger in directly and compare the text it receives,
 * including indents, cut lines and the end pointer. The fixture's tests swap the process-wide
 * service lookup for one that offers a logger and a system object, so they can follow a message
 * when no debugger is given. The old lookup has to be put back after each test, as it is shared
 * state.
 */
#include "framework/host/DebugOutput.h"

#include "framework/host/HostInterfaces.h"
#include "framework/host/HostServices.h"
#include "framework/tests/TestDebuggerBase.h"
#include "platform/atl/ComClass.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// One call a test debugger or logger received.
struct DebugOutputCall {
    std::string member;
    std::u16string text;
    LONG type = 0;
    // Kept only for comparing; the recorder takes no reference to it.
    IDispatch* component = nullptr;
    bool offsetGiven = false;
    LONG pid = 0;
    std::u16string source;
};

// Takes the length from the BSTR itself, so embedded zeros survive. A null string is recorded as
// an empty one, and the tests cannot tell the two apart.
std::u16string DebugOutputText(BSTR s) {
    return s ? std::u16string(s, SysStringLen(s)) : std::u16string();
}

// Records WriteLog and WriteLog2; the rest of the debugger is not for components.
class DebugOutputDebugger final : public TestDebuggerBase<DebugOutputDebugger> {
public:
    HRESULT WriteLog(BSTR text, LONG flags, VARIANT* offset) override {
        // Only the presence of the offset is noted, not its value.
        calls.push_back({"WriteLog", DebugOutputText(text), flags, nullptr, offset != nullptr, 0, {}});
        return S_OK;
    }
    HRESULT WriteLog2(IDispatch* component, BSTR text, LONG flags, VARIANT* offset) override {
        calls.push_back({"WriteLog2", DebugOutputText(text), flags, component, offset != nullptr, 0, {}});
        return S_OK;
    }

    std::vector<DebugOutputCall> calls;
};

class DebugOutputLogger final : public vlm::ComClass<DebugOutputLogger, IKVBLogger> {
public:
    HRESULT get_Filename(BSTR*) override { return E_NOTIMPL; }
    HRESULT put_Filename(BSTR) override { return E_NOTIMPL; }
    HRESULT Open() override { return E_NOTIMPL; }
    HRESULT Close() override { return E_NOTIMPL; }
    HRESULT Write(LONG type, LONG pid, BSTR source, BSTR text, VARIANT* offset) override {
        // The process id and the source exist only in this call, so the debugger's records leave
        // them at 0 and empty.
        calls.push_back(
            {"Write", DebugOutputText(text), type, nullptr, offset != nullptr, pid, DebugOutputText(source)});
        return E_FAIL; // ignored by the callers
    }
    std::vector<DebugOutputCall> calls;
};

// Answers nothing but the logger's process id. The number 4711 must turn up again in the logger's
// calls, which proves that it was fetched from here.
class DebugOutputSystem final : public vlm::ComClass<DebugOutputSystem, IKVBSystemObject> {
public:
    HRESULT get_LoggerPID(LONG* pid) override {
        *pid = 4711;
        return S_OK;
    }
    HRESULT get_CatchMessage(LONG*) override { return E_NOTIMPL; }
    HRESULT Reserved() override { return E_NOTIMPL; }
    HRESULT get_Window(HWND*) override { return E_NOTIMPL; }
    HRESULT get_AccountNames(IKVBBSTRArray**) override { return E_NOTIMPL; }
    HRESULT GetValue(LONG, void*) override { return E_NOTIMPL; }
};

namespace {

ComPtr<DebugOutputDebugger> NewDebugger() {
    ComPtr<DebugOutputDebugger> debugger;
    // EXPECT instead of ASSERT, because ASSERT returns without a value and so cannot stand in a
    // function that returns one.
    EXPECT_EQ(vlm::CreateObject(debugger), S_OK);
    return debugger;
}

// Following lines are indented by the title's length plus 2 for the colon and the space: 3 for
// "T", 8 for "Header", and 2 for a null title. A break at the very end of the text adds no further
// line.
TEST(DebugOutput, LinesStandUnderTheFirstLinesText) {
    struct Case {
        const char* name;
        const char* title;
        const char* text;
        int end; // offset into text, -1 for none
        // What WriteLog and WriteLog2 should receive. The two differ only for an empty or null
        // text, where the first still gets the title with its colon and the second an empty
        // string.
        std::u16string lines1;
        std::u16string lines2;
    };
    const char* const crlf = "first\r\nsecond\r\n";
    const std::string longLine(5000, 'x');
    const Case cases[] = {
        {"two lines", "T", "x\ny", -1, u"T: x\n   y\n", u"T: x\n   y\n"},
        {"CR LF and a final break", "Header", crlf, -1, u"Header: first\n        second\n",
         u"Header: first\n        second\n"},
        {"empty text", "T", "", -1, u"T:", u""},
        {"null text", "T", nullptr, -1, u"T:", u""},
        {"null title", nullptr, "a\nb", -1, u": a\n  b\n", u": a\n  b\n"},
        {"empty line inside", "T", "a\n\nb", -1, u"T: a\n   \n   b\n", u"T: a\n   \n   b\n"},
        {"one empty line", "T", "\n", -1, u"T: \n", u"T: \n"},
        // With end: the lines starting at or before it, the one starting at it whole.
        {"end inside the first line", "T", "one\ntwo\nthree", 1, u"T: one\n", u"T: one\n"},
        {"end at the second line's start", "T", "one\ntwo\nthree", 4, u"T: one\n   two\n",
         u"T: one\n   two\n"},
        {"end at the text's start", "T", "one\ntwo", 0, u"T: one\n", u"T: one\n"},
        {"non-ASCII bytes", "Betreff",
         "Gr\xc3\xbc\xc3\x9f"
         "e\n\xe2\x82\xac",
         -1, u"Betreff: Gr\u00fc\u00dfe\n         \u20ac\n", u"Betreff: Gr\u00fc\u00dfe\n         \u20ac\n"},
    };
    for (const Case& c : cases) {
        ComPtr<DebugOutputDebugger> debugger = NewDebugger();
        ComPtr<IDispatch> component(debugger.Get());
        // No offset is added to the null text, as its case has end -1. In "one\ntwo\nthree" the
        // second line starts at offset 4, so end 1 gives one line and end 4 gives two.
        const char* end = c.end < 0 ? nullptr : c.text + c.end;
        KVBWriteDebugLogLines(debugger.Get(), c.title, c.text, end);
        KVBWriteDebugLogLines2(debugger.Get(), component.Get(), c.title, c.text, end);
        // One call for each function, however many lines the text has. The test must stop here on
        // any other number because both entries are used below.
        ASSERT_EQ(debugger->calls.size(), 2u) << c.name;
        const DebugOutputCall& one = debugger->calls[0];
        const DebugOutputCall& two = debugger->calls[1];
        EXPECT_EQ(one.member, "WriteLog");
        EXPECT_EQ(one.text, c.lines1) << c.name;
        EXPECT_EQ(two.member, "WriteLog2");
        EXPECT_EQ(two.text, c.lines2) << c.name;
        // The component is the debugger itself, seen as IDispatch; any object would do, as only
        // its pointer is compared.
        EXPECT_EQ(two.component, component.Get());
        for (const DebugOutputCall& call : debugger->calls) {
            EXPECT_EQ(call.type, 0) << c.name;
            EXPECT_FALSE(call.offsetGiven) << c.name;
        }
    }
}

TEST(DebugOutput, LongLinesKeep4094BytesAndAnEndBeforeTheTextStillGivesTheTitle) {
    ComPtr<DebugOutputDebugger> debugger = NewDebugger();
    const std::string text = std::string(5000, 'x') + "\nnext";
    KVBWriteDebugLogLines(debugger.Get(), "L", text.c_str(), nullptr);
    ASSERT_EQ(debugger->calls.size(), 1u);
    // What exceeds 4094 bytes in a line is dropped, not moved to a new line, and the next line
    // follows as usual.
    EXPECT_EQ(debugger->calls[0].text, u"L: " + std::u16string(4094, u'x') + u"\n   next\n");

    const char before[] = "ab";
    // The end lies one byte before the text, so no line qualifies. Both functions then send the
    // bare title, unlike WriteLog2 with an empty text, which gets an empty string.
    KVBWriteDebugLogLines(debugger.Get(), "T", before + 1, before);
    KVBWriteDebugLogLines2(debugger.Get(), nullptr, "T", before + 1, before);
    ASSERT_EQ(debugger->calls.size(), 3u);
    EXPECT_EQ(debugger->calls[1].text, u"T:");
    EXPECT_EQ(debugger->calls[2].text, u"T:");
}

class HostLogFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(vlm::CreateObject(logger), S_OK);
        ASSERT_EQ(vlm::CreateObject(system), S_OK);
        // The lookup is a lambda without captures and cannot hold the fixture, so it finds it
        // through this static pointer. It must be set before the lookup is installed.
        host = this;
        // Finds a service by its interface id, as long as the test still offers it. Otherwise the
        // result is S_OK with a null pointer, so callers have to check the pointer as well.
        previous = vlm::SetHostServiceLookup([](REFIID iid, IUnknown** out) -> HRESULT {
            IUnknown* object = nullptr;
            if (iid == IKVBLogger::iid && host->offerLogger)
                object = static_cast<IKVBLogger*>(host->logger.Get());
            else if (iid == IKVBSystemObject::iid && host->offerSystem)
                object = static_cast<IKVBSystemObject*>(host->system.Get());
            if (object)
                object->AddRef();
            *out = object;
            return S_OK;
        });
    }
    // Without this, later tests would call a lookup that reads a fixture already destroyed.
    void TearDown() override { vlm::SetHostServiceLookup(previous); }

    static inline HostLogFixture* host = nullptr;
    ComPtr<DebugOutputLogger> logger;
    ComPtr<DebugOutputSystem> system;
    bool offerLogger = true;
    bool offerSystem = true;
    vlm::HostServiceLookup previous = nullptr;
};

// Debug lines without a debugger go nowhere: neither to the host's logger nor to the component.
TEST_F(HostLogFixture, NothingHappensWithoutADebugger) {
    // A debugger double serves as the component, so that a line sent to it by mistake would be
    // recorded.
    ComPtr<DebugOutputDebugger> component = NewDebugger();
    KVBWriteDebugLogLines(nullptr, "T", "text", nullptr);
    KVBWriteDebugLogLines2(nullptr, component.Get(), "T", "text", nullptr);
    EXPECT_TRUE(logger->calls.empty());
    EXPECT_TRUE(component->calls.empty());
}

TEST_F(HostLogFixture, WithADebuggerTheMessageGoesToItAlone) {
    ComPtr<DebugOutputDebugger> debugger = NewDebugger();
    vlm::Bstr source(u"Filter"), text(u"went wrong");
    KVBLogMessage(debugger.Get(), source.Get(), text.Get(), 2);
    ASSERT_EQ(debugger->calls.size(), 1u);
    EXPECT_EQ(debugger->calls[0].member, "WriteLog");
    // The text arrives as given, without the title, colon and line break of the line functions.
    // WriteLog has no parameter for the source, so "Filter" does not appear.
    EXPECT_EQ(debugger->calls[0].text, u"went wrong");
    EXPECT_EQ(debugger->calls[0].type, 2);
    EXPECT_TRUE(logger->calls.empty());
}

TEST_F(HostLogFixture, WithoutADebuggerTheLoggerGetsAStartMarkAndTheMessage) {
    vlm::Bstr source(u"Filter"), text(u"went wrong");
    KVBLogMessage(nullptr, source.Get(), text.Get(), 2);
    ASSERT_EQ(logger->calls.size(), 2u);
    // The start mark has type -1 and carries the same source and text as the message that follows
    // with its own type. The second call arrives although the logger answered the first with
    // E_FAIL, so a failed write does not end the logging.
    const LONG types[] = {-1, 2};
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(logger->calls[i].type, types[i]);
        EXPECT_EQ(logger->calls[i].pid, 4711);
        EXPECT_EQ(logger->calls[i].source, u"Filter");
        EXPECT_EQ(logger->calls[i].text, u"went wrong");
        EXPECT_FALSE(logger->calls[i].offsetGiven) << "a logger that holds lines back may hold these";
    }
}

TEST_F(HostLogFixture, WithoutTheLoggerOrTheSystemObjectNothingIsLogged) {
    vlm::Bstr source(u"Filter"), text(u"lost");
    // Takes away one service at a time, so each is shown to be needed by itself: first the system
    // object, then the logger.
    offerSystem = false;
    KVBLogMessage(nullptr, source.Get(), text.Get(), 2);
    offerSystem = true;
    offerLogger = false;
    KVBLogMessage(nullptr, source.Get(), text.Get(), 2);
    EXPECT_TRUE(logger->calls.empty());
    // The last case has no lookup at all, which must be as harmless as a lookup that finds
    // nothing. TearDown puts the earlier one back.
    vlm::SetHostServiceLookup(nullptr);
    KVBLogMessage(nullptr, source.Get(), text.Get(), 2);
    EXPECT_TRUE(logger->calls.empty());
}

} // namespace
