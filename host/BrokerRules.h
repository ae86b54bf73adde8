// The broker's rule set, run as `velmora run` runs it: the rules write their scripts once (the
// executer's prepare request, ExecuterHost.h), and each retrieved message is filtered and, when rules
// matched, processed on the host's script thread. Sessions call it from their own threads; the script
// thread runs one message's work at a time.
#pragma once

#include "framework/interfaces/AccountInterface.h"
#include "framework/interfaces/MessageInterface.h"
#include "framework/interfaces/RuleArrayInterface.h"
#include "host/HostRuntime.h"

namespace vlm::host {

class BrokerRules {
public:
    BrokerRules(HostRuntime& runtime, IKVBRuleArray* rules) : runtime_(runtime), rules_(rules) {}

    // Has the rules write their scripts; the failure when the engines cannot be made or the script
    // thread does not run.
    HRESULT Prepare();

    struct Filtered {
        ComPtr<IKVBScriptExecuterItem> item; // null when no rule matched
        ComPtr<IKVBMessage> message;         // the message to go on with: the item's own when it has one
    };
    // Runs the filters over message; the rules that matched are appended to matched (may be null).
    Filtered Filter(IKVBMessage* message, IKVBUser* account, IKVBRuleArray* matched);
    // Runs the processing of the matched rules; whether it ran and ended in success.
    bool Process(IKVBScriptExecuterItem* item);

    IKVBRuleArray* Rules() const { return rules_.Get(); }

private:
    HostRuntime& runtime_;
    ComPtr<IKVBRuleArray> rules_;
    ComPtr<IKVBScriptEngineArray> engines1_;
    ComPtr<IKVBScriptEngineArray> engines2_;
};

} // namespace vlm::host
