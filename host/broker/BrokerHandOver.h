// Hands a logged-in mail client to its account's broker filter, as the host drives one: creates the
// kind's filter class by class id through the host's registrator chain, advises a broker-events sink
// of its own on it (BrokerEventsSink.h), wraps a duplicate of the client's socket in a socket
// connector that adopts it, and calls Attach (connector, account, rule set, the PASS line, the
// logger id), tells the client's loginAnswered whether the login succeeded and, when it did, calls
// Execute, which returns after QUIT or a failure. The
// session runs on the calling thread; the filter is let go at its end, which unlocks its store.
//
// A kind whose filter class cannot be made is answered "-ERR" with a line in the log; so is a
// connector that cannot be made.
#pragma once

#include "host/broker/BrokerRules.h"
#include "host/broker/BrokerServer.h"
#include "host/script/HostRuntime.h"

#include <chrono>

namespace vlm::host {

// How long a session waits for its client's next command: at least the ten minutes POP3 clients
// may count on before they are logged out, and not for ever, so a vanished client does not keep its
// store locked.
inline constexpr LONG kBrokerSessionIdleMilliseconds = 10 * 60 * 1000;

// How long the broker's log may hold lines back, so that a burst of them costs one write, not one
// each. A session writes out what has been logged before each answer to its client and when it ends,
// so this bounds only lines that no session answer follows.
inline constexpr std::chrono::milliseconds kBrokerLogWriteBehind{50};

class BrokerHandOver {
public:
    BrokerHandOver(HostRuntime& runtime, BrokerRules* rules) : runtime_(runtime), rules_(rules) {}

    void operator()(const BrokerClient& client) const;

private:
    void Log(LONG type, const std::string& line) const;
    void Refuse(const BrokerClient& client, const std::string& why) const;

    HostRuntime& runtime_;
    BrokerRules* rules_;
};

// Writes one line to the host's log with the source "Broker".
void LogBrokerLine(HostRuntime& runtime, LONG type, const std::string& line);

} // namespace vlm::host
