/*
 * Fans a rule's data events out to the sinks that clients registered under its title. Subscribe
 * stores a sink under a cookie, Deliver copies the matching sinks under the lock and calls them
 * once it is free, and Unsubscribe and DropDisconnected take entries out. Both removals move the
 * sink into a local declared before the lock guard, so its release runs after the mutex is
 * unlocked. The title list is const and is read without the lock.
 */
#include "host/automation/Application.h"

#include "platform/com/VariantHolder.h"
#include "platform/remote/DispatchProxy.h"

#include <algorithm>

namespace vlm::host {

HRESULT CVelmoraApplication::Subscribe(IDispatch* sink, BSTR rule, ULONG* cookie) {
    if (!cookie)
        return E_POINTER;
    *cookie = 0;
    const std::u16string name(rule ? rule : u"", SysStringLen(rule));
    // A refused subscription still answers S_OK: the client tells it by the cookie, already set to
    // 0 above.
    if (!sink || std::find(rules_.begin(), rules_.end(), name) == rules_.end())
        return S_OK;
    std::lock_guard lock(mutex_);
    if (subscriptions_.size() >= kMaxAutomationSubscriptions)
        return S_OK;
    // Cookie 0 means "not subscribed", so a counter that has wrapped from 4294967295 to 0 moves on
    // to 1 before it is handed out.
    if (nextCookie_ == 0)
        ++nextCookie_;
    *cookie = nextCookie_++;
    subscriptions_[*cookie] = {name, sink};
    return S_OK;
}

HRESULT CVelmoraApplication::Unsubscribe(ULONG cookie) {
    ComPtr<IDispatch> released; // let go outside the lock: the release travels to the client
    std::lock_guard lock(mutex_);
    if (auto found = subscriptions_.find(cookie); found != subscriptions_.end()) {
        released = std::move(found->second.sink);
        subscriptions_.erase(found);
    }
    return S_OK;
}

HRESULT CVelmoraApplication::Rules(VARIANT* names) {
    if (!names)
        return E_POINTER;
    SAFEARRAY* array = SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(rules_.size()));
    BSTR* elements = nullptr;
    if (!array || FAILED(SafeArrayAccessData(array, reinterpret_cast<void**>(&elements)))) {
        if (array)
            SafeArrayDestroy(array);
        return E_OUTOFMEMORY;
    }
    for (std::size_t i = 0; i < rules_.size(); ++i)
        elements[i] = SysAllocStringLen(rules_[i].data(), static_cast<UINT>(rules_[i].size()));
    SafeArrayUnaccessData(array);
    // From here the caller owns the array and the strings in it; clearing the VARIANT frees both.
    names->vt = VT_ARRAY | VT_BSTR;
    names->parray = array;
    return S_OK;
}

void CVelmoraApplication::Deliver(const std::u16string& rule, LONG count, const VARIANT& names,
                                  const VARIANT& values) {
    // Each copied ComPtr holds a reference, so a sink unsubscribed by another thread during the
    // calls below stays alive until this delivery ends.
    std::vector<std::pair<ULONG, ComPtr<IDispatch>>> sinks;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [cookie, subscription] : subscriptions_)
            if (subscription.rule == rule)
                sinks.emplace_back(cookie, subscription.sink);
    }
    if (sinks.empty())
        return;
    // OnData(rule, message, count, names, values), in reverse order as dispatch wants them.
    VARIANT arguments[5];
    // Plain struct copies: the arguments borrow what the caller's VARIANTs own and are not cleared
    // here, so the caller must keep both alive until Deliver returns.
    arguments[0] = values;
    arguments[1] = names;
    arguments[2].vt = VT_I4;
    arguments[2].lVal = count;
    arguments[3].vt = VT_DISPATCH;
    arguments[3].pdispVal = nullptr;
    arguments[4].vt = VT_DISPATCH;
    arguments[4].pdispVal = nullptr;
    DISPPARAMS params{arguments, nullptr, 5, 0};
    for (const auto& [cookie, sink] : sinks) {
        Variant result;
        const HRESULT hr =
            sink->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &params, result.Get(), nullptr, nullptr);
        // Other failures keep the subscription. Unsubscribe locks mutex_ itself, which works only
        // because the lock above has ended: a std::mutex cannot be taken twice by one thread.
        if (hr == RPC_E_DISCONNECTED || hr == RPC_E_TIMEOUT)
            Unsubscribe(cookie);
    }
}

void CVelmoraApplication::DropDisconnected() {
    std::vector<ComPtr<IDispatch>> released;
    std::lock_guard lock(mutex_);
    for (auto it = subscriptions_.begin(); it != subscriptions_.end();)
        if (remote::IsDisconnectedProxy(it->second.sink.Get())) {
            released.push_back(std::move(it->second.sink));
            it = subscriptions_.erase(it);
        } else {
            ++it;
        }
}

std::size_t CVelmoraApplication::SubscriptionCount() {
    std::lock_guard lock(mutex_);
    return subscriptions_.size();
}

} // namespace vlm::host
