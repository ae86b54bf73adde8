// The host's application object as automation clients call it, and the listener that hands it the
// data events of the rules.
#include "host/automation/Application.h"
#include "host/automation/DataForwarder.h"
#include "host/tests/script/ExecuterHostTestObjects.h"
#include "platform/remote/Channel.h"
#include "platform/testing/DispatchCall.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

namespace automation_application_test {

namespace {

using vlm::Variant;
using vlm::host::CVelmoraApplication;
using vlm::testing::DispatchInvoke;

// Records each OnData it receives: the count, the first name and whether rule and message were null.
class NotingSink final : public vlm::ComClass<NotingSink, vlm::DispatchImpl<IVLMEvents>> {
public:
    // Expects an array of at least one name, since element 0 is read without asking for the
    // bounds. Names of another variant type are still recorded as an event, with an empty first
    // name.
    HRESULT OnData(IDispatch* rule, IDispatch* message, LONG count, VARIANT names, VARIANT, LONG*) override {
        std::u16string first;
        if (names.vt == (VT_ARRAY | VT_BSTR)) {
            BSTR* elements = nullptr;
            SafeArrayAccessData(names.parray, reinterpret_cast<void**>(&elements));
            // A null BSTR counts as an empty string, and a std::u16string can't be built from a
            // null pointer.
            first = elements[0] ? elements[0] : u"";
            SafeArrayUnaccessData(names.parray);
        }
        // The flag is true only when both objects are null, so a single one passed on makes the
        // comparison with an expected event fail.
        events.push_back({count, first, rule == nullptr && message == nullptr});
        return S_OK;
    }
    struct Event {
        LONG count;
        std::u16string firstName;
        bool objectsNull;
        bool operator==(const Event&) const = default;
    };
    std::vector<Event> events;
};

// Builds a one-element string array by hand. The string is stored without a copy, so it belongs to
// the array from then on and must not be freed here: destroying a BSTR array frees its strings.
Variant OneName(const char16_t* name) {
    Variant array;
    SAFEARRAY* made = SafeArrayCreateVector(VT_BSTR, 0, 1);
    BSTR* elements = nullptr;
    SafeArrayAccessData(made, reinterpret_cast<void**>(&elements));
    elements[0] = SysAllocString(name);
    SafeArrayUnaccessData(made);
    array.Get()->vt = VT_ARRAY | VT_BSTR;
    array.Get()->parray = made;
    return array;
}

class AutomationApplicationTest : public ::testing::Test {
protected:
    // The forwarder is built on the application, so the application must exist first. The order of
    // the titles matters too: the rules test expects Orders at index 0 and Invoices at index 1.
    void SetUp() override {
        ASSERT_EQ(vlm::CreateObject(application, std::vector<std::u16string>{u"Orders", u"Invoices"}), S_OK);
        ASSERT_EQ(vlm::CreateObject(forwarder, application.Get()), S_OK);
    }

    // Goes through Invoke with dispatch id 1, as a late-bound client would, rather than calling
    // the method directly. The result is the cookie that Unsubscribe takes; 0 means the
    // subscription was refused.
    ULONG Subscribe(IDispatch* sink, const char16_t* rule) {
        vlm::testing::DispatchOutcome outcome =
            DispatchInvoke(static_cast<IVelmoraApplication*>(application.Get()), 1, DISPATCH_METHOD,
                           {Variant(sink), Variant(rule)});
        EXPECT_EQ(outcome.hr, S_OK);
        EXPECT_EQ(outcome.result.Type(), VT_UI4);
        return outcome.result->ulVal;
    }

    // An OnData of the rule titled title, as the message raises it while that rule runs.
    void Raise(const std::u16string& title, LONG count, const char16_t* name) {
        ComPtr<ExecuterTestRule> rule;
        ASSERT_EQ(vlm::CreateObject(rule), S_OK);
        rule->title = title;
        // Both variants stay owned by this method. OnData gets them by value for the length of the
        // call, so a receiver that wants to keep a name has to copy it, as NotingSink does. The
        // count is passed on as given and need not agree with the one element in the array.
        Variant names = OneName(name), values = OneName(u"value");
        EXPECT_EQ(forwarder->OnData(static_cast<IKVBRule*>(rule.Get()), nullptr, count, *names.Get(),
                                    *values.Get(), nullptr),
                  S_OK);
    }

    ComPtr<CVelmoraApplication> application;
    ComPtr<vlm::host::CKVBDataForwarder> forwarder;
};

TEST_F(AutomationApplicationTest, AnswersTheRulesAndSubscribesOnlyToKnownRulesWithASink) {
    vlm::testing::DispatchOutcome rules =
        DispatchInvoke(static_cast<IVelmoraApplication*>(application.Get()), 3, DISPATCH_METHOD);
    ASSERT_EQ(rules.hr, S_OK);
    // The type is checked before parray is read, because that field of the union only means
    // something for an array.
    ASSERT_EQ(rules.result.Type(), VT_ARRAY | VT_BSTR);
    BSTR* elements = nullptr;
    SafeArrayAccessData(rules.result->parray, reinterpret_cast<void**>(&elements));
    EXPECT_EQ(std::u16string(elements[0]), u"Orders");
    EXPECT_EQ(std::u16string(elements[1]), u"Invoices");
    SafeArrayUnaccessData(rules.result->parray);

    ComPtr<NotingSink> sink;
    ASSERT_EQ(vlm::CreateObject(sink), S_OK);
    const struct {
        const char* what;
        IDispatch* sink;
        const char16_t* rule;
        bool subscribed;
    } rows[] = {
        {"known rule", sink.Get(), u"Orders", true},
        {"unknown rule", sink.Get(), u"Shipping", false},
        {"titles compare exactly", sink.Get(), u"orders", false},
        {"no sink", nullptr, u"Orders", false},
    };
    // Each row differs from the accepted one in a single point, so a refusal can be put down to
    // that point.
    for (const auto& row : rows)
        EXPECT_EQ(Subscribe(row.sink, row.rule) != 0, row.subscribed) << row.what;
    // Four attempts, one accepted: the refused ones must leave no entry behind.
    EXPECT_EQ(application->SubscriptionCount(), 1u);
    // Dispatch id 2 is the unsubscribing call. It succeeds for a cookie it doesn't know, so S_OK
    // alone doesn't show that something was removed; the count does.
    EXPECT_EQ(DispatchInvoke(static_cast<IVelmoraApplication*>(application.Get()), 2, DISPATCH_METHOD,
                             {Variant(int32_t{12345})})
                  .hr,
              S_OK)
        << "an unknown cookie changes nothing";
    EXPECT_EQ(application->SubscriptionCount(), 1u);
}

TEST_F(AutomationApplicationTest, EachRulesEventsReachItsOwnSubscribersUntilTheyUnsubscribe) {
    ComPtr<NotingSink> first, second, other;
    ASSERT_EQ(vlm::CreateObject(first), S_OK);
    ASSERT_EQ(vlm::CreateObject(second), S_OK);
    ASSERT_EQ(vlm::CreateObject(other), S_OK);
    const ULONG cookie = Subscribe(first.Get(), u"Orders");
    Subscribe(second.Get(), u"Orders");
    Subscribe(other.Get(), u"Invoices");

    Raise(u"Orders", 3, u"Order");
    // Raise hands the forwarder a real rule object, yet the subscribers are expected to see null
    // for both rule and message. The count of 3 arrives unchanged although the array holds one
    // name.
    const std::vector<NotingSink::Event> expected{{3, u"Order", true}};
    EXPECT_EQ(first->events, expected);
    EXPECT_EQ(second->events, expected);
    EXPECT_TRUE(other->events.empty());

    // The cookie ends one subscription, not the rule's others: after the next event the first sink
    // still has 1 event while the second has 2.
    ASSERT_EQ(application->Unsubscribe(cookie), S_OK);
    Raise(u"Orders", 1, u"Again");
    EXPECT_EQ(first->events.size(), 1u);
    EXPECT_EQ(second->events.size(), 2u);
    // Without a rule there is no title to find subscribers by, so the second sink stays at 2
    // events.
    forwarder->OnData(nullptr, nullptr, 1, *OneName(u"x").Get(), *OneName(u"y").Get(), nullptr);
    EXPECT_EQ(second->events.size(), 2u) << "an event outside a rule goes nowhere";
}

TEST_F(AutomationApplicationTest, ASubscriberWhoseProcessHasGoneIsDropped) {
    int fds[2];
    // The two ends of the socket pair give host and client a channel each within this process, so
    // closing the client's channel plays the part of its process going away.
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    vlm::remote::ChannelOptions hostSide;
    // The root is the object the client reaches below as kRootObject, without having been handed a
    // reference first.
    hostSide.root = static_cast<IVelmoraApplication*>(application.Get());
    auto host = vlm::remote::Channel::Start(fds[0], std::move(hostSide));
    auto client = vlm::remote::Channel::Start(fds[1], {});
    ComPtr<IDispatch> remote;
    ASSERT_EQ(client->ProxyFor(vlm::remote::kRootObject, remote.ReleaseAndGetAddressOf()), S_OK);
    ComPtr<NotingSink> sink;
    ASSERT_EQ(vlm::CreateObject(sink), S_OK);
    // Subscribing the same sink to the same rule twice is not merged: each call gets a cookie of
    // its own, and the one event raised below arrives twice.
    for (int i = 0; i < 2; ++i) {
        vlm::testing::DispatchOutcome subscribed =
            DispatchInvoke(remote.Get(), 1, DISPATCH_METHOD,
                           {Variant(static_cast<IDispatch*>(sink.Get())), Variant(u"Orders")});
        ASSERT_EQ(subscribed.hr, S_OK);
        ASSERT_NE(subscribed.result->ulVal, 0u);
    }
    Raise(u"Orders", 1, u"Across");
    EXPECT_EQ(sink->events.size(), 2u) << "both subscriptions hear the event across the socket";
    ASSERT_EQ(application->SubscriptionCount(), 2u);

    remote.Reset();
    client->Close();
    // Waits until the host's side has seen the connection end. Without this, the next event could
    // be raised while the channel still looked open.
    host->WaitEnded();
    // The count is read only after this event, so the test leaves room for dead subscribers to be
    // dropped when an event is next delivered. The sink must stay at the 2 events it had.
    Raise(u"Orders", 1, u"After");
    EXPECT_EQ(application->SubscriptionCount(), 0u);
    EXPECT_EQ(sink->events.size(), 2u);
    client->WaitEnded();
}

TEST_F(AutomationApplicationTest, SubscriptionsStopAtTheirLimit) {
    ComPtr<NotingSink> sink;
    ASSERT_EQ(vlm::CreateObject(sink), S_OK);
    // The same sink and rule are used throughout, so repeats count towards the limit like any
    // other subscription. The call after the loop is the first one over it and must answer 0.
    for (std::size_t i = 0; i < vlm::host::kMaxAutomationSubscriptions; ++i)
        ASSERT_NE(Subscribe(sink.Get(), u"Invoices"), 0u) << i;
    EXPECT_EQ(Subscribe(sink.Get(), u"Invoices"), 0u);
}

} // namespace

} // namespace automation_application_test
