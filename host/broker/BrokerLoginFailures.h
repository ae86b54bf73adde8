// The failed logins of each client network (BrokerClientNetwork) in a window of kBrokerFailedLoginWindow:
// a network that guesses passwords is made to wait longer for each answer, and past
// kBrokerFailedLoginsPerNetwork failures it is refused at once, unheard, until its window ends.
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

namespace vlm::host {

// The wait before a network's login is judged once it has failed one: it doubles with each further
// failure in the window. A client that mistyped its password loses a quarter of a second.
inline constexpr std::chrono::milliseconds kBrokerFailedLoginDelay{250};
// The longest such wait: with the sessions one network may hold, it bounds the network to a few guesses
// a second before the cap below ends them.
inline constexpr std::chrono::milliseconds kBrokerMaxFailedLoginDelay{8000};
// Failed logins of one network in a window before its logins are refused without a look at the account:
// a few mistyped passwords of every client of a network, far below what guessing needs.
inline constexpr std::size_t kBrokerFailedLoginsPerNetwork = 20;
inline constexpr std::chrono::seconds kBrokerFailedLoginWindow{60};

class BrokerLoginFailures {
public:
    using Clock = std::chrono::steady_clock;

    struct Settings {
        std::chrono::milliseconds delay = kBrokerFailedLoginDelay;
        std::chrono::milliseconds maxDelay = kBrokerMaxFailedLoginDelay;
        std::size_t perNetwork = kBrokerFailedLoginsPerNetwork;
        Clock::duration window = kBrokerFailedLoginWindow;
    };

    explicit BrokerLoginFailures(Settings settings) : settings_(settings) {}

    // How long a login of network waits before it is judged at now: nothing without failures in the
    // window, else the delay doubled for each failure after the first, at most maxDelay.
    std::chrono::milliseconds Delay(const std::string& network, Clock::time_point now);
    // Whether network has failed perNetwork times in the window.
    bool Barred(const std::string& network, Clock::time_point now);
    void Fail(const std::string& network, Clock::time_point now);

private:
    struct Window {
        Clock::time_point start;
        std::size_t failures = 0;
    };
    // The key of network's window: its own, or the one the networks without room share.
    const std::string& KeyLocked(const std::string& network) const;
    // The failures of network in the window that holds now (none once it ended).
    std::size_t FailuresLocked(const std::string& network, Clock::time_point now);

    const Settings settings_;
    std::mutex mutex_;
    std::unordered_map<std::string, Window> windows_;
};

} // namespace vlm::host
