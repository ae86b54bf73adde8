/*
 * Counts each network's log lines in a fixed window under one mutex and, past the limit, drops the
 * text but keeps a count that the next admitted line reports.
 */
#include "host/broker/BrokerLogAllowance.h"

namespace vlm::host {

namespace {
// The shared window of the networks that found no room.
const std::string kOtherNetworks = "other networks";
} // namespace

std::optional<std::string> BrokerLogAllowance::Admit(const std::string& network, const std::string& line,
                                                     Clock::time_point now) {
    std::lock_guard lock(mutex_);
    auto found = windows_.find(network);
    if (found == windows_.end() && windows_.size() >= kBrokerTrackedNetworks) {
        // Windows that ended with nothing held back tell nothing more.
        std::erase_if(windows_, [&](const auto& entry) {
            return now - entry.second.start >= window_ && entry.second.held == 0;
        });
        // The shared entry comes on top of the limit, so the map never holds more than
        // kBrokerTrackedNetworks + 1 windows.
        if (windows_.size() >= kBrokerTrackedNetworks)
            found = windows_.try_emplace(kOtherNetworks, Window{now}).first;
    }
    if (found == windows_.end())
        found = windows_.emplace(network, Window{now}).first;
    Window& window = found->second;
    // held outlives the restart: with 30 lines allowed, 42 sent leave it at 12, and the first line
    // of the next window carries "12 earlier lines".
    if (now - window.start >= window_) {
        window.start = now;
        window.logged = 0;
    }
    if (window.logged >= linesPerWindow_) {
        ++window.held;
        return std::nullopt;
    }
    ++window.logged;
    if (window.held == 0)
        return line;
    const std::string note =
        " (" + std::to_string(window.held) + " earlier lines of " + found->first + " not logged)";
    window.held = 0;
    return line + note;
}

} // namespace vlm::host
