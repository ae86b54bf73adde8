// The broker's rule workers: each session keeps one worker, sessions at once get different ones, and a
// worker's rules, their global variables and its script engines are its own, so two sessions filtering
// at the same moment never meet in one object.
#include "host/broker/BrokerRules.h"
#include "framework/interfaces/DataObjectCreation.h"
#include "framework/interfaces/GlobalVariableInterface.h"
#include "framework/registration/RegistratorCreate.h"
#include "host/rules/RuleSetFile.h"
#include "host/script/HostRuntime.h"
#include "host/tests/VelmoraRun.h"
#include "platform/testing/TempHome.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using vlm::host::BrokerRules;

class BrokerRulesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(vlm::testing::Velmora(home_, {"register"}).status, 0);
        ASSERT_EQ(runtime_.Start(), S_OK);
        ASSERT_EQ(vlm::host::LoadRuleSetFile(VLM_SOURCE_DIR "/host/tests/data/broker-rules.txt", ruleSet_),
                  "");
        rules_ = std::make_unique<BrokerRules>(runtime_, ruleSet_.Get(), 2);
        ASSERT_EQ(rules_->Prepare(), S_OK);
    }
    void TearDown() override {
        rules_.reset();
        if (ruleSet_)
            vlm::host::UnlinkRules(ruleSet_.Get());
    }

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
        ComPtr<IDispatch> dispatch;
        ComPtr<IKVBGlobalVariableArray> variables;
        if (item && SUCCEEDED(item->get_Variables(dispatch.ReleaseAndGetAddressOf())) && dispatch)
            QueryInterfaceTo(dispatch.Get(), variables);
        return variables;
    }

    vlm::testing::TempHome home_;
    vlm::HostRuntime runtime_;
    ComPtr<IKVBRuleArray> ruleSet_;
    std::unique_ptr<BrokerRules> rules_;
};

const std::string kOrder = "Subject: Order 42\r\nFrom: a@example.org\r\n\r\nTwo boxes.\r\n";
const std::string kHello = "Subject: Hello\r\n\r\nHi.\r\n";

TEST_F(BrokerRulesTest, TwoSessionsAtOnceMatchRulesOfTheirOwnWorkersWithVariablesOfTheirOwn) {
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
    ASSERT_EQ(variablesFirst->put_ItemNew(variable.Get(), nullptr), S_OK);
    ComPtr<IKVBGlobalVariable> found;
    variablesSecond->get_ItemByName(vlm::Bstr(u"customer").Get(), found.ReleaseAndGetAddressOf());
    EXPECT_FALSE(found);
}

TEST_F(BrokerRulesTest, SessionsFilteringAtTheSameMomentEachGetTheirOwnMessagesResults) {
    constexpr int kMessages = 40;
    const auto session = [&](const std::string& even, const std::string& odd, std::vector<bool>& selected) {
        BrokerRules::Lease lease = rules_->Assign();
        for (int i = 0; i < kMessages; ++i) {
            BrokerRules::Filtered filtered =
                rules_->Filter(Message(i % 2 ? odd : even).Get(), nullptr, nullptr, &lease);
            selected.push_back(filtered.item && rules_->Process(filtered, &lease));
        }
    };
    std::vector<bool> ordersFirst, hellosFirst;
    std::thread one([&] { session(kOrder, kHello, ordersFirst); });
    std::thread other([&] { session(kHello, kOrder, hellosFirst); });
    one.join();
    other.join();
    ASSERT_EQ(ordersFirst.size(), static_cast<std::size_t>(kMessages));
    ASSERT_EQ(hellosFirst.size(), static_cast<std::size_t>(kMessages));
    for (int i = 0; i < kMessages; ++i) {
        EXPECT_EQ(ordersFirst[i], i % 2 == 0) << i;
        EXPECT_EQ(hellosFirst[i], i % 2 == 1) << i;
    }
}

} // namespace
