// The script executer of the components library served by the host's script thread: the host
// runtime over a temporary home with the library registered, rules written by the rule script
// generator and run in the host's script engine.
#include "host/script/HostRuntime.h"
#include "host/script/ScriptEngine.h"

#include "engine/ScriptExecuterInterfaces.h"
#include "engine/tests/ExecuterTestObjects.h"
#include "engine/tests/ScriptTestObjects.h"
#include "framework/interfaces/DataObjectCreation.h"
#include "framework/interfaces/MessageInterface.h"
#include "framework/tests/LibraryEntry.h"
#include "host/script/ScriptEngineInterface.h"
#include "host/tests/script/ExecuterHostTestObjects.h"
#include "platform/testing/TempHome.h"
#include "platform/win32/FailureTally.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>

namespace executer_host_test {

namespace {

using Calls = std::vector<std::string>;
using Masks = std::vector<LONG>;

// The mask of a rule's processing script. Preparation asks a rule for its filtering script with
// 0x1 first and then for this one, which is the order the mask checks below expect.
constexpr LONG kProcessing = vlm::ExecuterHost::kProcessingMask;

// One rule: a filter in its filters holder, a processor in its processing holder.
struct TestRule {
    ComPtr<ExecuterTestRule> rule;
    ComPtr<CScriptTestFilter> filter;
    ComPtr<CScriptTestProcessor> processor;
};

// The executer under test comes out of the running host, while the rules, messages and debugger
// are the test's own objects. The usual order in a test is AddRule, InitNew, ProcessMessage, then
// ExecuteMessage or ProcessQueue. InitNew must come again after the rule set changes, because the
// scripts are written there.
class ExecuterHostTest : public HolderFixture {
protected:
    // Each step needs the one before: the library is registered before the runtime starts, and the
    // executer can be asked for only once the runtime runs. A failed ASSERT here keeps the test
    // body from running.
    void SetUp() override {
        ASSERT_EQ(vlm::testing::CallLibraryEntry(COMPONENTS_LIBRARY_PATH, "DllRegisterServer"), S_OK);
        ASSERT_EQ(runtime.Start(), S_OK);
        // Puts the test's message class behind the message class id in the host's registrator. The
        // test of the data listeners serves the library's own class under the same id instead.
        runtime.HostRegistrator()->Serve(CLSID_KVBMessage, &vlm::CreateInstance<ExecuterTestMessage>);
        executer = FromChain<IKVBScriptExecuter>(CLSID_KVBScriptExecuter);
        ASSERT_TRUE(executer);
        vlm::CreateObject(rules);
        vlm::CreateObject(debugger);
    }
    // The executer was obtained through the runtime, so it is let go while the runtime still runs.
    // The rules and the debugger belong to the test and may stay until the fixture is destroyed.
    void TearDown() override {
        executer = nullptr;
        runtime.Stop();
    }

    // Creates an object through the runtime's system registrator and returns it as I. The HRESULT
    // is not passed on, so a failure shows only as an empty pointer, which the caller has to
    // check.
    template <class I> ComPtr<I> FromChain(REFCLSID clsid) {
        // CreateInstance2 takes pointers to non-const ids, so both are copied into locals first.
        GUID wanted = clsid, iid = I::iid;
        ComPtr<IUnknown> object;
        runtime.SystemRegistrator()->CreateInstance2(&wanted, &iid, 0, object.ReleaseAndGetAddressOf());
        ComPtr<I> typed;
        if (object)
            object.As(typed);
        return typed;
    }

    // Builds a rule with one filter and one processor and appends it to the rule set, so the order
    // of the calls is the order of filtering. In flags, 0x1 lets filtering continue after a match
    // and 0x2 keeps the rule out of it. filterResult is what the filter answers: 1 matches, 0 does
    // not. The returned pointers are the very objects the scripts run, so their run counts can be
    // read afterwards.
    TestRule AddRule(const char16_t* title, LONG flags, LONG filterResult) {
        TestRule r;
        vlm::CreateObject(r.rule);
        vlm::CreateObject(r.filter);
        vlm::CreateObject(r.processor);
        r.filter->Descriptor()->put_ScriptName(vlm::Bstr(u"F").Get());
        r.processor->Descriptor()->put_ScriptName(vlm::Bstr(u"P").Get());
        r.filter->result = filterResult;
        r.rule->title = title;
        r.rule->flags = flags;
        r.rule->holders = {
            NewHolder(u"Filters", 0x11, {static_cast<IKVBUserInterface*>(r.filter.Get())}),
            NewHolder(u"Processing", 0xE00075E, {static_cast<IKVBUserInterface*>(r.processor.Get())})};
        rules->put_Item(r.rule.Get(), nullptr);
        return r;
    }

    // Gives each message its own data object, so a test can tell by pointer whether an item's
    // message holds the same text.
    static ComPtr<ExecuterTestMessage> NewMessage() {
        ComPtr<ExecuterTestMessage> message;
        vlm::CreateObject(message);
        message->full = NewDataObject();
        return message;
    }

    // Reaches IUnknown by way of the rule set interface, which names one definite base. The
    // pointer carries no reference of its own; the fixture's rules member keeps the object alive.
    IUnknown* RuleSet() const { return static_cast<IExecuterTestRuleArray*>(rules.Get()); }

    // Reads the whole log as it stands now. A file that cannot be opened gives an empty string, so
    // a search for an expected line then fails in the test's own check.
    std::string LogText() {
        vlm::Bstr name;
        runtime.Logger()->get_Filename(name.ReleaseAndGetAddressOf());
        std::ifstream file(vlm::WideToAnsi(name.View()), std::ios::binary);
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    }

    // Declared first and so destroyed last: the runtime and the objects below it are gone before
    // the temporary home is.
    vlm::testing::TempHome home;
    vlm::HostRuntime runtime;
    ComPtr<IKVBScriptExecuter> executer;
    ComPtr<ExecuterTestRuleArray> rules;
    ComPtr<ExecuterTestDebugger> debugger;
};

// Asks the components library's registrator, not the host's, for the script engine class, then
// runs a small script in what comes back to show that it is a working engine.
TEST_F(ExecuterHostTest, LibrariesGetTheHostsScriptEngineByClassId) {
    // A borrowed pointer; the runtime's module list holds the reference. It stays null when no
    // module has the name, and the ASSERT after the loop then ends the test.
    IKVBRegistrator* components = nullptr;
    for (const vlm::HostRuntime::LinkedModule& module : runtime.Modules())
        if (module.name == "components")
            components = module.registrator.Get();
    ASSERT_TRUE(components);
    // Both values of the third CreateInstance2 argument must lead to a working engine; FromChain
    // passes only 0.
    for (LONG local : {0, 1}) {
        SCOPED_TRACE(local);
        GUID clsid = CLSID_KVBScriptEngine, iid = IKVBScriptEngine::iid;
        ComPtr<IUnknown> object;
        EXPECT_EQ(components->CreateInstance2(&clsid, &iid, local, object.ReleaseAndGetAddressOf()), S_OK);
        ComPtr<IKVBScriptEngine> engine;
        ASSERT_EQ(object.As(engine), S_OK);
        EXPECT_EQ(engine->Prepare(&CLSID_JScript, 0), S_OK);
        EXPECT_EQ(engine->put_Code(vlm::Bstr(u"var answer = 6 * 7;").Get()), S_OK);
        EXPECT_EQ(engine->Execute(), S_OK);
    }
}

// Each case prepares three rules afresh, filters one message and then runs the item, checking the
// run counts after each of the two steps. Filtering and processing are thereby seen to be
// separate.
TEST_F(ExecuterHostTest, TheFiltersChooseTheRulesWhoseProcessingTheItemRuns) {
    struct RuleCase {
        LONG flags;
        LONG filter;
        // Expected runs of the filter for the one message. It is 0 for a rule that takes no part,
        // and for a rule that comes after the one that ended the filtering.
        int filterRuns;
        bool matched;
    };
    struct Case {
        const char* name;
        RuleCase rules[3];
    };
    // In the second case R1 matches and its flag 0x1 lets filtering go on, R2 has 0x2 and is
    // skipped although its filter would answer 1, and R3 matches, so R1 and R3 are listed. In the
    // first case R3 would match too, but R2 has matched with flags 0 and its filter never runs.
    const Case cases[] = {
        {"the first match ends the filtering", {{0, 0, 1, false}, {0, 1, 1, true}, {0, 1, 0, false}}},
        {"continue with the next rule; a rule that takes no part is passed over",
         {{0x1, 1, 1, true}, {0x2, 1, 0, false}, {0, 1, 1, true}}},
        {"nothing matches", {{0, 0, 1, false}, {0x1, 0, 1, false}, {0, 0, 1, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rules->Clear();
        std::vector<TestRule> made;
        for (int i = 0; i < 3; ++i)
            made.push_back(AddRule(i == 0   ? u"R1"
                                   : i == 1 ? u"R2"
                                            : u"R3",
                                   c.rules[i].flags, c.rules[i].filter));
        ASSERT_EQ(executer->InitNew(RuleSet(), nullptr, 0), S_OK);

        ComPtr<ExecuterTestMessage> message = NewMessage();
        // Starts empty for each case, so what is listed afterwards comes from this one
        // ProcessMessage call.
        ComPtr<ExecuterTestRuleArray> matched;
        vlm::CreateObject(matched);
        ComPtr<IKVBScriptExecuterItem> item;
        ComPtr<IKVBMessage> next;
        ASSERT_EQ(executer->ProcessMessage(nullptr, message.Get(),
                                           static_cast<IExecuterTestRuleArray*>(matched.Get()),
                                           item.ReleaseAndGetAddressOf(), next.ReleaseAndGetAddressOf()),
                  S_OK);

        std::vector<IKVBRule*> expected;
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            // Holds for all three rules, including one that takes no part or is never reached:
            // preparation asks for each script exactly once, whatever the flags.
            EXPECT_EQ(made[i].rule->masks, (Masks{0x1, kProcessing}))
                << "both scripts written at preparation";
            EXPECT_EQ(made[i].filter->runs, c.rules[i].filterRuns);
            EXPECT_EQ(made[i].processor->runs, 0) << "processing waits for the item";
            if (c.rules[i].matched)
                expected.push_back(made[i].rule.Get());
        }
        // Compared as pointers and in order, so a matched rule that is missing, doubled or out of
        // place fails the check.
        std::vector<IKVBRule*> listed;
        for (const ComPtr<IKVBRule>& rule :
             vlm::ReadRuleList(static_cast<IExecuterTestRuleArray*>(matched.Get())).rules)
            listed.push_back(rule.Get());
        EXPECT_EQ(listed, expected) << "the matched rules are reported into the caller's rule set";

        // Without a match there is no item, and the message handed back is the caller's own. A
        // caller can therefore go on with next in either case.
        if (expected.empty()) {
            EXPECT_FALSE(item);
            EXPECT_EQ(next.Get(), static_cast<IKVBMessage*>(message.Get()));
            continue;
        }
        ASSERT_TRUE(item);
        ComPtr<IKVBMessage> own;
        item->get_Message(own.ReleaseAndGetAddressOf());
        EXPECT_EQ(next, own) << "the item's message is the one to use from now on";
        EXPECT_NE(next.Get(), static_cast<IKVBMessage*>(message.Get()));
        // The item's own message is the library's message class, holding the same text.
        ComPtr<IDispatch> text;
        own->get_Message(text.ReleaseAndGetAddressOf());
        EXPECT_EQ(text.Get(), static_cast<IDispatch*>(message->full.Get()));

        // Starts at -1, which is neither outcome, so an output that was left unwritten cannot pass
        // for a result.
        LONG succeeded = -1;
        EXPECT_EQ(executer->ExecuteMessage(item.Get(), &succeeded), S_OK);
        EXPECT_EQ(succeeded, 1);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(made[i].processor->runs, c.rules[i].matched ? 1 : 0) << i;
    }
}

// A rule without filters writes the plain filtering script, which the host answers without running
// it; a debug run writes the script with its debug calls, which runs. Both must match the same rules
// and leave the message the same Result.
TEST_F(ExecuterHostTest, ARuleWithoutFiltersMatchesAsItsScriptDoes) {
    struct RuleCase {
        bool filtered; // with a filter giving filter, else without any
        LONG flags;
        LONG filter;
    };
    struct Case {
        const char* name;
        std::vector<RuleCase> rules;
        // Positions in rules of the rules expected to match, in the order they are reported.
        std::vector<std::size_t> matched;
        // Counts the rules that filtering reaches and that take part. With three rules of which
        // the first fails and the second matches with flags 0, it is 2, since the third is not
        // reached.
        int runs;    // filtering runs per message
        // A rule that matches leaves 0 and one that does not leaves 1, so the last rule run
        // decides. In "continuing to a rule that fails", rule 0 leaves 0 and rule 1 then
        // overwrites it with 1.
        LONG result; // the message's Result after the last of them
    };
    const Case cases[] = {
        {"alone", {{false, 0, 0}}, {0}, 1, 0},
        {"after a rule that fails", {{true, 0, 0}, {false, 0, 0}, {false, 0, 0}}, {1}, 2, 0},
        {"continuing to a rule that fails", {{false, 0x1, 0}, {true, 0, 0}}, {0}, 2, 1},
        {"continuing to one that matches", {{false, 0x1, 0}, {true, 0x1, 1}, {false, 0, 0}}, {0, 1, 2}, 3, 0},
        {"taking no part", {{false, 0x2, 0}, {true, 0, 0}}, {}, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool debug : {false, true}) {
            SCOPED_TRACE(debug ? "debug run" : "plain run");
            rules->Clear();
            // The debugger is shared by all cases, so its calls are dropped here to keep the count
            // of starts below to this run.
            debugger->calls.clear();
            std::vector<TestRule> made;
            for (const RuleCase& rc : c.rules) {
                made.push_back(AddRule(u"R", rc.flags, rc.filter));
                // Replaces the holder that AddRule filled with an empty one. This has to happen
                // before InitNew, because the rule writes its scripts from its holders there.
                if (!rc.filtered)
                    made.back().rule->holders[0] = NewHolder(u"Filters", 0x11, {});
            }
            ASSERT_EQ(executer->InitNew(RuleSet(), debug ? debugger.Get() : nullptr, 0), S_OK);

            // Two messages over the same engines: the second meets what the first one's check left.
            for (int m = 0; m < 2; ++m) {
                ComPtr<ExecuterTestMessage> message = NewMessage();
                // 5 is neither of the two results filtering leaves, so the check below shows that
                // the run really wrote one.
                message->result = vlm::Variant(int32_t{5});
                ComPtr<ExecuterTestRuleArray> matched;
                vlm::CreateObject(matched);
                // Neither the item nor the next message is wanted here, and both outputs may be
                // null.
                executer->ProcessMessage(nullptr, message.Get(),
                                         static_cast<IExecuterTestRuleArray*>(matched.Get()), nullptr,
                                         nullptr);
                // Turns the reported rules back into their positions in made, so that they can be
                // compared with the table.
                std::vector<std::size_t> listed;
                for (const ComPtr<IKVBRule>& rule :
                     vlm::ReadRuleList(static_cast<IExecuterTestRuleArray*>(matched.Get())).rules)
                    for (std::size_t i = 0; i < made.size(); ++i)
                        if (rule.Get() == made[i].rule.Get())
                            listed.push_back(i);
                EXPECT_EQ(listed, c.matched);
                EXPECT_EQ(message->result.Type(), VT_I4);
                EXPECT_EQ(message->ResultNumber(), c.result);
                EXPECT_EQ(message->parses, c.runs) << "each rule parses the message, plain or not";
            }
            // Two runs are one for each message. This relies on the table having a filtered rule
            // only where filtering reaches it; a filtered rule placed after a match that ends
            // filtering would need another count.
            for (std::size_t i = 0; i < made.size(); ++i)
                if (c.rules[i].filtered) {
                    EXPECT_EQ(made[i].filter->runs, 2) << "a rule with a filter runs its script, rule " << i;
                }
            // Only the start of a rule's run is counted. No item is executed here, so these are
            // all filtering runs: three runs per message give 6 over the two messages.
            const auto starts =
                std::count_if(debugger->calls.begin(), debugger->calls.end(),
                              [](const std::string& call) { return call.rfind("StartRule", 0) == 0; });
            EXPECT_EQ(starts, debug ? 2 * c.runs : 0) << "a debug run runs every script";
        }
    }
}

// Preparing with a debugger adds 0x1000000 to both masks, so the filtering mask 0x1 becomes
// 0x1000001.
TEST_F(ExecuterHostTest, ADebugRunWritesTheDebugCallsAndReportsBothRunKinds) {
    TestRule r = AddRule(u"Orders", 0, 1);
    ASSERT_EQ(executer->InitNew(RuleSet(), debugger.Get(), 1), S_OK);
    EXPECT_EQ(r.rule->masks, (Masks{0x1000001, 0x1000000 | kProcessing}));
    ComPtr<ExecuterTestMessage> message = NewMessage();
    ComPtr<IKVBScriptExecuterItem> item;
    executer->ProcessMessage(nullptr, message.Get(), nullptr, item.ReleaseAndGetAddressOf(), nullptr);
    ASSERT_TRUE(item);
    LONG succeeded = -1;
    executer->ExecuteMessage(item.Get(), &succeeded);
    EXPECT_EQ(succeeded, 1);
    // The number after the title is the kind of run: 0 for the filtering done in ProcessMessage, 1
    // for the processing done in ExecuteMessage. The first four calls come from the one, the last
    // four from the other.
    EXPECT_EQ(debugger->calls,
              (Calls{"StartRule Orders 0", "StartComponent", "EndComponent 1", "EndRule Orders 0 1",
                     "StartRule Orders 1", "StartComponent", "EndComponent 1", "EndRule Orders 1 1"}));
}

// Three messages are queued and the first item is run directly, so the queue has two left to run.
// The processor notes the host's value 1 on each run, which shows whether the host reports queue
// processing at that moment.
TEST_F(ExecuterHostTest, ProcessQueueRunsTheQueuedItemsNotRunYetWhileTheHostSaysItProcessesItsQueue) {
    TestRule r = AddRule(u"Orders", 0, 1);
    std::vector<LONG> processing;
    // Runs inside the processor's Execute. The -1 would stay in the list if GetValue wrote
    // nothing.
    r.processor->onRun = [&] {
        LONG value = -1;
        runtime.SystemObject()->GetValue(1, &value);
        processing.push_back(value);
    };
    executer->InitNew(RuleSet(), nullptr, 0);
    ComPtr<IKVBScriptExecuterItem> first;
    executer->ProcessMessage(nullptr, NewMessage().Get(), nullptr, first.ReleaseAndGetAddressOf(), nullptr);
    // No item is asked for, so the test holds neither the items nor their messages; they have to
    // live on in the executer until the queue is run.
    for (int i = 0; i < 2; ++i)
        executer->ProcessMessage(nullptr, NewMessage().Get(), nullptr, nullptr, nullptr);
    executer->ExecuteMessage(first.Get(), nullptr);
    EXPECT_EQ(processing, (std::vector<LONG>{0}));

    // All queued runs are over when the call returns, so the list can be read at once without
    // waiting.
    EXPECT_EQ(executer->ProcessQueue(), S_OK);
    EXPECT_EQ(processing, (std::vector<LONG>{0, 1, 1})) << "the item run before is not run again";
    LONG after = -1;
    runtime.SystemObject()->GetValue(1, &after);
    EXPECT_EQ(after, 0);
    EXPECT_EQ(executer->ProcessQueue(), S_OK);
    EXPECT_EQ(r.processor->runs, 3) << "the queue was emptied";
}

// Takes an item to its end in both ways, directly and through the queue, and expects the same
// flags. The filter keeps answering 1, so only the processor's result differs between the passes.
TEST_F(ExecuterHostTest, AnItemsFlagsTellThatItRanAndWhetherItsResultMarksSuccess) {
    constexpr LONG kRun = vlm::ExecuterHost::kItemRun, kSucceeded = vlm::ExecuterHost::kItemSucceeded;
    TestRule r = AddRule(u"Orders", 0, 1);
    executer->InitNew(RuleSet(), nullptr, 1);
    for (const LONG processorResult : {1, 0}) {
        SCOPED_TRACE(processorResult);
        // Changed after InitNew and still effective, because the script calls the processor object
        // at run time. A result of 1 gives both flags, a result of 0 gives only kRun.
        r.processor->result = processorResult;
        const LONG expected = processorResult ? kRun | kSucceeded : kRun;
        ComPtr<IKVBScriptExecuterItem> executed, queued;
        executer->ProcessMessage(nullptr, NewMessage().Get(), nullptr, executed.ReleaseAndGetAddressOf(),
                                 nullptr);
        LONG succeeded = -1, flags = -1;
        executer->ExecuteMessage(executed.Get(), &succeeded);
        EXPECT_EQ(succeeded, processorResult);
        executed->get_Flags(&flags);
        EXPECT_EQ(flags, expected) << "run through Execute message";
        executer->ProcessMessage(nullptr, NewMessage().Get(), nullptr, queued.ReleaseAndGetAddressOf(),
                                 nullptr);
        queued->get_Flags(&flags);
        // An item that waits in the queue has no flags yet; both are set by the run.
        EXPECT_EQ(flags, 0);
        executer->ProcessQueue();
        queued->get_Flags(&flags);
        EXPECT_EQ(flags, expected) << "run by the queue";
    }
}

TEST_F(ExecuterHostTest, AFilteringRunThatFailsIsLoggedAndMatchesNothing) {
    // The filter would answer 1 and its rule has flags 0, so without the failure it would match
    // and end the filtering. That Next runs shows that the failed rule counts as not matched and
    // filtering goes on.
    TestRule broken = AddRule(u"Broken", 0, 1);
    broken.filter->failure = E_FAIL;
    TestRule next = AddRule(u"Next", 0, 1);
    executer->InitNew(RuleSet(), nullptr, 0);
    ComPtr<IKVBScriptExecuterItem> item;
    executer->ProcessMessage(nullptr, NewMessage().Get(), nullptr, item.ReleaseAndGetAddressOf(), nullptr);
    ASSERT_TRUE(item);
    executer->ExecuteMessage(item.Get(), nullptr);
    EXPECT_EQ(broken.processor->runs, 0);
    EXPECT_EQ(next.processor->runs, 1);
    // The search text stops after 0x, so the test does not depend on which error number is logged.
    EXPECT_NE(LogText().find("Rule \"Broken\" not filtered: 0x"), std::string::npos) << LogText();
}

inline constexpr CLSID CLSID_NamingTestProcessor = MakeGuid("5B1D2E30-7C4A-4F10-9E21-3A4B5C6D7E31");

// A processor that sets the variables it names and, when told, cannot take part in the script it is
// made into, as one whose file is missing.
class CNamingTestProcessor final
    : public CKVBProcessorVariableImpl<CNamingTestProcessor, CLSID_NamingTestProcessor, 243,
                                       KVBCommandId(KVBCommandGroup::Processors, 7), kScriptTestRegistration>,
      public ScriptTestDefaults<CNamingTestProcessor> {
public:
    static constexpr const char* helpPage = "NamingTestProcessor";
    static constexpr LONG category = 0x4;
    using ScriptTestDefaults<CNamingTestProcessor>::SetupDescriptor;
    // The script text for a component named k: for Parser it is "Retval = Parser.Execute();".
    static std::string Fragment(const std::string& k, LONG) { return "Retval = " + k + ".Execute();"; }

    // Reports the failure and then writes the script as usual, so the component is counted as
    // failed while its HRESULT is still that of the normal generation.
    HRESULT GenerateScript(IKVBScriptEngine* engine, LONG mask) override {
        if (failsWhileMade)
            vlm::CountScriptFailure();
        return ScriptTestDefaults<CNamingTestProcessor>::GenerateScript(engine, mask);
    }
    HRESULT Execute(LONG* result) override {
        ++runs;
        if (result)
            *result = 1;
        return S_OK;
    }
    // Copies names into the inherited list at the moment it is asked, so a test may set them after
    // the object is created, as long as that is before the scripts are made.
    HRESULT GetVariableCount(LONG* count) override {
        variableNames_ = names;
        if (count)
            *count = static_cast<LONG>(names.size());
        return S_OK;
    }

    std::vector<std::string> names;
    bool failsWhileMade = false;
    int runs = 0;
};

// A component the rule's scripts were made without fails every message the rule takes, however the
// rule runs it: the filters' components and the processing's, each once, however many of its names
// were refused.
TEST_F(ExecuterHostTest, ComponentsARulesScriptsWereMadeWithoutFailEachMessageTheRuleTakes) {
    // Everything is set before the component goes into a holder and InitNew runs. The category
    // matches the holder: 0x1 for the filters, 0x4 for the processing.
    const auto naming = [](const char16_t* scriptName, LONG category, std::vector<std::string> names,
                           bool failsWhileMade) {
        ComPtr<CNamingTestProcessor> component;
        vlm::CreateObject(component);
        component->Descriptor()->put_ScriptName(vlm::Bstr(scriptName).Get());
        component->Descriptor()->put_Category(category);
        component->names = std::move(names);
        component->failsWhileMade = failsWhileMade;
        return component;
    };
    struct Case {
        const char* name;
        LONG flags;
        LONG filter;
        // The 3 are Lookup, Parser and Letter. Letter counts once although both its names are
        // refused and it also fails while being made; Writer, whose name is accepted, does not
        // count.
        std::uint64_t failed; // per message
    };
    const Case cases[] = {
        {"taken", 0, 1, 3},
        {"not taken", 0, 0, 0},
        {"switched off", 0x2, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rules->Clear();
        TestRule r = AddRule(u"Orders", c.flags, c.filter);
        const ComPtr<CNamingTestProcessor> lookup = naming(u"Lookup", 0x1, {"Date"}, false);
        const ComPtr<CNamingTestProcessor> parser = naming(u"Parser", 0x4, {"Number"}, false);
        const ComPtr<CNamingTestProcessor> letter = naming(u"Letter", 0x4, {"my var", "2x"}, true);
        const ComPtr<CNamingTestProcessor> writer = naming(u"Writer", 0x4, {"Total"}, false);
        r.rule->holders = {NewHolder(u"Filters", 0x11,
                                     {static_cast<IKVBUserInterface*>(lookup.Get()),
                                      static_cast<IKVBUserInterface*>(r.filter.Get())}),
                           NewHolder(u"Processing", 0xE00075E,
                                     {static_cast<IKVBUserInterface*>(parser.Get()),
                                      static_cast<IKVBUserInterface*>(letter.Get()),
                                      static_cast<IKVBUserInterface*>(writer.Get())})};
        ASSERT_EQ(executer->InitNew(RuleSet(), nullptr, 0), S_OK);
        // The count is a running total, so only the difference from here on belongs to this case.
        const std::uint64_t before = vlm::ComponentFailureCount();
        for (int message = 0; message < 2; ++message) {
            ComPtr<IKVBScriptExecuterItem> item;
            executer->ProcessMessage(nullptr, NewMessage().Get(), nullptr, item.ReleaseAndGetAddressOf(),
                                     nullptr);
            // There is an item only in the "taken" case; the other two produce none and leave
            // nothing to execute.
            if (item)
                executer->ExecuteMessage(item.Get(), nullptr);
        }
        // For "taken" this is 2 * 3 = 6. For "not taken" it is 0 although Lookup belongs to the
        // filters that were run, since a rule has to take the message for its failures to count.
        EXPECT_EQ(vlm::ComponentFailureCount() - before, 2 * c.failed);
        EXPECT_EQ(writer->runs, c.failed ? 2 : 0) << "the rule runs the rest";
    }
    // Each refused name is one log line, written once, while the scripts are made.
    const std::string log = LogText();
    for (const char* name :
         {"\"Date\" of Lookup", "\"Number\" of Parser", "\"my var\" of Letter", "\"2x\" of Letter"}) {
        std::size_t lines = 0;
        // Counts every occurrence of the text, moving on by one character after each hit.
        for (std::size_t at = log.find(name); at != std::string::npos; at = log.find(name, at + 1))
            ++lines;
        // One line for each of the three cases, because each calls InitNew once. The switched-off
        // rule logs its names too, and the two messages of a case add no lines.
        EXPECT_EQ(lines, std::size(cases)) << name << "\n" << log;
    }
}

// Drives an ExecuterHost directly, so that the engines it prepares can be looked at. Two rules in
// two arrays make four engines for each preparation.
TEST_F(ExecuterHostTest, TheEnginesOfOnePreparationShareOneHeap) {
    AddRule(u"R1", 0x1, 1);
    AddRule(u"R2", 0x1, 0);
    vlm::ExecuterHost host;
    auto prepare = [&] {
        std::vector<ComPtr<IKVBScriptEngine>> engines;
        ComPtr<IKVBScriptEngineArray> arrays[2] = {
            FromChain<IKVBScriptEngineArray>(CLSID_KVBScriptEngineArray),
            FromChain<IKVBScriptEngineArray>(CLSID_KVBScriptEngineArray)};
        KVBPrepareRequest request{arrays[0].Get(), arrays[1].Get(), RuleSet(), nullptr};
        host.Prepare(request);
        for (const ComPtr<IKVBScriptEngineArray>& array : arrays)
            for (LONG i = 0; i < 2; ++i) {
                ComPtr<IKVBScriptEngine> engine;
                array->get_Item(i, engine.ReleaseAndGetAddressOf());
                engines.push_back(engine);
            }
        return engines;
    };
    // An unchecked downcast, which holds because the host fills the arrays with its own engine
    // class.
    auto of = [](const ComPtr<IKVBScriptEngine>& engine) -> CKVBScriptEngine& {
        return *static_cast<CKVBScriptEngine*>(engine.Get());
    };
    // Kept alive while the second preparation is made, so both heaps exist at the same time when
    // they are compared.
    const std::vector<ComPtr<IKVBScriptEngine>> first = prepare();
    ASSERT_EQ(first.size(), 4u);
    for (const ComPtr<IKVBScriptEngine>& engine : first) {
        ASSERT_TRUE(engine);
        EXPECT_TRUE(of(engine).SharesHeapWith(of(first[0])));
    }
    const std::vector<ComPtr<IKVBScriptEngine>> second = prepare();
    EXPECT_FALSE(of(second[0]).SharesHeapWith(of(first[0]))) << "a new preparation, a new heap";
}

// The components library's own message, which raises OnData with its ProcessedRule.
HRESULT CreateLibraryMessage(IUnknown* outer, REFIID iid, void** out) {
    return CoCreateInstance(CLSID_KVBMessage, outer, CLSCTX_INPROC_SERVER, iid, out);
}

// Notes the rule of every OnData.
class RuleNotingSink final : public vlm::ComClass<RuleNotingSink, vlm::DispatchImpl<IVLMEvents>> {
public:
    HRESULT OnData(IDispatch* rule, IDispatch*, LONG, VARIANT, VARIANT, LONG*) override {
        // The pointer is stored without a reference and only compared; the test keeps the rules
        // alive. A null rule is noted as well, which the last check of the test needs.
        rules.push_back(rule);
        return S_OK;
    }
    std::vector<IDispatch*> rules;
};

// Both processors raise OnData on the item's message while they run, and the sink notes which rule
// each event names. The first rule continues to the second, so one item runs both.
TEST_F(ExecuterHostTest, WhileARulesProcessingRunsTheMessageNamesThatRuleToItsDataListeners) {
    ASSERT_EQ(vlm::testing::CallLibraryEntry(VORTANE_LIBRARY_PATH, "DllRegisterServer"), S_OK);
    // Has to come before ProcessMessage, which makes the item's own message; the fixture's message
    // class would otherwise be used for it.
    runtime.HostRegistrator()->Serve(CLSID_KVBMessage, &CreateLibraryMessage);
    TestRule first = AddRule(u"First", 0x1, 1);
    TestRule second = AddRule(u"Second", 0, 1);
    executer->InitNew(RuleSet(), nullptr, 1);

    ComPtr<IKVBMessage> message;
    ComPtr<IKVBDataObject> text;
    ASSERT_EQ(CreateLibraryMessage(nullptr, IKVBMessage::iid,
                                   reinterpret_cast<void**>(message.ReleaseAndGetAddressOf())),
              S_OK);
    ASSERT_EQ(
        KVBCreateDataObjectFromBytes("Subject: data\r\n\r\nbody\r\n", VT_UI1, text.ReleaseAndGetAddressOf()),
        S_OK);
    ASSERT_EQ(message->put_FullMessageObject(text.Get()), S_OK);
    ComPtr<IKVBScriptExecuterItem> item;
    ComPtr<IKVBMessage> own;
    // The sink is attached to own and not to message, since the rules' processing works on the
    // item's message.
    executer->ProcessMessage(nullptr, message.Get(), nullptr, item.ReleaseAndGetAddressOf(),
                             own.ReleaseAndGetAddressOf());
    ASSERT_TRUE(item && own);

    ComPtr<RuleNotingSink> sink;
    ASSERT_EQ(vlm::CreateObject(sink), S_OK);
    ComPtr<IConnectionPointContainer> container;
    ComPtr<IConnectionPoint> point;
    ASSERT_EQ(QueryInterfaceTo(own.Get(), container), S_OK);
    ASSERT_EQ(container->FindConnectionPoint(IVLMEvents::iid, point.ReleaseAndGetAddressOf()), S_OK);
    DWORD cookie = 0;
    ASSERT_EQ(point->Advise(static_cast<IVLMEvents*>(sink.Get()), &cookie), S_OK);
    // Both Variant temporaries live until the call returns, so the values copied from them are
    // valid while the event is raised.
    auto raise = [&] { own->OnData(0, *vlm::Variant().Get(), *vlm::Variant().Get(), nullptr); };
    first.processor->onRun = raise;
    second.processor->onRun = raise;

    LONG succeeded = 0;
    ASSERT_EQ(executer->ExecuteMessage(item.Get(), &succeeded), S_OK);
    EXPECT_EQ(succeeded, 1);
    ASSERT_EQ(sink->rules, (std::vector<IDispatch*>{first.rule.Get(), second.rule.Get()}));
    ComPtr<IKVBRule> after;
    EXPECT_EQ(own->get_ProcessedRule(after.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_FALSE(after) << "the rule is cleared when its processing ends";
    // The same call outside any processing still reaches the sink, now with a null rule.
    raise();
    EXPECT_EQ(sink->rules.back(), nullptr);
    point->Unadvise(cookie);
}

// Four threads each send ten messages through the one executer without any locking of their own.
TEST_F(ExecuterHostTest, CallersOnSeveralThreadsShareTheExecuter) {
    TestRule r = AddRule(u"Orders", 0, 1);
    executer->InitNew(RuleSet(), nullptr, 1);
    constexpr int kCallers = 4, kMessages = 10;
    // The callers only count what went wrong, and the checks are made after all have been joined.
    // Joining also ends every use of the locals that the threads capture by reference.
    std::atomic<int> wrong{0};
    std::vector<std::thread> callers;
    for (int c = 0; c < kCallers; ++c)
        callers.emplace_back([&] {
            for (int i = 0; i < kMessages; ++i) {
                ComPtr<ExecuterTestMessage> message = NewMessage();
                ComPtr<IKVBScriptExecuterItem> item;
                executer->ProcessMessage(nullptr, message.Get(), nullptr, item.ReleaseAndGetAddressOf(),
                                         nullptr);
                LONG succeeded = 0;
                executer->ExecuteMessage(item.Get(), &succeeded);
                if (!item || succeeded != 1)
                    ++wrong;
            }
        });
    for (std::thread& caller : callers)
        caller.join();
    EXPECT_EQ(wrong, 0);
    // 4 * 10 = 40 runs each for the filter and the processor; a lost or doubled run would give
    // another number.
    EXPECT_EQ(r.filter->runs, kCallers * kMessages);
    EXPECT_EQ(r.processor->runs, kCallers * kMessages);
}

} // namespace

} // namespace executer_host_test
