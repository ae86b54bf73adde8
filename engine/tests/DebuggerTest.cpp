/*
 * Checks the rule debugger through its COM interfaces by comparing what a sequence of calls leaves
 * behind as text: entries in a test logger, events in a connected sink and lines in a debug file.
 * The fixture offers the logger through a host service lookup, so the logger has to be in place
 * before a debugger is created. Rule and component numbers build up inside a debugger from call to
 * call, so an expected line depends on the whole sequence before it. The test logger hands out
 * offsets 100 apart, which ties an event to the entry it belongs to.
 */
#include "engine/Debugger.h"

#include "engine/tests/DebuggerTestObjects.h"
#include "framework/holders/BSTRArray.h"
#include "framework/host/HostServices.h"
#include "framework/layers/DebugSupport.h"
#include "framework/registration/Settings.h"
#include "framework/tests/HolderTestObjects.h"
#include "framework/tests/RegistryValues.h"
#include "framework/text/BstrText.h"
#include "platform/testing/DispatchCall.h"
#include "platform/testing/TempHome.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>

namespace {

constexpr LONG kPid = 7;

// The count that Release returns still includes the caller's own reference, so one is taken off.
// The object must not be null, and the caller must hold a reference.
ULONG OtherReferences(IUnknown* object) {
    object->AddRef();
    return object->Release() - 1;
}

// Binary mode keeps CR LF pairs as they are on disk, which the line-ending checks rely on. A file
// that cannot be opened reads as an empty string.
std::string FileText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Wires one debugger between a logger and a sink. Tests that need other surroundings change the
// logger or the registered classes first and then make a further debugger with NewDebugger.
class DebuggerTest : public HolderFixture {
protected:
    void SetUp() override {
        // Settings are read again first, so that values a derived fixture has just put in the
        // registry apply to the debugger made below.
        vlm::ReloadSettings();
        ASSERT_EQ(vlm::CreateObject(logger), S_OK);
        // Must precede NewDebugger, because a debugger takes its logger from the host when it is
        // created.
        UseLogger(static_cast<IKVBLogger*>(logger.Get()));
        previousLookup = vlm::SetHostServiceLookup(&LookUp);
        debugger = NewDebugger();
        ASSERT_TRUE(debugger);
        ASSERT_EQ(vlm::CreateObject(sink), S_OK);
        Listen(debugger.Get(), sink.Get());
    }
    void TearDown() override {
        // The debugger goes first, while the lookup and the logger it was made with are still in
        // place. The static host is emptied afterwards so that no logger is carried into the next
        // test.
        debugger = nullptr;
        vlm::SetHostServiceLookup(previousLookup);
        UseLogger(nullptr);
        vlm::ReloadSettings();
    }

    // The temporary takes a reference to the new logger, swaps places with host and releases the
    // previous logger at the end of the statement. Null clears the host.
    static void UseLogger(IUnknown* hostLogger) { ComPtr<IUnknown>(hostLogger).Swap(host); }
    // Answers S_OK with a null pointer for other services, or when no logger is set, so a missing
    // logger looks like an absent service and not like an error.
    static HRESULT LookUp(REFIID iid, IUnknown** out) {
        *out = nullptr;
        if (iid == IKVBLogger::iid && host)
            host.CopyTo(out);
        return S_OK;
    }

    // Checks the creation result itself, so a test of a failing creation only passes the error it
    // expects. The returned pointer is null then, which is why the process id is set only on
    // success.
    static ComPtr<IKVBDebugger> NewDebugger(HRESULT expected = S_OK) {
        ComPtr<IKVBDebugger> made;
        EXPECT_EQ(CoCreateInstance(CLSID_KVBDebugger, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_PPV_ARGS(made.ReleaseAndGetAddressOf())),
                  expected);
        if (made)
            made->put_LoggerPID(kPid);
        return made;
    }
    // The assertions leave only this helper when they fail, so the calling test goes on without a
    // connected sink.
    static void Listen(IKVBDebugger* source, IKVBDebugEvents* events) {
        ComPtr<IConnectionPointContainer> container;
        ASSERT_EQ(QueryInterfaceTo(source, container), S_OK);
        ComPtr<IConnectionPoint> point;
        ASSERT_EQ(container->FindConnectionPoint(IKVBDebugEvents::iid, point.ReleaseAndGetAddressOf()), S_OK);
        DWORD cookie = 0;
        ASSERT_EQ(point->Advise(events, &cookie), S_OK);
    }

    // A component whose descriptor shows title; the sink knows it by that title.
    ComPtr<IDispatch> Component(const char16_t* title) {
        ComPtr<IKVBCondition> group = NewComponent(title);
        ComPtr<IKVBComponent> descriptor;
        group->get_Component(descriptor.ReleaseAndGetAddressOf());
        descriptor->put_RenderTitle(vlm::Bstr(title).Get());
        sink->Name(group.Get(), vlm::WideToAnsi(title));
        ComPtr<IDispatch> dispatch;
        QueryInterfaceTo(group.Get(), dispatch);
        return dispatch;
    }

    // The logger's entries as "type|source|text".
    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        for (const DebuggerTestEntry& e : logger->entries)
            lines.push_back(std::to_string(e.type) + "|" + e.source + "|" + e.text);
        return lines;
    }
    // The sink's events but the logger's own.
    std::vector<std::string> Events() const {
        // The logger raises an event of its own for the debugger's lines. Leaving those out lets a
        // test compare only what the debugger raises for its calls.
        std::vector<std::string> events;
        for (const std::string& event : sink->events)
            if (event.rfind("LoggerEvent|", 0) != 0)
                events.push_back(event);
        return events;
    }

    // Stays at -1 for an object that does not offer IKVBDebugSupport, which cannot be mistaken for
    // a component number, as those start at 1.
    static LONG ComponentIdOf(IDispatch* component) {
        ComPtr<IKVBDebugSupport> support;
        LONG id = -1;
        if (SUCCEEDED(QueryInterfaceTo(component, support)))
            support->get_ComponentID(&id);
        return id;
    }

    // The result is a temporary, so a pointer from B(...).Get() is valid only until the end of the
    // full expression, long enough for the call it is passed to.
    static vlm::Bstr B(const char16_t* text) { return vlm::Bstr(text); }

    // Members are destroyed in reverse order, so the home directory outlives the class
    // registrations, the logger, the sink and the debugger.
    vlm::testing::TempHome home;
    // Optional so that a test can withdraw the registration early and see a debugger without its
    // string list.
    std::optional<ScopedClass> bstrArrayClass = ScopedClass::Of<CKVBBSTRArray>(CLSID_KVBBSTRArray);
    ScopedClass debuggerClass = ScopedClass::Of<CKVBDebugger>(CLSID_KVBDebugger);
    vlm::HostServiceLookup previousLookup = nullptr;
    // Static because LookUp is a plain function without access to the fixture. It is therefore
    // shared between tests and has to be cleared in TearDown.
    static inline ComPtr<IUnknown> host;
    ComPtr<DebuggerTestLogger> logger;
    ComPtr<DebuggerTestSink> sink;
    ComPtr<IKVBDebugger> debugger;
};

// Runs one rule twice, first with flags 0 and then with flags 1, and compares the full entries and
// events, including their order.
TEST_F(DebuggerTest, NumbersRulesAndComponentsThroughADebugRun) {
    ComPtr<IDispatch> first = Component(u"First");
    ComPtr<IDispatch> second = Component(u"Second");
    VARIANT offset;
    VariantInit(&offset);

    debugger->Start(B(u"Run").Get());
    debugger->StartRule(B(u"Orders").Get(), 0);
    debugger->StartComponent(first.Get());
    debugger->WriteLog(B(u"Subject: hello").Get(), 0, &offset);
    debugger->EndComponent(first.Get(), 1);
    debugger->StartComponent(second.Get());
    debugger->EndComponent(second.Get(), 0);
    debugger->EndRule(B(u"Orders").Get(), 0, 1);
    debugger->StartRule(B(u"Orders").Get(), 1);
    debugger->StartComponent(first.Get());
    debugger->EndComponent(first.Get(), 1);
    debugger->EndRule(B(u"Orders").Get(), 1, 0);
    debugger->End();

    // The text is the fifth entry: the opening -1 entry, the run, the rule and the component come
    // before it, so its offset is 5 * 100.
    EXPECT_EQ(DebuggerTestOffset(offset), "500");
    // The source holds the rule number and then the component number. Rule numbers fit 2n for
    // flags 0 and 2n + 1 for flags 1, where n counts the rules started: the first is 2 * 1 = 2,
    // the second 2 * 2 + 1 = 5. Component numbers begin at 1 again in the second rule.
    const std::vector<std::string> lines = {
        "-1|(null)|(null)",
        "0|Debugger:0000:0000|-----[Run] Started",
        "4|Debugger:0002:0000|-----[Orders] Filtering start-----",
        "0|Debugger:0002:0001|-----[First] Start component-----",
        "0|Debugger:0002:0001|Subject: hello",
        "0|Debugger:0002:0001|-----[First] Succeeded-----",
        "0|Debugger:0002:0002|-----[Second] Start component-----",
        "2|Debugger:0002:0002|-----[Second] Failed-----",
        "4|Debugger:0002:0000|-----[Orders] Filtering succeeded-----",
        "4|Debugger:0005:0000|-----[Orders] Executing start-----",
        "0|Debugger:0005:0001|-----[First] Start component-----",
        "0|Debugger:0005:0001|-----[First] Succeeded-----",
        "5|Debugger:0005:0000|-----[Orders] Executing failed-----",
        "0|Debugger:0000:0000|-----Run Debug status-----",
    };
    EXPECT_EQ(Lines(), lines);
    for (const DebuggerTestEntry& entry : logger->entries) {
        EXPECT_EQ(entry.pid, kPid);
        // Only the opening entry of type -1 is written without asking for an offset.
        EXPECT_EQ(entry.offsetAsked, entry.type != -1) << entry.text;
    }

    // Every line is raised with the offset the logger gave it, then the mark's own event.
    const std::vector<std::string> events = {
        "WriteLog|0,0,0|200",
        "Start|Run|200",
        "WriteLog|2,0,4|300",
        "StartRule|2,0|300",
        "WriteLog|2,1,0|400",
        "StartComponent|First|2,1|400",
        "WriteLog|2,1,0|500",
        "WriteLog|2,1,0|600",
        "EndComponent|First|2,1,1|600",
        "WriteLog|2,2,0|700",
        "StartComponent|Second|2,2|700",
        "WriteLog|2,2,2|800",
        "EndComponent|Second|2,2,0|800",
        "WriteLog|2,0,4|900",
        "EndRule|2,0,1|900",
        "WriteLog|5,0,4|1000",
        "StartRule|5,1|1000",
        "WriteLog|5,1,0|1100",
        "StartComponent|First|5,1|1100",
        "WriteLog|5,1,0|1200",
        "EndComponent|First|5,1,1|1200",
        "WriteLog|5,0,5|1300",
        "EndRule|5,1,0|1300",
        "WriteLog|0,0,0|1400",
        "End|-----Run Debug status-----|1400",
    };
    // The opening -1 entry uses up offset 100 but raises no event, so the first event shows 200.
    // The plain text line at 500 has a WriteLog event alone, since no mark belongs to it.
    EXPECT_EQ(Events(), events);
}

// Each case plays a list of calls on a new debugger and compares the lines. Flags choose both the
// phase word and the way a rule is numbered, and the special values -1 and -2 change what an end
// keeps.
TEST_F(DebuggerTest, RuleMarksFollowTheirFlags) {
    using Call = std::function<void(IKVBDebugger*)>;
    const auto startRule = [](const char16_t* name, LONG flags) -> Call {
        // The temporary Bstr lives until StartRule returns. The lambda copies only the name
        // pointer, which is enough because the names are string literals.
        return [=](IKVBDebugger* d) { d->StartRule(name ? vlm::Bstr(name).Get() : nullptr, flags); };
    };
    const auto endRule = [](const char16_t* name, LONG flags, LONG status) -> Call {
        return [=](IKVBDebugger* d) { d->EndRule(name ? vlm::Bstr(name).Get() : nullptr, flags, status); };
    };
    // A null component takes the next component number without writing a line, so a case can move
    // that number without adding to its expected lines.
    const Call component = [](IKVBDebugger* d) { d->StartComponent(nullptr); };
    const Call line = [](IKVBDebugger* d) { d->WriteLog(vlm::Bstr(u"x").Get(), 0, nullptr); };
    // The component number shows the effect of the block mark. After a start with -1 and one
    // component, an end with flags 0 is written under 0002:0001; after a start with flags 0 the
    // same end is written under 0002:0000. A start with flags 3 takes no new number: the end of A
    // left 0 behind, so B shows 0000 although A had 2.
    const struct Case {
        const char* what;
        std::vector<Call> calls;
        std::vector<std::string> lines;
    } cases[] = {
        {"flags 2: the counter's number, no phase word",
         {startRule(u"R", 2), endRule(u"R", 2, 1)},
         {"4|Debugger:0002:0000|-----[R] start-----", "4|Debugger:0002:0000|-----[R] succeeded-----"}},
        {"flags 3 keep the number of the rule before, which the last end set to 0",
         {startRule(u"A", 0), endRule(u"A", 0, 1), startRule(u"B", 3), line},
         {"4|Debugger:0002:0000|-----[A] Filtering start-----",
          "4|Debugger:0002:0000|-----[A] Filtering succeeded-----",
          "4|Debugger:0000:0000|-----[B] start-----", "0|Debugger:0000:0000|x"}},
        {"the end without a name takes the start's name, a later end has none left",
         {startRule(u"Named", 1), endRule(nullptr, 1, 1), endRule(nullptr, 0, 0)},
         {"4|Debugger:0003:0000|-----[Named] Executing start-----",
          "4|Debugger:0003:0000|-----[Named] Executing succeeded-----",
          "5|Debugger:0000:0000|-----[] Filtering failed-----"}},
        {"block: -1 numbers the rule by the counter and the end keeps the component number",
         {startRule(u"Blk", -1), component, endRule(u"Blk", 0, 1)},
         {"4|Debugger:0002:0000|-----[Blk] start-----",
          "4|Debugger:0002:0001|-----[Blk] Filtering succeeded-----"}},
        {"block: an end with -1 has no phase word and keeps the rule for a later end",
         {startRule(u"Blk", -1), endRule(u"Blk", -1, 0), component, endRule(nullptr, 4, 1)},
         {"4|Debugger:0002:0000|-----[Blk] start-----", "5|Debugger:0002:0000|-----[Blk] failed-----",
          "4|Debugger:0002:0001|-----[Blk] succeeded-----"}},
        {"block: an end with -2 writes nothing and zeroes both numbers",
         {startRule(u"Blk", -1), component, endRule(u"Blk", -2, 1), line},
         {"4|Debugger:0002:0000|-----[Blk] start-----", "0|Debugger:0000:0000|x"}},
        {"a null-named end with -1 only sets the block mark",
         {startRule(u"R", 0), component, endRule(nullptr, -1, 1), endRule(u"R", 0, 1)},
         {"4|Debugger:0002:0000|-----[R] Filtering start-----",
          "4|Debugger:0002:0001|-----[R] Filtering succeeded-----"}},
        {"without the block mark an end zeroes the component number",
         {startRule(u"R", 0), component, endRule(u"R", 0, 0), line},
         {"4|Debugger:0002:0000|-----[R] Filtering start-----",
          "5|Debugger:0002:0000|-----[R] Filtering failed-----", "0|Debugger:0000:0000|x"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        logger->entries.clear();
        // A new debugger starts its rule counter afresh, so the first numbered rule of each case
        // is 2 or 3 whatever the cases before it did.
        ComPtr<IKVBDebugger> d = NewDebugger();
        for (const Call& call : c.calls)
            call(d.Get());
        EXPECT_EQ(Lines(), c.lines);
    }
}

TEST_F(DebuggerTest, ComponentsAreToldTheirNumberAndTaggedWithItOnTheirEnd) {
    ComPtr<IDispatch> first = Component(u"First");
    ComPtr<IDispatch> second = Component(u"Second");
    // Taken as a baseline before any component starts, so the checks below count only the
    // references that components add and drop.
    const ULONG before = OtherReferences(debugger.Get());
    debugger->StartRule(B(u"R").Get(), 0);
    debugger->StartComponent(first.Get());
    debugger->StartComponent(second.Get());
    EXPECT_EQ(ComponentIdOf(first.Get()), 1);
    EXPECT_EQ(ComponentIdOf(second.Get()), 2);
    EXPECT_EQ(OtherReferences(debugger.Get()), before + 2) << "both components hold the debugger";

    debugger->WriteLog2(first.Get(), B(u"one").Get(), 0, nullptr);
    // With no component named, the line goes under the number started last, here 2. The line
    // before it goes under 1, because First is asked for its own number.
    debugger->WriteLog2(nullptr, B(u"current").Get(), 0, nullptr);
    debugger->EndComponent(first.Get(), 0);
    EXPECT_EQ(OtherReferences(debugger.Get()), before + 1) << "the ended component let go";
    // First is started again after its end and gets 3, one above the highest number given, and not
    // its old 1 back.
    debugger->StartComponent(first.Get());
    EXPECT_EQ(ComponentIdOf(first.Get()), 3) << "numbering goes on from the highest number";

    const std::vector<std::string> lines = {
        "4|Debugger:0002:0000|-----[R] Filtering start-----",
        "0|Debugger:0002:0001|-----[First] Start component-----",
        "0|Debugger:0002:0002|-----[Second] Start component-----",
        "0|Debugger:0002:0001|one",
        "0|Debugger:0002:0002|current",
        "2|Debugger:0002:0001|-----[First] Failed-----",
        "0|Debugger:0002:0003|-----[First] Start component-----",
    };
    EXPECT_EQ(Lines(), lines);
    debugger->EndComponent(first.Get(), 1);
    debugger->EndComponent(second.Get(), 1);
    // Back to the baseline even though First was started twice, so each end gives back what its
    // start took.
    EXPECT_EQ(OtherReferences(debugger.Get()), before);
}

// A processor the rule goes on after leaves the rule's status true: its own error line decides its end.
TEST_F(DebuggerTest, AComponentThatWroteAnErrorLineEndsAsFailed) {
    ComPtr<IDispatch> first = Component(u"First");
    ComPtr<IDispatch> second = Component(u"Second");
    debugger->StartRule(B(u"R").Get(), 1);
    debugger->StartComponent(first.Get());
    debugger->WriteLog2(first.Get(), B(u"Status: Failed").Get(), kKVBLogError, nullptr);
    // The status passed is 1, for success, yet the expected end is a failed line of type 2,
    // because First wrote an error line while it ran.
    debugger->EndComponent(first.Get(), 1);
    debugger->StartComponent(second.Get());
    debugger->WriteLog2(second.Get(), B(u"a warning").Get(), kKVBLogWarning, nullptr);
    // A warning does not count against the component, so status 1 still ends as succeeded.
    debugger->EndComponent(second.Get(), 1);
    // The rule starts again without an EndRule between. Its number moves from 3 to 5, components
    // count from 1 again, and First's earlier error line no longer makes its end a failed one.
    debugger->StartRule(B(u"R").Get(), 1);
    debugger->StartComponent(first.Get());
    debugger->EndComponent(first.Get(), 1);

    const std::vector<std::string> lines = {
        "4|Debugger:0003:0000|-----[R] Executing start-----",
        "0|Debugger:0003:0001|-----[First] Start component-----",
        "2|Debugger:0003:0001|Status: Failed",
        "2|Debugger:0003:0001|-----[First] Failed-----",
        "0|Debugger:0003:0002|-----[Second] Start component-----",
        "1|Debugger:0003:0002|a warning",
        "0|Debugger:0003:0002|-----[Second] Succeeded-----",
        "4|Debugger:0005:0000|-----[R] Executing start-----",
        "0|Debugger:0005:0001|-----[First] Start component-----",
        "0|Debugger:0005:0001|-----[First] Succeeded-----",
    };
    EXPECT_EQ(Lines(), lines);
}

TEST_F(DebuggerTest, ComponentsWithoutSupportOrDescriptor) {
    // A descriptor answers IKVBComponent but not IKVBDebugSupport; a property array answers neither.
    ComPtr<IKVBComponent> descriptor = Create<IKVBComponent>(CLSID_KVBComponent);
    descriptor->put_RenderTitle(B(u"Bare").Get());
    sink->Name(descriptor.Get(), "Bare");
    ComPtr<IDispatch> plain = Create<IDispatch>(CLSID_KVBPropertyArray);
    sink->Name(plain.Get(), "Plain");

    // The three starts take numbers 1, 2 and 3, but only the one with a descriptor has a title to
    // write. As none of them can be told its number, later lines and ends fall under the current
    // number 3, even for Bare, which started as 1.
    debugger->StartComponent(descriptor.Get());
    debugger->StartComponent(plain.Get());
    debugger->StartComponent(nullptr);
    debugger->WriteLog2(descriptor.Get(), B(u"under the current number").Get(), 0, nullptr);
    debugger->EndComponent(descriptor.Get(), 1);
    debugger->EndComponent(plain.Get(), 0);
    debugger->EndComponent(nullptr, 0);

    const std::vector<std::string> lines = {
        "0|Debugger:0000:0001|-----[Bare] Start component-----",
        "0|Debugger:0000:0003|under the current number",
        "0|Debugger:0000:0003|-----[Bare] Succeeded-----",
    };
    EXPECT_EQ(Lines(), lines);
    const std::vector<std::string> events = {
        "WriteLog|0,1,0|100",          "StartComponent|Bare|0,1|100", "StartComponent|Plain|0,2|-",
        "StartComponent|null|0,3|-",   "WriteLog|0,3,0|200",          "WriteLog|0,3,0|300",
        "EndComponent|Bare|0,3,1|300", "EndComponent|Plain|0,3,0|-",  "EndComponent|null|0,3,0|-",
    };
    // Calls that write no line still raise their event, with a dash in place of the offset.
    EXPECT_EQ(Events(), events);
}

TEST_F(DebuggerTest, WriteLogEdges) {
    VARIANT offset;
    VariantInit(&offset);
    // Filled with a value the logger would not hand out, so any write to the offset would show.
    offset.vt = VT_I4;
    offset.lVal = -5;
    debugger->WriteLog(nullptr, 0, &offset);
    EXPECT_EQ(DebuggerTestOffset(offset), "-5") << "a null text leaves the offset alone";
    EXPECT_TRUE(logger->entries.empty());
    EXPECT_TRUE(sink->events.empty());

    // An empty text is a line, unlike a null one, and type 3 reaches the logger unchanged. The
    // next call passes no offset, so the variant keeps the 100 of this first entry.
    debugger->WriteLog(B(u"").Get(), 3, &offset);
    debugger->WriteLog(B(u"two\nlines").Get(), 0, nullptr);
    EXPECT_EQ(DebuggerTestOffset(offset), "100");
    EXPECT_EQ(Lines(),
              (std::vector<std::string>{"3|Debugger:0000:0000|", "0|Debugger:0000:0000|two\nlines"}));
}

TEST_F(DebuggerTest, EndWritesItsStatusOnlyAfterAStart) {
    debugger->End();
    EXPECT_TRUE(logger->entries.empty());

    ComPtr<IKVBBSTRArray> strings;
    ASSERT_EQ(debugger->get_Strings(strings.ReleaseAndGetAddressOf()), S_OK);
    ASSERT_TRUE(strings);
    strings->put_Item(B(u"kept until a start").Get(), nullptr);
    // Start empties the list that was handed out earlier: the pointer taken before the start sees
    // the size drop to 0.
    debugger->Start(B(u"Run").Get());
    LONG size = -1;
    strings->get_Size(&size);
    EXPECT_EQ(size, 0);

    // Drops the lines written by Start, leaving only those of the two ends.
    logger->entries.clear();
    debugger->End();
    // A second End without a new Start writes the status line again, so having been started once
    // is enough.
    debugger->End();
    EXPECT_EQ(Lines(), (std::vector<std::string>{"0|Debugger:0000:0000|-----Run Debug status-----",
                                                 "0|Debugger:0000:0000|-----Run Debug status-----"}));
}

TEST_F(DebuggerTest, PassesOnTheLoggersEventsOfItsProcess) {
    ComPtr<IKVBLogEvents> events;
    ASSERT_EQ(QueryInterfaceTo(debugger.Get(), events), S_OK);
    VARIANT data;
    VariantInit(&data);
    data.vt = VT_I4;
    data.lVal = 42;
    // The event carries another process id than the one set by put_LoggerPID, so the sink must not
    // hear of it.
    events->OnLogEvent(kPid + 1, 3, data);
    EXPECT_TRUE(sink->events.empty());
    events->OnLogEvent(kPid, 3, data);
    // Reads the sink directly, because Events() leaves out exactly the entries this test is about.
    EXPECT_EQ(sink->events, (std::vector<std::string>{"LoggerEvent|3|42"}));

    // Through the logger: its event for the debugger's own line arrives before the line's own event.
    sink->events.clear();
    debugger->WriteLog(B(u"x").Get(), 0, nullptr);
    EXPECT_EQ(sink->events, (std::vector<std::string>{"LoggerEvent|0|100", "WriteLog|0,0,0|100"}));
}

TEST_F(DebuggerTest, LetsGoOfTheLoggerWhenReleased) {
    EXPECT_EQ(logger->Listeners(), 1u);
    ComPtr<IKVBDebugger> second = NewDebugger();
    EXPECT_EQ(logger->Listeners(), 2u);
    const ULONG held = OtherReferences(static_cast<IKVBLogger*>(logger.Get()));
    second = nullptr;
    debugger = nullptr;
    EXPECT_EQ(logger->Listeners(), 0u);
    // Only a drop is required, not an exact count, so the check does not depend on how many
    // references a debugger keeps.
    EXPECT_LT(OtherReferences(static_cast<IKVBLogger*>(logger.Get())), held);
    // Written with the debugger's own process id, so the process filter cannot be the reason for
    // the silence.
    logger->Write(0, kPid, nullptr, nullptr, nullptr);
    EXPECT_TRUE(sink->events.empty()) << "a released debugger hears nothing more";
}

TEST_F(DebuggerTest, CreationWithWhatTheHostGives) {
    // A logger whose events cannot be found fails the creation with that error.
    logger->findFails = true;
    // The failed creation must also leave no connection behind, which the listener count on the
    // next line shows.
    NewDebugger(CONNECT_E_NOCONNECTION);
    EXPECT_EQ(logger->Listeners(), 1u) << "only the fixture's debugger";

    // A logger without events, or none at all: lines still reach the sinks, and the logger when there
    // is one.
    ComPtr<DebuggerTestPlainLogger> plain;
    ASSERT_EQ(vlm::CreateObject(plain), S_OK);
    UseLogger(static_cast<IKVBLogger*>(plain.Get()));
    ComPtr<IKVBDebugger> withPlain = NewDebugger();
    ASSERT_TRUE(withPlain);
    withPlain->Start(B(u"Run").Get());
    // Start writes twice: the opening entry of type -1 and the line that says the run has started.
    EXPECT_EQ(plain->writes, 2);

    UseLogger(nullptr);
    bstrArrayClass.reset(); // no string list either
    ComPtr<IKVBDebugger> alone = NewDebugger();
    ASSERT_TRUE(alone);
    // The fixture's sink listens to another debugger, so this one needs a sink of its own. Without
    // a logger there are no offsets, hence the dashes in the expected events.
    ComPtr<DebuggerTestSink> heard;
    vlm::CreateObject(heard);
    Listen(alone.Get(), heard.Get());
    alone->Start(B(u"Run").Get());
    alone->WriteLog(B(u"x").Get(), 0, nullptr);
    EXPECT_EQ(heard->events,
              (std::vector<std::string>{"WriteLog|0,0,0|-", "Start|Run|-", "WriteLog|0,0,0|-"}));
    ComPtr<IKVBBSTRArray> strings;
    // A missing list is reported as success with a null pointer, so callers have to check the
    // pointer and not just the result.
    EXPECT_EQ(alone->get_Strings(strings.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_FALSE(strings);
}

TEST_F(DebuggerTest, RegistersItselfAsTheScriptItemDebug) {
    ComPtr<DebuggerTestEngine> engine;
    ASSERT_EQ(vlm::CreateObject(engine), S_OK);
    ComPtr<IKVBUserInterface> ui;
    ASSERT_EQ(QueryInterfaceTo(debugger.Get(), ui), S_OK);
    // S_FALSE is a success code different from S_OK, so it shows that the engine's result is
    // passed back unchanged.
    EXPECT_EQ(ui->GenerateScript(engine.Get(), 0x1000001), S_FALSE) << "the engine's answer";
    EXPECT_EQ(engine->name, "debug");
    EXPECT_EQ(engine->flags, 6u);
    EXPECT_EQ(engine->object, static_cast<IUnknown*>(debugger.Get()));
    ASSERT_TRUE(engine->info);
    TYPEATTR* attributes = nullptr;
    ASSERT_EQ(engine->info->GetTypeAttr(&attributes), S_OK);
    EXPECT_EQ(attributes->guid, IKVBDebugger::iid);
    // The attributes belong to the type information and must be given back to the same object that
    // supplied them.
    engine->info->ReleaseTypeAttr(attributes);

    LONG id = 0;
    HICON icon = nullptr;
    BSTR path = nullptr;
    EXPECT_EQ(ui->Configure(nullptr, &id), E_NOTIMPL);
    EXPECT_EQ(ui->Close(), E_NOTIMPL);
    EXPECT_EQ(ui->GetIcon(&icon), E_NOTIMPL);
    EXPECT_EQ(ui->GetCommandId(&id), E_NOTIMPL);
    EXPECT_EQ(ui->GetHelpPath(&path), E_NOTIMPL);
}

// What a rule script does: names, booleans for the status and an offset by reference.
TEST_F(DebuggerTest, AnswersThroughItsDispatchInterface) {
    ComPtr<IDispatch> first = Component(u"First");
    // Calls a member by name, as a script would, and returns the HRESULT. It also checks on each
    // call that no result value comes back.
    const auto call = [&](const char16_t* name, std::vector<vlm::Variant> args) {
        const vlm::testing::DispatchOutcome outcome =
            vlm::testing::DispatchCall(debugger.Get(), name, std::move(args));
        EXPECT_EQ(outcome.result.Type(), VT_EMPTY) << "no member has a result";
        return outcome.hr;
    };
    VARIANT offset;
    VariantInit(&offset);
    VARIANT byReference;
    VariantInit(&byReference);
    // A variant that points to another variant is how a script passes a variable by reference, so
    // the offset written by the debugger lands in the local variable.
    byReference.vt = VT_BYREF | VT_VARIANT;
    byReference.pvarVal = &offset;

    EXPECT_EQ(call(u"StartRule", {vlm::Variant(u"Orders"), vlm::Variant(0)}), S_OK);
    EXPECT_EQ(call(u"StartComponent", {vlm::Variant(first.Get())}), S_OK);
    EXPECT_EQ(call(u"WriteLog", {vlm::Variant(u"line"), vlm::Variant(0)}), S_OK);
    // The lower-case name must find the same member, since names are matched without regard to
    // case.
    EXPECT_EQ(call(u"writelog", {vlm::Variant(u"line"), vlm::Variant(0), vlm::Variant(byReference)}), S_OK);
    // This is the fourth entry, after the rule, the component and the first text line, hence 400.
    EXPECT_EQ(DebuggerTestOffset(offset), "400");
    EXPECT_EQ(call(u"EndComponent", {vlm::Variant(first.Get()), vlm::Variant(true)}), S_OK);
    EXPECT_EQ(call(u"EndRule", {vlm::Variant(u"Orders"), vlm::Variant(0), vlm::Variant(false)}), S_OK);
    // The offset may be left out, as the first WriteLog call shows, but the type may not. The
    // refused call adds nothing to the lines expected below.
    EXPECT_EQ(call(u"WriteLog", {vlm::Variant(u"line")}), DISP_E_BADPARAMCOUNT);

    const std::vector<std::string> lines = {
        "4|Debugger:0002:0000|-----[Orders] Filtering start-----",
        "0|Debugger:0002:0001|-----[First] Start component-----",
        "0|Debugger:0002:0001|line",
        "0|Debugger:0002:0001|line",
        "0|Debugger:0002:0001|-----[First] Succeeded-----",
        "5|Debugger:0002:0000|-----[Orders] Filtering failed-----",
    };
    EXPECT_EQ(Lines(), lines);
}

// Adds a debug file to the fixture by naming a path in the registry. The file itself is left for
// the debugger to create.
class DebugFileTest : public DebuggerTest {
protected:
    void SetUp() override {
        path = home.Path() + "/debug.txt";
        // Has to be stored before the base SetUp, which reloads the settings and then creates the
        // debugger.
        vlm::testing::SetText(HKEY_LOCAL_MACHINE, "Software\\Orvane\\Velmora", "DebugFile", path);
        DebuggerTest::SetUp();
    }
    std::string path;
};

TEST_F(DebugFileTest, MirrorsEveryLineWithCrLf) {
    debugger->Start(B(u"Run").Get());
    debugger->StartRule(B(u"Orders").Get(), 0);
    debugger->WriteLog(B(u"two\nlines").Get(), 0, nullptr);
    debugger->WriteLog(nullptr, 0, nullptr);
    debugger->End();
    // CR LF is added after each line, while the line feed inside a text stays as it is. The null
    // text leaves nothing, and neither does the opening -1 entry that goes to the logger.
    EXPECT_EQ(FileText(path), "-----[Run] Started\r\n-----[Orders] Filtering start-----\r\ntwo\nlines\r\n"
                              "-----Run Debug status-----\r\n");
}

TEST_F(DebugFileTest, NothingOnDiskWithoutTheSetting) {
    vlm::testing::SetText(HKEY_LOCAL_MACHINE, "Software\\Orvane\\Velmora", "DebugFile", "");
    // The debugger was created while the setting still named a path. The missing file therefore
    // shows that creation alone leaves nothing on disk and that a line written after the reload
    // follows the emptied setting.
    vlm::ReloadSettings();
    debugger->WriteLog(B(u"x").Get(), 0, nullptr);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(logger->entries.size(), 1u);
}

// Debuggers on several threads append to one file: every line arrives whole and none is lost.
TEST_F(DebugFileTest, LinesOfSeveralThreadsNeverMix) {
    // Without a logger the threads do not meet in the test logger, and the file is what they
    // share.
    UseLogger(nullptr);
    constexpr int kThreads = 8;
    constexpr int kLines = 200;
    auto lineOf = [](int thread, int n) {
        return std::string(1, static_cast<char>('a' + thread)) + std::to_string(n) +
               std::string(3000 + 97 * thread, static_cast<char>('A' + thread));
    };
    // Filled completely before the first thread starts, so the threads only read the vector.
    std::vector<ComPtr<IKVBDebugger>> debuggers;
    for (int t = 0; t < kThreads; ++t)
        debuggers.push_back(NewDebugger());
    std::vector<std::thread> threads;
    // The thread number is captured by value because the loop variable changes. The rest is
    // captured by reference and outlives the threads, which are joined below.
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int n = 0; n < kLines; ++n)
                debuggers[t]->WriteLog(KVBBstrText(lineOf(t, n)).Get(), 0, nullptr);
        });
    for (std::thread& thread : threads)
        thread.join();

    const std::string text = FileText(path);
    // Holds the number of the next line due from each thread. Threads may interleave in any way,
    // but the lines of one thread must appear in the order it wrote them.
    std::vector<int> next(kThreads, 0);
    std::size_t start = 0;
    int total = 0;
    while (start < text.size()) {
        const std::size_t end = text.find("\r\n", start);
        ASSERT_NE(end, std::string::npos) << "the file ends inside a line";
        const std::string line = text.substr(start, end - start);
        // The first letter names the thread. An empty line becomes -1, and the range check has to
        // come before t is used as an index.
        const int t = line.empty() ? -1 : line[0] - 'a';
        ASSERT_TRUE(t >= 0 && t < kThreads) << "a line of no thread at " << start;
        ASSERT_EQ(line, lineOf(t, next[t])) << "a mixed or out-of-order line at " << start;
        ++next[t];
        ++total;
        // Steps over both characters of the line ending.
        start = end + 2;
    }
    // The loop cannot notice lines missing at the end of a thread's sequence, so the total of 8 *
    // 200 = 1600 is checked as well.
    EXPECT_EQ(total, kThreads * kLines);
}

} // namespace
