// The failed logins of each client network (BrokerClientNetwork) in a window of kBrokerFailedLoginWindow:
// a network that guesses passwords is made to wait longer for each answer, and past
// kBrokerFailedLoginsPerNetwork failures it is refused at once, unheard, until its window ends.
//
// The record keeps the windows of Settings::networks networks. Networks without room never share one
// window, which networks failing once each would fill for everyone: a new network takes the place of
// the window with the fewest failures, so a guesser's window goes only once every other holds as many.
#pragma once

#include "host/broker/BrokerLogAllowance.h"

#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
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
        std::size_t networks = kBrokerTrackedNetworks; // windows the record keeps
    };

    explicit BrokerLoginFailures(Settings settings) : settings_(settings) {}

    // Starts the judgement of a login of network at now: nothing when the network has failed perNetwork
    // times in the window, else how long the login waits first (nothing without failures in the window,
    // else delay doubled for each failure after the first, at most maxDelay). The login counts as a
    // failure from here on, so logins judged at once cannot pass the limit together.
    std::optional<std::chrono::milliseconds> Begin(const std::string& network, Clock::time_point now);
    // Takes back the failure Begin counted, for a login that succeeded or failed through no fault of the
    // client's.
    void Forgive(const std::string& network, Clock::time_point now);

private:
    struct Window {
        Clock::time_point start;
        std::size_t failures = 0;
    };
    // Makes room in a full record for a network without a window at now.
    void MakeRoomLocked(Clock::time_point now);

    const Settings settings_;
    std::mutex mutex_;
    std::unordered_map<std::string, Window> windows_;
};

} // namespace vlm::host
