/*
 * Keeps a count of failed logins for each network, from which it sets the wait before the next one
 * or refuses it. Begin books a failure in advance, so its caller has to call Forgive for a login
 * that turns out not to be one. One mutex guards the record.
 */
#include "host/broker/BrokerLoginFailures.h"

#include <algorithm>

namespace vlm::host {

void BrokerLoginFailures::MakeRoomLocked(Clock::time_point now) {
    // Windows that ended tell nothing more.
    std::erase_if(windows_, [&](const auto& entry) { return now - entry.second.start >= settings_.window; });
    if (windows_.size() < settings_.networks)
        return;
    // The fewest failures, and of those the window nearest its end, lose the least.
    const auto fewest = std::min_element(windows_.begin(), windows_.end(), [](const auto& a, const auto& b) {
        return a.second.failures != b.second.failures ? a.second.failures < b.second.failures
                                                      : a.second.start < b.second.start;
    });
    windows_.erase(fewest);
}

std::optional<std::chrono::milliseconds> BrokerLoginFailures::Begin(const std::string& network,
                                                                    Clock::time_point now) {
    std::lock_guard lock(mutex_);
    if (windows_.size() >= settings_.networks && !windows_.contains(network))
        MakeRoomLocked(now);
    Window& window = windows_[network];
    // The window runs from its first login and later ones do not extend it; a refused login adds
    // nothing to the count.
    if (window.failures == 0 || now - window.start >= settings_.window)
        window = Window{now};
    const std::size_t failures = window.failures;
    if (failures >= settings_.perNetwork)
        return std::nullopt;
    ++window.failures;
    if (failures == 0)
        return std::chrono::milliseconds::zero();
    std::chrono::milliseconds delay = settings_.delay;
    // With the default settings, one earlier failure waits 250 ms, three wait 1000 (doubled
    // twice), six or more wait 8000.
    for (std::size_t i = 1; i < failures && delay < settings_.maxDelay; ++i)
        delay *= 2;
    return std::min(delay, settings_.maxDelay);
}

void BrokerLoginFailures::Forgive(const std::string& network, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    const auto found = windows_.find(network);
    // Since Begin the window may have ended or lost its place to another network; failures is
    // unsigned, so it must not go below 0.
    if (found != windows_.end() && now - found->second.start < settings_.window && found->second.failures > 0)
        --found->second.failures;
}

} // namespace vlm::host
