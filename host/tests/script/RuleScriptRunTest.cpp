// Rule scripts as the generator writes them, run by the host's script engine: the worked examples of
// rule script generation compile, run, and leave the message's Result and the components' runs the
// rule's logic asks for.
#include "engine/RuleScript.h"
#include "engine/ScriptRun.h"
#include "engine/tests/ExecuterTestObjects.h"
#include "engine/tests/ScriptTestObjects.h"
#include "host/script/ScriptEngine.h"
#include "platform/win32/FailureTally.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>

namespace rule_script_run_test {

namespace {

using Calls = std::vector<std::string>;

// Fixture for running generated rules. The message and the debugger live for one whole test while
// Run makes a new engine per call, so counters and calls on these two add up over the cases of a
// test, and nothing a script leaves in its engine reaches the next case.
class RuleScriptRun : public HolderFixture {
protected:
    void SetUp() override {
        vlm::CreateObject(message);
        // Gives the message something to parse. Without it a run fails, as the last test expects
        // of its messages that have no full object.
        message->full = NewDataObject();
        vlm::CreateObject(debugger);
    }

    // Uses EXPECT because ASSERT needs a function returning void. The flags carry whatever the
    // component type reads from them, such as the logic 2 of the filter group below.
    template <class T> static ComPtr<T> Make(const char16_t* name, LONG flags = 0) {
        ComPtr<T> object;
        EXPECT_EQ(vlm::CreateObject(object), S_OK);
        object->Descriptor()->put_ScriptName(vlm::Bstr(name).Get());
        object->Descriptor()->put_Flags(flags);
        return object;
    }
    // Names one interface to convert through, since a class that inherits IUnknown along several
    // paths has no single conversion to it. The pointer is borrowed: the ComPtr passed in must
    // outlive its use.
    template <class T> static IUnknown* Unknown(const ComPtr<T>& object) {
        return static_cast<IKVBUserInterface*>(object.Get());
    }
    static ComPtr<IUnknown> Item(IUnknown* condition, std::initializer_list<IUnknown*> components) {
        ComPtr<IKVBConditionItem> item = NewItem(condition, components);
        return ComPtr<IUnknown>(static_cast<IUnknown*>(item.Get()));
    }

    // Generates the rule "Orders" over holders with mask into a new engine and runs it over the
    // message with "message" and "debug"; the run's result, the message's Result in *result.
    HRESULT Run(std::vector<ComPtr<IKVBComponentHolder>> holders, LONG mask, LONG* result) {
        ComPtr<CKVBScriptEngine> engine;
        vlm::CreateObject(engine);
        // Raw pointers for the generator. The holders parameter is taken by value and owns them
        // until Run returns.
        std::vector<IKVBComponentHolder*> list;
        for (const auto& holder : holders)
            list.push_back(holder.Get());
        EXPECT_EQ(vlm::GenerateRuleScript(engine.Get(), list, mask, u"Orders"), S_OK);
        // Run turns anything but a VT_I4 in here into -1, so a test can tell a missing Result from
        // the 0 and 1 that rules produce.
        vlm::Variant read;
        const HRESULT hr =
            vlm::ScriptRunner(message.Get(), debugger.Get(), nullptr).Run(engine.Get(), read.Get());
        // Copied out before the engine goes out of scope, so a test can stream it into a failed
        // expectation after Run has returned.
        lastError = vlm::WideToAnsi(engine->LastError());
        *result = read.Type() == VT_I4 ? read->lVal : -1;
        return hr;
    }

    ComPtr<ExecuterTestMessage> message;
    ComPtr<ExecuterTestDebugger> debugger;
    std::string lastError; // of the last Run
};

inline constexpr CLSID CLSID_RunTestProcessor = MakeGuid("5B1D2E30-7C4A-4F10-9E21-3A4B5C6D7E10");

// A processor on the shared Execute whose Run is the test's, not Safe: its result does not end the rule.
class CRunTestProcessor final
    : public CKVBProcessorImpl2<CRunTestProcessor, CLSID_RunTestProcessor, 243,
                                KVBCommandId(KVBCommandGroup::Processors, 3), kScriptTestRegistration>,
      public ScriptTestDefaults<CRunTestProcessor> {
public:
    SCRIPT_TEST_COMMON(CRunTestProcessor)
    static constexpr LONG category = 0x4;
    // Writes the call as a bare statement, for example "P1.Execute();" for k "P1". The script
    // drops the returned value, which is why a failed run of this processor does not touch the
    // rule's Result.
    static std::string Fragment(const std::string& k, LONG) { return k + ".Execute();"; }

    // Must be set before the rule runs, as calling an empty std::function throws.
    std::function<bool()> run;

private:
    bool Run() override { return run(); }
};

// Example 1, mask 0x1000001: the filters holder with one filter, debug calls around it.
TEST_F(RuleScriptRun, FilterWithDebugCalls) {
    struct Case {
        LONG filter;
        LONG result;
        Calls debugCalls;
    };
    // The two scales run opposite ways: a passing filter gives Result 0 but closes its component
    // and the rule with 1, a failing one gives Result 1 and closes both with 0.
    const Case cases[] = {
        {1, 0, {"StartRule Orders 0", "StartComponent", "EndComponent 1", "EndRule Orders 0 1"}},
        {0, 1, {"StartRule Orders 0", "StartComponent", "EndComponent 0", "EndRule Orders 0 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        // The debugger is shared by both cases, so the first case's four calls would otherwise
        // precede the second's.
        debugger->calls.clear();
        ComPtr<CScriptTestFilter> f1 = Make<CScriptTestFilter>(u"F1");
        f1->result = c.filter;
        LONG result = -1;
        EXPECT_EQ(Run({NewHolder(u"Filters", 0x11, {Unknown(f1)})}, 0x1000001, &result), S_OK) << lastError;
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(f1->runs, 1);
        EXPECT_EQ(debugger->calls, c.debugCalls);
        // The message is not renewed between cases and is parsed once per run: case index 0
        // expects 1 parse, index 1 expects 2.
        EXPECT_EQ(message->parses, 1 + (&c - cases));
    }
}

// Example 2, mask 0x4: a condition item over P1, then P2, in the processing holder.
TEST_F(RuleScriptRun, ConditionBlockInTheProcessingHolder) {
    struct Case {
        const char* name;
        LONG condition, p2;
        int p1Runs;
        LONG result;
    };
    // A false condition is not a failed rule. The second case skips P1, still runs P2 and ends
    // with Result 0; a P2 returning 0 is what turns Result into 1.
    const Case cases[] = {
        {"condition true", 1, 1, 1, 0},
        {"condition false: its block is skipped, P2 still runs", 0, 1, 0, 0},
        {"P2 fails the rule", 1, 0, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ComPtr<CScriptTestCondition> c1 = Make<CScriptTestCondition>(u"C1");
        ComPtr<CScriptTestProcessor> p1 = Make<CScriptTestProcessor>(u"P1");
        ComPtr<CScriptTestProcessor> p2 = Make<CScriptTestProcessor>(u"P2");
        c1->result = c.condition;
        p2->result = c.p2;
        ComPtr<IUnknown> item = Item(Unknown(c1), {Unknown(p1)});
        LONG result = -1;
        // The mask 0x4 shares a bit with 0xE00075E but none with 0x11 or 0x20, and the holders
        // with those two values are empty besides, so the processing holder alone supplies the
        // rule's steps.
        EXPECT_EQ(Run({NewHolder(u"Filters", 0x11, {}), NewHolder(u"Debug", 0x20, {}),
                       NewHolder(u"Processing", 0xE00075E, {item.Get(), Unknown(p2)})},
                      0x4, &result),
                  S_OK)
            << lastError;
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(c1->runs, 1);
        EXPECT_EQ(p1->runs, c.p1Runs);
        EXPECT_EQ(p2->runs, 1);
    }
}

// Example 3, mask 0x1: a filter group with logic 2 (at least one member true) over F1 and F2.
TEST_F(RuleScriptRun, FilterGroupOfEitherFilter) {
    struct Case {
        LONG f1, f2;
        int f2Runs; // F2 is skipped once F1 decided the group
        LONG result;
    };
    // With F1 true the value of F2 must not matter, hence both 1,0 and 1,1 with no run of F2. With
    // F1 false F2 decides: 0,1 passes with Result 0 and 0,0 fails with Result 1.
    const Case cases[] = {{1, 0, 0, 0}, {1, 1, 0, 0}, {0, 1, 1, 0}, {0, 0, 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.f1) + "," + std::to_string(c.f2));
        ComPtr<CScriptTestFilterGroup> g = Make<CScriptTestFilterGroup>(u"G", 2);
        ComPtr<CScriptTestFilter> f1 = Make<CScriptTestFilter>(u"F1");
        ComPtr<CScriptTestFilter> f2 = Make<CScriptTestFilter>(u"F2");
        f1->result = c.f1;
        f2->result = c.f2;
        // The group stands where a condition would, and the filters it combines are the item's
        // components.
        ComPtr<IUnknown> item = Item(Unknown(g), {Unknown(f1), Unknown(f2)});
        LONG result = -1;
        EXPECT_EQ(Run({NewHolder(u"Filters", 0x11, {item.Get()})}, 0x1, &result), S_OK) << lastError;
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(f1->runs, 1);
        EXPECT_EQ(f2->runs, c.f2Runs);
    }
}

// Example 4, mask 0x4: a condition group chaining condition A (over PA) and B (over PB).
TEST_F(RuleScriptRun, ConditionGroupTakesTheFirstTrueBranch) {
    struct Case {
        const char* name;
        LONG ca, cb;
        int cbRuns, paRuns, pbRuns;
    };
    // In the first case B is true as well, so zero runs of CB and PB show that the chain stops at
    // the first true branch instead of running each true one.
    const Case cases[] = {
        {"A true", 1, 1, 0, 1, 0},
        {"A false, B true", 0, 1, 1, 0, 1},
        {"neither", 0, 0, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ComPtr<CScriptTestCondition> ca = Make<CScriptTestCondition>(u"CA");
        ComPtr<CScriptTestCondition> cb = Make<CScriptTestCondition>(u"CB");
        ComPtr<CScriptTestProcessor> pa = Make<CScriptTestProcessor>(u"PA");
        ComPtr<CScriptTestProcessor> pb = Make<CScriptTestProcessor>(u"PB");
        ca->result = c.ca;
        cb->result = c.cb;
        ComPtr<IUnknown> a = Item(Unknown(ca), {Unknown(pa)});
        ComPtr<IUnknown> b = Item(Unknown(cb), {Unknown(pb)});
        ComPtr<IKVBCondition> group = NewComponent(u"Group");
        // Two levels of items: the inner ones pair a condition with its processor, the outer one
        // has the group as its condition and the inner items as components. The locals keep them
        // alive until Run is done.
        ComPtr<IUnknown> chain = Item(group.Get(), {a.Get(), b.Get()});
        LONG result = -1;
        EXPECT_EQ(Run({NewHolder(u"Processing", 0xE00075E, {chain.Get()})}, 0x4, &result), S_OK) << lastError;
        // Holds for "neither" too: a chain in which no branch is taken does not fail the rule.
        EXPECT_EQ(result, 0);
        EXPECT_EQ(ca->runs, 1);
        EXPECT_EQ(cb->runs, c.cbRuns);
        EXPECT_EQ(pa->runs, c.paRuns);
        EXPECT_EQ(pb->runs, c.pbRuns);
    }
}

// What a processor's Run throws is that processor's failed run, counted once: the rule goes on.
TEST_F(RuleScriptRun, AProcessorWhoseRunThrowsFailsAloneAndTheRuleGoesOn) {
    const struct {
        const char* name;
        // The lambdas spell out their bool return type because a body that just throws would be
        // deduced as void, which does not convert to this function type.
        std::function<bool()> run;
    } cases[] = {
        {"bad_alloc", []() -> bool { throw std::bad_alloc(); }},
        {"ComError", []() -> bool { throw vlm::ComError(E_ACCESSDENIED); }},
        {"simple error", []() -> bool { ThrowSimpleError("Invalid Port parameter", nullptr, E_FAIL); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ComPtr<CRunTestProcessor> p1 = Make<CRunTestProcessor>(u"P1");
        ComPtr<CScriptTestProcessor> p2 = Make<CScriptTestProcessor>(u"P2");
        p1->run = c.run;
        // The tally is not tied to this test's objects and may already be above zero, so the test
        // compares the difference.
        const std::uint64_t failuresBefore = vlm::ComponentFailureCount();
        LONG result = -1;
        EXPECT_EQ(Run({NewHolder(u"Processing", 0xE00075E, {Unknown(p1), Unknown(p2)})}, 0x4, &result), S_OK)
            << lastError;
        EXPECT_EQ(p2->runs, 1);
        EXPECT_EQ(result, 0) << "P2 succeeded last";
        EXPECT_EQ(vlm::ComponentFailureCount() - failuresBefore, 1u);
    }
}

// Unlike a processor's exception, which stays with that processor, a failure reported by a filter
// ends the whole run.
TEST_F(RuleScriptRun, AComponentThatFailsStopsTheRunAndLeavesNoResult) {
    ComPtr<CScriptTestFilter> f1 = Make<CScriptTestFilter>(u"F1");
    f1->failure = E_FAIL;
    // Starts at 0 so that the -1 checked below must come from Run finding no VT_I4.
    LONG result = 0;
    EXPECT_TRUE(FAILED(Run({NewHolder(u"Filters", 0x11, {Unknown(f1)})}, 0x1, &result)));
    EXPECT_EQ(result, -1);
}

// A rule with nothing to run for its mask: RunPlainRule gives what the engine's run of its script
// gives, and any other rule script is no plain one.
TEST_F(RuleScriptRun, APlainRuleGivesWhatItsScriptGives) {
    ComPtr<CScriptTestFilter> f1 = Make<CScriptTestFilter>(u"F1");
    struct Case {
        const char* name;
        std::vector<ComPtr<IKVBComponentHolder>> holders;
        LONG mask;
        bool plain;
    };
    // In the second case F1 sits in a holder without bit 0x4 and the processing holder is empty,
    // so nothing runs. The last case has no holders either, but the bit 0x1000000 in its mask asks
    // for debug calls, which already makes the script not plain.
    const Case cases[] = {
        {"no holders", {}, 0x4, true},
        {"filters only, processing asked",
         {NewHolder(u"Filters", 0x11, {Unknown(f1)}), NewHolder(u"Processing", 0xE00075E, {})},
         0x4,
         true},
        {"a filter", {NewHolder(u"Filters", 0x11, {Unknown(f1)})}, 0x1, false},
        {"debug calls", {}, 0x1000004, false},
    };
    for (const Case& c : cases) {
        for (const bool parsable : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (parsable ? "" : ", nothing to parse"));
            std::vector<IKVBComponentHolder*> list;
            for (const auto& holder : c.holders)
                list.push_back(holder.Get());
            struct Outcome {
                HRESULT hr;
                vlm::Variant read;
                vlm::Variant result;
                int parses;
            };
            // Builds a new message and engine per call, so the plain run and the script run start
            // from equal states and cannot affect each other.
            const auto run = [&](bool plainly) {
                ComPtr<ExecuterTestMessage> m;
                vlm::CreateObject(m);
                if (parsable)
                    m->full = NewDataObject();
                // A preset 5 lets the comparison notice when one way writes Result and the other
                // leaves it alone.
                m->result = vlm::Variant(int32_t{5});
                ComPtr<CKVBScriptEngine> engine;
                vlm::CreateObject(engine);
                EXPECT_EQ(vlm::GenerateRuleScript(engine.Get(), list, c.mask, u"Orders"), S_OK);
                vlm::Bstr code;
                engine->get_Code(code.ReleaseAndGetAddressOf());
                EXPECT_EQ(vlm::IsPlainRuleScript(code.View()), c.plain);
                Outcome out{};
                vlm::ScriptRunner runner(m.Get(), debugger.Get(), nullptr);
                out.hr = plainly ? runner.RunPlainRule(engine.Get(), out.read.Get())
                                 : runner.Run(engine.Get(), out.read.Get());
                // The message ends with this lambda, so its Result is copied into the outcome.
                VariantCopy(out.result.Get(), m->result.Get());
                out.parses = m->parses;
                return out;
            };
            // For these rules the run checks the classification of the script's text; RunPlainRule
            // is not called for them.
            if (!c.plain) {
                run(false);
                continue;
            }
            const Outcome script = run(false), plain = run(true);
            EXPECT_EQ(plain.hr, script.hr);
            EXPECT_EQ(SUCCEEDED(script.hr), parsable);
            for (const auto& [p, s] :
                 {std::pair{&plain.read, &script.read}, std::pair{&plain.result, &script.result}}) {
                // The types must agree before lVal is read from both. Values other than VT_I4 are
                // compared by type alone.
                ASSERT_EQ(p->Type(), s->Type());
                if (s->Type() == VT_I4) {
                    EXPECT_EQ((*p)->lVal, (*s)->lVal);
                }
            }
            // Without a message to parse the plain run leaves the failure to the script, which parses again.
            EXPECT_EQ(plain.parses, script.parses + (parsable ? 0 : 1));
        }
    }
}

} // namespace

} // namespace rule_script_run_test
