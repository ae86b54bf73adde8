// The broker's rule workers: each session keeps one worker, sessions at once get different ones, and a
// worker's rules, their global variables and its script engines are its own, so two sessions filtering
// at the same moment never meet in one object. A rule set that only filters runs on each session's own
// thread; the thread a match's executer item is made on shows where the filtering ran.
#include "host/broker/BrokerRules.h"
#include "framework/interfaces/DataObjectCreation.h"
#include "framework/interfaces/GlobalVariableInterface.h"
#include "framework/registration/ModuleRegistrator.h"
#include "framework/registration/RegistratorCreate.h"
#include "host/rules/RuleSetFile.h"
#include "host/script/HostRuntime.h"
#include "host/tests/VelmoraRun.h"
#include "host/tests/broker/CountingExecuterItem.h"
#include "platform/testing/TempHome.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

namespace {

using vlm::host::BrokerRules;

// The thread the last executer item was made on.
std::mutex gItemMutex;
// The default id means that no item has been made since the last reset. Reads and writes hold
// gItemMutex, because an item may be made on a thread other than the test's.
std::thread::id gItemThread;

// Runs on whichever thread asks for the item, which is how a test learns where a match was made.
// The lock is released before the item is created, so it covers only the noting of the id.
HRESULT CreateItemNotingItsThread(IUnknown* outer, REFIID riid, void** ppv) {
    {
        std::lock_guard lock(gItemMutex);
        gItemThread = std::this_thread::get_id();
    }
    return vlm::testing::CreateCountingExecuterItem(outer, riid, ppv);
}

class BrokerRulesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(vlm::testing::Velmora(home_, {"register"}).status, 0);
        ASSERT_EQ(runtime_.Start(), S_OK);
        // The item is compiled into this program, whose framework copy must find the host's chain.
        KVBSetModuleRegistrator(runtime_.SystemRegistrator());
        // Served before the rules are prepared and used, so that the items made for matches come
        // through the noting function.
        runtime_.HostRegistrator()->Serve(CLSID_KVBScriptExecuterItem, &CreateItemNotingItsThread);
        ASSERT_EQ(vlm::host::LoadRuleSetFile(RulesFile(), ruleSet_), "");
        rules_ = std::make_unique<BrokerRules>(runtime_, ruleSet_.Get(), 2);
        ASSERT_EQ(rules_->Prepare(), S_OK);
    }
    // The rules go first because they were built over the runtime and the rule set; the
    // registrator set in SetUp is released last. This also runs when SetUp stopped early, hence
    // the check for a rule set that was never loaded.
    void TearDown() override {
        rules_.reset();
        if (ruleSet_)
            vlm::host::UnlinkRules(ruleSet_.Get());
        KVBReleaseModuleRegistrator();
    }

    // Called from SetUp and not from a constructor, so a derived fixture's override is the one
    // that takes effect.
    virtual std::string RulesFile() const { return VLM_SOURCE_DIR "/host/tests/data/broker-rules.txt"; }

    // Filters text through lease; the thread the match's item was made on and the matched rule.
    struct Match {
        std::thread::id itemThread;
        ComPtr<IKVBRule> rule;
    };
    // Only for a text that is expected to match. The noted thread is cleared first, so the id of
    // an earlier match can't pass for this one's; if no item is made, itemThread stays the default
    // id.
    Match FilterMatching(const std::string& text, BrokerRules::Lease& lease) {
        ComPtr<IKVBRuleArray> matched = Make<IKVBRuleArray>(CLSID_KVBRuleArray);
        {
            std::lock_guard lock(gItemMutex);
            gItemThread = {};
        }
        const BrokerRules::Filtered filtered =
            rules_->Filter(Message(text).Get(), nullptr, matched.Get(), &lease);
        Match match;
        // Not fatal, since gtest's ASSERT macros can't be used in a function that returns a value.
        // Without a match the test is marked as failed and the callers get whatever was found.
        EXPECT_TRUE(filtered.item);
        matched->get_Item(0, match.rule.ReleaseAndGetAddressOf());
        std::lock_guard lock(gItemMutex);
        match.itemThread = gItemThread;
        return match;
    }

    // A failed creation is recorded as a test failure and gives an empty pointer.
    template <class Interface> ComPtr<Interface> Make(const CLSID& clsid) {
        ComPtr<Interface> made;
        EXPECT_EQ(vlm::Create(runtime_.SystemRegistrator(), clsid, made), S_OK);
        return made;
    }
    ComPtr<IKVBMessage> Message(const std::string& text) {
        ComPtr<IKVBMessage> message = Make<IKVBMessage>(CLSID_KVBMessage);
        ComPtr<IKVBDataObject> data;
        EXPECT_EQ(KVBCreateDataObjectFromBytes(text, VT_UI1, data.ReleaseAndGetAddressOf()), S_OK);
        message->put_Message(data.Get());
        return message;
    }
    // The global variables the item's processing runs with.
    static ComPtr<IKVBGlobalVariableArray> VariablesOf(IKVBScriptExecuterItem* item) {
        // The item hands its variables out as a plain IDispatch, so the array interface has to be
        // queried for. The result is empty if there is no item or a step fails, which callers must
        // check.
        ComPtr<IDispatch> dispatch;
        ComPtr<IKVBGlobalVariableArray> variables;
        if (item && SUCCEEDED(item->get_Variables(dispatch.ReleaseAndGetAddressOf())) && dispatch)
            QueryInterfaceTo(dispatch.Get(), variables);
        return variables;
    }

    // Members are destroyed in reverse order, so the rule set is released while the runtime still
    // exists, and the home directory object outlives both.
    vlm::testing::TempHome home_;
    vlm::HostRuntime runtime_;
    ComPtr<IKVBRuleArray> ruleSet_;
    std::unique_ptr<BrokerRules> rules_;
};

// The tests rely on kOrder matching a rule under both rule files and on kHello not being selected.
const std::string kOrder = "Subject: Order 42\r\nFrom: a@example.org\r\n\r\nTwo boxes.\r\n";
const std::string kHello = "Subject: Hello\r\n\r\nHi.\r\n";

TEST_F(BrokerRulesTest, TwoSessionsAtOnceMatchRulesOfTheirOwnWorkersWithVariablesOfTheirOwn) {
    // Both leases are held until the end of the test. That overlap is what makes the two sessions
    // simultaneous, although the filtering itself happens one after the other.
    BrokerRules::Lease first = rules_->Assign();
    BrokerRules::Lease second = rules_->Assign();
    ComPtr<IKVBRuleArray> matchedFirst = Make<IKVBRuleArray>(CLSID_KVBRuleArray);
    ComPtr<IKVBRuleArray> matchedSecond = Make<IKVBRuleArray>(CLSID_KVBRuleArray);
    const BrokerRules::Filtered filteredFirst =
        rules_->Filter(Message(kOrder).Get(), nullptr, matchedFirst.Get(), &first);
    const BrokerRules::Filtered filteredSecond =
        rules_->Filter(Message(kOrder).Get(), nullptr, matchedSecond.Get(), &second);

    ComPtr<IKVBRule> ruleFirst, ruleSecond;
    ASSERT_EQ(matchedFirst->get_Item(0, ruleFirst.ReleaseAndGetAddressOf()), S_OK);
    ASSERT_EQ(matchedSecond->get_Item(0, ruleSecond.ReleaseAndGetAddressOf()), S_OK);
    vlm::Bstr nameFirst, nameSecond;
    ruleFirst->get_ScriptName(nameFirst.ReleaseAndGetAddressOf());
    ruleSecond->get_ScriptName(nameSecond.ReleaseAndGetAddressOf());
    // The same script name on two different objects shows that each session matched its own copy
    // of one rule, not two different rules.
    EXPECT_EQ(nameFirst.View(), u"MarkOrders");
    EXPECT_EQ(nameSecond.View(), u"MarkOrders");
    EXPECT_NE(ruleFirst.Get(), ruleSecond.Get()) << "the sessions share a worker's rule";

    // A variable one session's rules set is not there for the other's.
    ComPtr<IKVBGlobalVariableArray> variablesFirst = VariablesOf(filteredFirst.item.Get());
    ComPtr<IKVBGlobalVariableArray> variablesSecond = VariablesOf(filteredSecond.item.Get());
    ASSERT_TRUE(variablesFirst && variablesSecond);
    ComPtr<IKVBGlobalVariable> variable = Make<IKVBGlobalVariable>(CLSID_KVBSessionVariable);
    ASSERT_TRUE(variable);
    variable->put_Name(vlm::Bstr(u"customer").Get());
    // The variable goes into the first session's array only, so a lookup by the same name in the
    // second must leave the pointer empty.
    ASSERT_EQ(variablesFirst->put_ItemNew(variable.Get(), nullptr), S_OK);
    ComPtr<IKVBGlobalVariable> found;
    variablesSecond->get_ItemByName(vlm::Bstr(u"customer").Get(), found.ReleaseAndGetAddressOf());
    EXPECT_FALSE(found);
}

TEST_F(BrokerRulesTest, SessionsFilteringAtTheSameMomentEachGetTheirOwnMessagesResults) {
    constexpr int kMessages = 40;
    // One session's whole life: a single lease serves its 40 messages, and each message adds one
    // entry to selected. It runs on a thread of its own and records results rather than checking
    // them there.
    const auto session = [&](const std::string& even, const std::string& odd, std::vector<bool>& selected) {
        BrokerRules::Lease lease = rules_->Assign();
        for (int i = 0; i < kMessages; ++i) {
            BrokerRules::Filtered filtered =
                rules_->Filter(Message(i % 2 ? odd : even).Get(), nullptr, nullptr, &lease);
            // Process is reached only when filtering gave an item, so a message without a match is
            // recorded as false.
            selected.push_back(filtered.item && rules_->Process(filtered, &lease));
        }
    };
    // Each thread writes a vector of its own, and they are read only after both joins, so the
    // results need no lock.
    std::vector<bool> ordersFirst, hellosFirst;
    // The sessions send the two texts in opposite turns: for message 0 one sends kOrder while the
    // other sends kHello. A result that reached the wrong session would therefore show up as a
    // wrong flag.
    std::thread one([&] { session(kOrder, kHello, ordersFirst); });
    std::thread other([&] { session(kHello, kOrder, hellosFirst); });
    one.join();
    other.join();
    ASSERT_EQ(ordersFirst.size(), static_cast<std::size_t>(kMessages));
    ASSERT_EQ(hellosFirst.size(), static_cast<std::size_t>(kMessages));
    for (int i = 0; i < kMessages; ++i) {
        // For i = 3 the first session sent kHello and must have false, while the other sent kOrder
        // and must have true.
        EXPECT_EQ(ordersFirst[i], i % 2 == 0) << i;
        EXPECT_EQ(hellosFirst[i], i % 2 == 1) << i;
    }
}

TEST_F(BrokerRulesTest, RulesWithWorkInTheirProcessingRunOnTheScriptThreads) {
    BrokerRules::Lease lease = rules_->Assign();
    const Match match = FilterMatching(kOrder, lease);
    // Checked first because the default id also differs from this thread's: without it, the next
    // line would pass even if no item had been made.
    EXPECT_NE(match.itemThread, std::thread::id());
    EXPECT_NE(match.itemThread, std::this_thread::get_id());
}

// One rule that marks orders and processes nothing.
class BrokerFilterRulesTest : public BrokerRulesTest {
protected:
    std::string RulesFile() const override {
        return VLM_SOURCE_DIR "/host/tests/data/broker-filter-rules.txt";
    }
};

TEST_F(BrokerFilterRulesTest, EachSessionFiltersOnItsOwnThreadOverRulesOfItsOwn) {
    BrokerRules::Lease first = rules_->Assign();
    BrokerRules::Lease second = rules_->Assign();
    const Match matchFirst = FilterMatching(kOrder, first);
    const Match matchSecond = FilterMatching(kOrder, second);
    Match matchElsewhere;
    std::thread elsewhere([&] {
        // This lease is taken and used on the other thread while the first two are still held, so
        // three sessions exist at once.
        BrokerRules::Lease third = rules_->Assign();
        matchElsewhere = FilterMatching(kOrder, third);
    });
    // The id has to be read before join: a joined std::thread reports the default id.
    const std::thread::id elsewhereId = elsewhere.get_id();
    elsewhere.join();

    EXPECT_EQ(matchFirst.itemThread, std::this_thread::get_id());
    EXPECT_EQ(matchSecond.itemThread, std::this_thread::get_id());
    EXPECT_EQ(matchElsewhere.itemThread, elsewhereId);
    ASSERT_TRUE(matchFirst.rule && matchSecond.rule && matchElsewhere.rule);
    EXPECT_NE(matchFirst.rule.Get(), matchSecond.rule.Get()) << "two sessions share a worker's rule";
    EXPECT_NE(matchFirst.rule.Get(), matchElsewhere.rule.Get());
    ComPtr<IKVBRule> original;
    ruleSet_->get_Item(0, original.ReleaseAndGetAddressOf());
    EXPECT_NE(matchFirst.rule.Get(), original.Get()) << "a session filters over the script thread's rules";
}

TEST_F(BrokerFilterRulesTest, AWorkerLetGoServesTheNextSession) {
    // Holding the first session's rule keeps that object alive, so a fresh copy could not land on
    // the same address and make the comparison below pass by chance.
    ComPtr<IKVBRule> before;
    {
        // The inner scope ends this lease, which lets the worker go before the next session is
        // assigned one.
        BrokerRules::Lease lease = rules_->Assign();
        before = FilterMatching(kOrder, lease).rule;
    }
    BrokerRules::Lease lease = rules_->Assign();
    const Match after = FilterMatching(kOrder, lease);
    EXPECT_EQ(after.itemThread, std::this_thread::get_id());
    EXPECT_EQ(after.rule.Get(), before.Get()) << "a new copy of the rules for every session";
}

TEST_F(BrokerFilterRulesTest, SessionsBeyondTheirOwnWorkersShareTheScriptThreads) {
    // Keeping the leases in the vector holds kBrokerSessionWorkers sessions open, so the next one
    // assigned finds no session worker left and is expected to filter on a script thread.
    std::vector<BrokerRules::Lease> held;
    for (std::size_t i = 0; i < vlm::host::kBrokerSessionWorkers; ++i)
        held.push_back(rules_->Assign());
    BrokerRules::Lease beyond = rules_->Assign();
    const Match match = FilterMatching(kOrder, beyond);
    EXPECT_NE(match.itemThread, std::thread::id());
    EXPECT_NE(match.itemThread, std::this_thread::get_id());
    // A session that got its own worker still filters normally beside the one beyond the limit;
    // kHello matches nothing, so there is no item.
    EXPECT_FALSE(rules_->Filter(Message(kHello).Get(), nullptr, nullptr, &held.back()).item);
}

} // namespace
