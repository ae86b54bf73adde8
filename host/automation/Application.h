// CVelmoraApplication: the object automation clients subscribe to (ApplicationInterface.h). It keeps
// the rule titles it was given and the subscriptions, and hands each data event a rule raises to that
// rule's subscribers (Deliver). Called from the clients' connection threads and from the script
// threads at once: everything it keeps is under one lock, never held while a sink is called.
//
// A subscriber whose process has gone, or that does not answer within the call time-out, is dropped,
// so a vanished or hung client cannot hold the rules up more than once.
#pragma once

#include "host/automation/ApplicationInterface.h"
#include "platform/atl/ComClass.h"
#include "platform/com/DispatchImpl.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace vlm::host {

// Subscriptions at once: a few watching programs with a sink each; every one costs a call per event.
inline constexpr std::size_t kMaxAutomationSubscriptions = 256;

class CVelmoraApplication final : public ComClass<CVelmoraApplication, DispatchImpl<IVelmoraApplication>> {
public:
    static constexpr Aggregation aggregation = Aggregation::NotAllowed;

    explicit CVelmoraApplication(std::vector<std::u16string> rules) : rules_(std::move(rules)) {}

    HRESULT Subscribe(IDispatch* sink, BSTR rule, ULONG* cookie) override;
    HRESULT Unsubscribe(ULONG cookie) override;
    HRESULT Rules(VARIANT* names) override;

    // Calls OnData (rule and message null: they live on the script thread) on every subscriber of rule.
    void Deliver(const std::u16string& rule, LONG count, const VARIANT& names, const VARIANT& values);
    // Lets go of the subscribers whose process has gone.
    void DropDisconnected();
    std::size_t SubscriptionCount();

private:
    struct Subscription {
        std::u16string rule;
        ComPtr<IDispatch> sink;
    };

    const std::vector<std::u16string> rules_;
    std::mutex mutex_;
    std::map<ULONG, Subscription> subscriptions_;
    ULONG nextCookie_ = 1;
};

} // namespace vlm::host
