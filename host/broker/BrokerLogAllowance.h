// How much the clients of one network (BrokerClientNetwork) may put into the log before they log in:
// a client that connects again and again must not push every earlier line out of the rotated logs.
// Each network may have kBrokerLoggedLinesPerNetwork lines in a window of kBrokerLogWindow; lines past
// that are held back and counted, and the network's next line that is logged says how many were.
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace vlm::host {

// A mail client that logs in makes one line before it does; a few dozen a minute from one network is
// more than any set of real clients makes.
inline constexpr std::size_t kBrokerLoggedLinesPerNetwork = 30;
inline constexpr std::chrono::seconds kBrokerLogWindow{60};
// Networks whose windows are kept here and in the failed-login record (BrokerLoginFailures.h), so that
// each stays small however many addresses connect. Past this, the networks without a window of their
// own share one here.
inline constexpr std::size_t kBrokerTrackedNetworks = 4096;

class BrokerLogAllowance {
public:
    using Clock = std::chrono::steady_clock;

    explicit BrokerLogAllowance(std::size_t linesPerWindow = kBrokerLoggedLinesPerNetwork,
                                Clock::duration window = kBrokerLogWindow)
        : linesPerWindow_(linesPerWindow), window_(window) {}

    // The line to log for network at now (with a note of the lines held back before it), or nothing
    // when the network has used its allowance.
    std::optional<std::string> Admit(const std::string& network, const std::string& line,
                                     Clock::time_point now);

private:
    struct Window {
        Clock::time_point start;
        std::size_t logged = 0;
        std::size_t held = 0;
    };

    const std::size_t linesPerWindow_;
    const Clock::duration window_;
    std::mutex mutex_;
    std::unordered_map<std::string, Window> windows_;
};

} // namespace vlm::host
