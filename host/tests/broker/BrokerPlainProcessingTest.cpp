// The broker's processing of matched messages: when every matched rule's processing is the plain rule
// script, the session's thread answers it without the rule worker, leaving the message, the item and
// the answer as the worker's run leaves them; any processing with work in it still runs on the worker.
// The executer items are counted where the worker runs them (Execute).
#include "framework/interfaces/DataObjectAccess.h"
#include "framework/interfaces/DataObjectCreation.h"
#include "framework/registration/ModuleRegistrator.h"
#include "framework/registration/RegistratorCreate.h"
#include "host/broker/BrokerRules.h"
#include "host/rules/RuleSetFile.h"
#include "host/script/HostRuntime.h"
#include "host/tests/VelmoraRun.h"
#include "host/tests/broker/CountingExecuterItem.h"
#include "platform/testing/TempHome.h"

#include <gtest/gtest.h>

#include <functional>

namespace broker_plain_processing_test {
namespace {

using vlm::host::BrokerRules;
using vlm::testing::gExecuterItemRuns;

std::string TextOf(IKVBDataObject* object) {
    CKVBDataObjectAccess access;
    return object && SUCCEEDED(access.Open(object)) ? std::string(access.View()) : std::string();
}

// What a reader of the message after its processing finds, and what the processing answered.
struct Outcome {
    bool succeeded = false;
    LONG flags = 0;
    std::string result;
    std::string fullMessage;
    std::string headers;
    std::string subject;

    bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Outcome& outcome) {
    return out << "succeeded " << outcome.succeeded << ", flags " << outcome.flags << ", result '"
               << outcome.result << "', subject '" << outcome.subject << "'\n"
               << outcome.headers << "--\n"
               << outcome.fullMessage;
}

class BrokerPlainProcessingTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(vlm::testing::Velmora(home_, {"register"}).status, 0);
        ASSERT_EQ(runtime_.Start(), S_OK);
        // The counted item is compiled into this program, whose framework copy must find the host's chain.
        KVBSetModuleRegistrator(runtime_.SystemRegistrator());
        runtime_.HostRegistrator()->Serve(CLSID_KVBScriptExecuterItem,
                                          &vlm::testing::CreateCountingExecuterItem);
        ASSERT_EQ(
            vlm::host::LoadRuleSetFile(VLM_SOURCE_DIR "/host/tests/data/broker-plain-rules.txt", ruleSet_),
            "");
        rules_ = std::make_unique<BrokerRules>(runtime_, ruleSet_.Get());
        ASSERT_EQ(rules_->Prepare(), S_OK);
        gExecuterItemRuns = 0;
    }
    void TearDown() override {
        rules_.reset();
        if (ruleSet_)
            vlm::host::UnlinkRules(ruleSet_.Get());
        KVBReleaseModuleRegistrator();
    }

    ComPtr<IKVBMessage> Message(const std::string& text) {
        ComPtr<IKVBMessage> message;
        EXPECT_EQ(vlm::Create(runtime_.SystemRegistrator(), CLSID_KVBMessage, message), S_OK);
        ComPtr<IKVBDataObject> data;
        EXPECT_EQ(KVBCreateDataObjectFromBytes(text, VT_UI1, data.ReleaseAndGetAddressOf()), S_OK);
        message->put_Message(data.Get());
        return message;
    }

    // Filters text; the rules that matched go to matched when given.
    BrokerRules::Filtered Filter(const std::string& text, IKVBRuleArray* matched = nullptr) {
        return rules_->Filter(Message(text).Get(), nullptr, matched);
    }

    static Outcome Process(BrokerRules& rules, const BrokerRules::Filtered& filtered) {
        Outcome outcome;
        outcome.succeeded = rules.Process(filtered);
        filtered.item->get_Flags(&outcome.flags);
        IKVBMessage* message = filtered.message.Get();
        vlm::Variant result;
        message->get_Result(result.Get());
        vlm::Variant text;
        if (SUCCEEDED(VariantChangeType(text.Get(), result.Get(), 0, VT_BSTR)))
            outcome.result = vlm::WideToAnsi(vlm::Bstr(text.Get()->bstrVal).View());
        // The fields first: reading the header text would parse a message the processing left unparsed.
        vlm::Bstr subject;
        message->get_Subject(subject.ReleaseAndGetAddressOf());
        outcome.subject = vlm::WideToAnsi(subject.View());
        ComPtr<IKVBDataObject> full, headers;
        message->get_FullMessageObject(full.ReleaseAndGetAddressOf());
        message->get_AllHeadersObject(headers.ReleaseAndGetAddressOf());
        outcome.fullMessage = TextOf(full.Get());
        outcome.headers = TextOf(headers.Get());
        return outcome;
    }

    vlm::testing::TempHome home_;
    vlm::HostRuntime runtime_;
    ComPtr<IKVBRuleArray> ruleSet_;
    std::unique_ptr<BrokerRules> rules_;
};

void MarkSubject(IKVBMessage* message) {
    message->put_Header(vlm::Bstr(u"Subject").Get(), vlm::Bstr(u"[ORDER] Order 42").Get());
}

TEST_F(BrokerPlainProcessingTest, APlainProcessingSkipsTheWorkerAndLeavesWhatItsRunWould) {
    struct Case {
        const char* name;
        std::string text;
        std::function<void(IKVBMessage*)> before; // what the broker does to the message in between
    };
    const Case cases[] = {
        {"whole message", "Subject: Order 42\r\nFrom: a@example.org\r\n\r\nTwo boxes.\r\n", nullptr},
        {"marked subject", "Subject: Order 42\r\nFrom: a@example.org\r\n\r\nTwo boxes.\r\n", MarkSubject},
        {"header only, marked", "Subject: Order 42\r\nTo: b@example.org\r\n", MarkSubject},
        {"parsed first", "Subject: Order =?UTF-8?Q?b=C3=A4g?=\r\n\r\nx\r\n",
         [](IKVBMessage* message) { message->Parse(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BrokerRules::Filtered skipped = Filter(c.text);
        BrokerRules::Filtered run = Filter(c.text);
        ASSERT_TRUE(skipped.item && run.item);
        ASSERT_TRUE(skipped.plainProcessing);
        run.plainProcessing = false; // the worker's run, as before
        if (c.before) {
            c.before(skipped.message.Get());
            c.before(run.message.Get());
        }
        gExecuterItemRuns = 0;
        const Outcome answered = Process(*rules_, skipped);
        EXPECT_EQ(gExecuterItemRuns, 0) << "the worker ran the plain processing";
        const Outcome reference = Process(*rules_, run);
        EXPECT_EQ(gExecuterItemRuns, 1);
        EXPECT_TRUE(answered.succeeded);
        EXPECT_EQ(answered, reference);
    }
}

TEST_F(BrokerPlainProcessingTest, AProcessingWithWorkInItRunsOnTheWorker) {
    struct Case {
        const char* text;
        const char* subject;
        LONG matched;
    };
    const Case cases[] = {
        {"Subject: Shout it\r\n\r\nx\r\n", "SHOUT IT", 1},
        {"Subject: Mixed bag\r\n\r\nx\r\n", "MIXED BAG", 2}, // a plain and a working processing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ComPtr<IKVBRuleArray> matched;
        ASSERT_EQ(vlm::Create(runtime_.SystemRegistrator(), CLSID_KVBRuleArray, matched), S_OK);
        const BrokerRules::Filtered filtered = Filter(c.text, matched.Get());
        LONG size = 0;
        matched->get_Size(&size);
        ASSERT_EQ(size, c.matched);
        EXPECT_FALSE(filtered.plainProcessing);
        gExecuterItemRuns = 0;
        const Outcome outcome = Process(*rules_, filtered);
        EXPECT_EQ(gExecuterItemRuns, 1);
        EXPECT_TRUE(outcome.succeeded);
        EXPECT_EQ(outcome.subject, c.subject);
        EXPECT_NE(outcome.fullMessage.find(std::string("Subject: ") + c.subject + "\r\n"), std::string::npos)
            << outcome.fullMessage;
    }
}

// Without text the plain run falls back to the script, which fails: that stays the worker's to do and
// to report.
TEST_F(BrokerPlainProcessingTest, AMessageWithoutTextStillGoesToTheWorker) {
    const BrokerRules::Filtered filtered = Filter("Subject: Order 1\r\n\r\nx\r\n");
    ASSERT_TRUE(filtered.plainProcessing);
    filtered.message->put_Message(nullptr);
    gExecuterItemRuns = 0;
    EXPECT_FALSE(rules_->Process(filtered));
    EXPECT_EQ(gExecuterItemRuns, 1);
}

} // namespace
} // namespace broker_plain_processing_test
