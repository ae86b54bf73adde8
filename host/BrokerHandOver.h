// Hands a logged-in mail client to its account's broker filter: creates the kind's filter class by
// class id through the host's registrator chain and lets it run the client's session on the calling
// thread. A kind whose filter class cannot be made is answered "-ERR" with a line in the log.
#pragma once

#include "framework/interfaces/RuleArrayInterface.h"
#include "host/BrokerServer.h"
#include "host/HostRuntime.h"

namespace vlm::host {

class BrokerHandOver {
public:
    BrokerHandOver(HostRuntime& runtime, IKVBRuleArray* rules) : runtime_(runtime), rules_(rules) {}

    void operator()(const BrokerClient& client) const;

private:
    void Log(LONG type, const std::string& line) const;

    HostRuntime& runtime_;
    ComPtr<IKVBRuleArray> rules_;
};

// Writes one line to the host's log with the source "Broker".
void LogBrokerLine(HostRuntime& runtime, LONG type, const std::string& line);

} // namespace vlm::host
