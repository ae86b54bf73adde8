// The rule run: which rules the filtering of one message picks, in which order, and what the caller's
// rule set and the executer item get of them.
#include "engine/RuleRun.h"

#include "engine/RuleScript.h"
#include "engine/ScriptEngineArray.h"
#include "engine/ScriptExecuterItem.h"
#include "engine/tests/ExecuterTestHost.h"
#include "engine/tests/ExecuterTestObjects.h"
#include "engine/tests/RuleTestObjects.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using Indexes = std::vector<std::size_t>;
using Lines = std::vector<std::string>;

// Runs a real RuleRunner over rules whose engines are test objects. Each added rule has the same
// index in rules, filtering, processing and processors, and the expected results are lists of
// these indexes. The test engines note their runs in ran, and the runner's messages collect in
// logged.
class RuleRunTest : public RuleFixture {
protected:
    void SetUp() override {
        RuleFixture::SetUp();
        vlm::CreateObject(itemMaker);
        // The runner obtains its executer items through this registrator. One test makes it refuse
        // the class, and another case takes it away.
        runner.SetRegistrator(itemMaker.Get());
        runner.SetLog([this](const std::string& line) { logged.push_back(line); });
        filtering = NewEngines();
        processing = NewEngines();
        message = NewMessage();
    }

    static ComPtr<IKVBScriptEngineArray> NewEngines() {
        ComPtr<CKVBScriptEngineArray> engines;
        vlm::CreateObject(engines);
        return ComPtr<IKVBScriptEngineArray>(engines.Get());
    }

    static ComPtr<ExecuterTestMessage> NewMessage() {
        ComPtr<ExecuterTestMessage> made;
        vlm::CreateObject(made);
        // Gives the message a full data object, so a test can check that the item's copy refers to
        // the same one.
        made->full = NewDataObject();
        return made;
    }

    // Adds rule "R<index>" with flags, whose filtering run is of kind: 'M' matches (Result 0), 'N'
    // does not (Result 1), 'F' leaves Result 0 but its run fails, 'P' holds the plain rule script
    // (which matches), '-' is no script at all. Each run is noted in ran.
    void AddRule(char kind, LONG flags) {
        // Taken before the rule is added, so the first rule is R0. The title has a single digit,
        // which suits up to ten rules.
        const std::size_t index = rules.size();
        const std::u16string title = u"R" + std::u16string(1, static_cast<char16_t>(u'0' + index));
        ComPtr<IKVBRule> rule = NewRule(title.c_str());
        rule->put_Flags(flags);
        rules.push_back(rule);

        ComPtr<ExecuterTestEngine> filter;
        if (kind != '-') {
            vlm::CreateObject(filter);
            if (kind == 'P') {
                // The script alone makes this rule match. The engine gets an action all the same,
                // so a run that should not happen would show up in ran.
                EXPECT_EQ(vlm::GenerateRuleScript(filter.Get(), {}, 0x1, title), S_OK);
            }
            // The lambda copies index and kind, because it is called long after AddRule has
            // returned. It sets Result before it returns, so an F rule leaves 0 behind and still
            // reports E_FAIL.
            filter->action = [this, index, kind](IKVBMessage* m) {
                ran.push_back(index);
                m->put_Result(*vlm::Variant(int32_t{kind == 'N' ? 1 : 0}).Get());
                return kind == 'F' ? E_FAIL : S_OK;
            };
        }
        // For '-' this puts a null engine instead of skipping the place. Otherwise the filters of
        // later rules would move down and no longer match their rules.
        filtering->put_Item(filter.Get(), nullptr);
        ComPtr<ExecuterTestEngine> processor;
        vlm::CreateObject(processor);
        processing->put_Item(processor.Get(), nullptr);
        processors.push_back(processor);
    }

    // Built anew for each run from the members as they are then, so a test sets variables and
    // debugger before it calls this.
    vlm::PreparedRules Prepared() { return {rules, variables, filtering.Get(), processing.Get(), debugger}; }

    // Where the rules of array stand among the rules added; -1 for another rule.
    Indexes RulesIn(IKVBRuleArray* array) {
        LONG size = 0;
        array->get_Size(&size);
        Indexes found;
        for (LONG i = 0; i < size; ++i) {
            ComPtr<IKVBRule> rule;
            array->get_Item(i, rule.ReleaseAndGetAddressOf());
            const auto at = std::find(rules.begin(), rules.end(), rule);
            // An unknown rule is kept as the largest std::size_t value and not left out, so it
            // still takes up its place in the order.
            found.push_back(at == rules.end() ? static_cast<std::size_t>(-1) : at - rules.begin());
        }
        return found;
    }

    // The rules whose processing engines the item runs, in its order.
    Indexes ProcessingOf(IKVBScriptExecuterItem* item) {
        ComPtr<IKVBScriptEngineArray> engines;
        item->get_Engines(engines.ReleaseAndGetAddressOf());
        LONG size = 0;
        engines->get_Size(&size);
        Indexes found;
        for (LONG i = 0; i < size; ++i) {
            ComPtr<IKVBScriptEngine> engine;
            engines->get_Item(i, engine.ReleaseAndGetAddressOf());
            // Compared by identity as interface pointers. An engine that is not among the
            // processors adds nothing to the result.
            for (std::size_t k = 0; k < processors.size(); ++k)
                if (engine.Get() == static_cast<IKVBScriptEngine*>(processors[k].Get()))
                    found.push_back(k);
        }
        return found;
    }

    // These three tie the class IDs to the classes used here. Declared ahead of the other members,
    // they are destroyed after them, so they outlast the runner and its objects.
    ScopedClass engineArrayClass = ScopedClass::Of<CKVBScriptEngineArray>(CLSID_KVBScriptEngineArray);
    ScopedClass messageClass = ScopedClass::Of<ExecuterTestMessage>(CLSID_KVBMessage);
    ScopedClass executerItemClass = ScopedClass::Of<CKVBScriptExecuterItem>(CLSID_KVBScriptExecuterItem);
    ComPtr<ExecuterTestRegistrator> itemMaker;
    vlm::RuleRunner runner;
    std::vector<ComPtr<IKVBRule>> rules;
    std::vector<ComPtr<ExecuterTestEngine>> processors;
    ComPtr<IKVBScriptEngineArray> filtering;
    ComPtr<IKVBScriptEngineArray> processing;
    // Plain pointers without a reference. A test that sets them keeps the objects alive in locals
    // of its own.
    IDispatch* variables = nullptr;
    IKVBDebugger* debugger = nullptr;
    ComPtr<ExecuterTestMessage> message;
    Indexes ran;
    Lines logged;
};

TEST_F(RuleRunTest, TheFiltersPickTheRulesInOrderAsTheirFlagsSay) {
    struct Case {
        const char* name;
        const char* kinds; // one rule each, as AddRule reads them
        std::vector<LONG> flags;
        Indexes ran;
        Indexes matched;
        Lines logged;
    };
    // In "MNM" the first rule matches and its 0x1 lets the filtering go on, the second does not
    // match, and the third matches and ends it: all three run, but only 0 and 2 match. In "PM" the
    // first rule matches without a run, so ran holds just 1 while both rules match. 0x80004005 in
    // the log is E_FAIL.
    const Case cases[] = {
        {"the first match ends the filtering", "MM", {0, 0}, {0}, {0}, {}},
        {"0x1 goes on after a match", "MNM", {0x1, 0x1, 0}, {0, 1, 2}, {0, 2}, {}},
        {"a match without 0x1 ends it again", "MMM", {0x1, 0, 0}, {0, 1}, {0, 1}, {}},
        {"0x1 on a rule that does not match changes nothing", "NMM", {0x1, 0, 0}, {0, 1}, {1}, {}},
        {"0x2 takes no part", "MM", {0x2, 0}, {1}, {1}, {}},
        {"0x2 with 0x1 takes no part either", "MM", {0x3, 0}, {1}, {1}, {}},
        {"no rule matches", "NN", {0, 0}, {0, 1}, {}, {}},
        {"a failed run matches nothing, though Result reads 0",
         "FM",
         {0, 0},
         {0, 1},
         {1},
         {"Rule \"R0\" not filtered: 0x80004005"}},
        {"a rule without a filtering script is passed over", "-M", {0, 0}, {1}, {1}, {}},
        {"the plain rule script matches without a run", "PM", {0x1, 0}, {1}, {0, 1}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The runner and the engine arrays serve all cases, so the previous case is cleared away
        // first. AddRule numbers rules by rules.size(), and a leftover rule would shift the
        // indexes.
        rules.clear();
        processors.clear();
        filtering->Clear();
        processing->Clear();
        runner.Forget();
        ran.clear();
        logged.clear();
        // Stops at the closing zero of kinds, so flags needs one entry for each letter.
        for (std::size_t i = 0; c.kinds[i]; ++i)
            AddRule(c.kinds[i], c.flags[i]);
        ComPtr<IKVBRuleArray> callRules = NewRuleArray();
        // This rule is not in rules, so RulesIn reports it as -1. It shows that the run appends to
        // the caller's set and does not replace its contents.
        ComPtr<IKVBRule> earlier = NewRule(u"Earlier");
        callRules->put_Item(earlier.Get(), nullptr);

        ComPtr<IKVBScriptExecuterItem> item = runner.Run(Prepared(), message.Get(), callRules.Get());

        EXPECT_EQ(ran, c.ran);
        Indexes appended{static_cast<std::size_t>(-1)};
        appended.insert(appended.end(), c.matched.begin(), c.matched.end());
        EXPECT_EQ(RulesIn(callRules.Get()), appended) << "the matches follow what the caller's set held";
        // An item comes back exactly when at least one rule matched. ASSERT also guards the use of
        // item below.
        ASSERT_EQ(item != nullptr, !c.matched.empty());
        if (item) {
            EXPECT_EQ(ProcessingOf(item.Get()), c.matched);
        }
        EXPECT_EQ(logged, c.logged);
    }
}

TEST_F(RuleRunTest, TheItemGetsACopyOfTheMessageAndWhatTheRulesRunWith) {
    ComPtr<ExecuterTestDebugger> debugging;
    vlm::CreateObject(debugging);
    ComPtr<ExecuterTestVariables> globals;
    vlm::CreateObject(globals);
    debugger = debugging.Get();
    variables = globals.Get();
    ComPtr<ExecuterTestSession> session;
    vlm::CreateObject(session);
    message->session = session;
    message->account = u"Sales";
    // 0x1 lets the filtering go on to the second rule, so the item has the engines of two rules to
    // run.
    AddRule('M', 0x1);
    AddRule('M', 0);

    // The caller may pass no rule set at all; the item is made just the same.
    ComPtr<IKVBScriptExecuterItem> item = runner.Run(Prepared(), message.Get(), nullptr);

    ASSERT_TRUE(item);
    EXPECT_EQ(ProcessingOf(item.Get()), (Indexes{0, 1}));
    ComPtr<IKVBMessage> own;
    item->get_Message(own.ReleaseAndGetAddressOf());
    ASSERT_TRUE(own);
    EXPECT_NE(own.Get(), static_cast<IKVBMessage*>(message.Get())) << "the item has a message of its own";
    // The cast holds because CLSID_KVBMessage is tied to ExecuterTestMessage in this fixture, so
    // the runner's copy is of that class.
    auto* copy = static_cast<ExecuterTestMessage*>(own.Get());
    // The copy is shallow here: message and copy share one data object and one session, while the
    // account text is carried over.
    EXPECT_EQ(copy->full, message->full);
    EXPECT_EQ(copy->session.Get(), static_cast<IKVBSession*>(session.Get()));
    EXPECT_EQ(copy->account, u"Sales");
    ComPtr<IKVBDebugger> itemDebugger;
    item->get_Debugger(itemDebugger.ReleaseAndGetAddressOf());
    EXPECT_EQ(itemDebugger.Get(), debugger);
    ComPtr<IDispatch> itemVariables;
    item->get_Variables(itemVariables.ReleaseAndGetAddressOf());
    EXPECT_EQ(itemVariables.Get(), variables);
}

TEST_F(RuleRunTest, WithoutAnItemTheMatchesAreStillReportedAndTheFailureLogged) {
    struct Case {
        const char* name;
        bool registrator;
        std::string logged;
    };
    const Case cases[] = {
        {"the class is not served", true, "No executer item for a matched message: 0x80040111"},
        {"no registrator", false, "No executer item for a matched message: 0x8000FFFF"},
    };
    // The codes expected above are CLASS_E_CLASSNOTAVAILABLE for the refused class and
    // E_UNEXPECTED for the missing registrator.
    itemMaker->refused.push_back(CLSID_KVBScriptExecuterItem);
    AddRule('M', 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        logged.clear();
        runner.SetRegistrator(c.registrator ? itemMaker.Get() : nullptr);
        // Each case gets an empty set, so the single index 0 below comes from this run. The match
        // is reported although no item could be made to process it.
        ComPtr<IKVBRuleArray> callRules = NewRuleArray();

        EXPECT_FALSE(runner.Run(Prepared(), message.Get(), callRules.Get()));

        EXPECT_EQ(RulesIn(callRules.Get()), (Indexes{0}));
        EXPECT_EQ(logged, (Lines{c.logged}));
    }
}

TEST_F(RuleRunTest, NothingRunsWithoutAMessageAndACallerSetThatIsNoRuleSetIsLeftAlone) {
    AddRule('M', 0);
    // Without a message no filter is started, which the empty ran confirms, and no item is
    // returned.
    EXPECT_FALSE(runner.Run(Prepared(), nullptr, nullptr));
    EXPECT_TRUE(ran.empty());

    // A message stands in for an object that is not a rule set. The run goes on as if no set had
    // been passed and still returns its item.
    IKVBMessage* noRuleSet = message.Get();
    ComPtr<IKVBScriptExecuterItem> item = runner.Run(Prepared(), message.Get(), noRuleSet);
    ASSERT_TRUE(item);
    EXPECT_EQ(ProcessingOf(item.Get()), (Indexes{0}));
}

} // namespace
