#include "host/broker/BrokerLoginFailures.h"

#include "host/broker/BrokerLogAllowance.h"

#include <algorithm>

namespace vlm::host {

namespace {
// The shared window of the networks that found no room.
const std::string kUntrackedNetworks = "other networks";
} // namespace

const std::string& BrokerLoginFailures::KeyLocked(const std::string& network) const {
    return windows_.size() >= kBrokerTrackedNetworks && !windows_.contains(network) ? kUntrackedNetworks
                                                                                    : network;
}

std::optional<std::chrono::milliseconds> BrokerLoginFailures::Begin(const std::string& network,
                                                                    Clock::time_point now) {
    std::lock_guard lock(mutex_);
    // The record stays small however many networks fail: windows that ended tell nothing more, and
    // past that the networks without a window share one.
    if (windows_.size() >= kBrokerTrackedNetworks && !windows_.contains(network))
        std::erase_if(windows_,
                      [&](const auto& entry) { return now - entry.second.start >= settings_.window; });
    Window& window = windows_[KeyLocked(network)];
    if (window.failures == 0 || now - window.start >= settings_.window)
        window = Window{now};
    const std::size_t failures = window.failures;
    if (failures >= settings_.perNetwork)
        return std::nullopt;
    ++window.failures;
    if (failures == 0)
        return std::chrono::milliseconds::zero();
    std::chrono::milliseconds delay = settings_.delay;
    for (std::size_t i = 1; i < failures && delay < settings_.maxDelay; ++i)
        delay *= 2;
    return std::min(delay, settings_.maxDelay);
}

void BrokerLoginFailures::Forgive(const std::string& network, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    const auto found = windows_.find(KeyLocked(network));
    if (found != windows_.end() && now - found->second.start < settings_.window && found->second.failures > 0)
        --found->second.failures;
}

} // namespace vlm::host
