// CKVBBrokerEventsSink: the host's side of a broker filter's hand-off (IKVBBrokerEvents), one per
// session. FilterHeader runs the rules' filters over the message (BrokerRules.h); when rules match it
// answers the executer item as the result and the item's own message as the one to go on with, with
// the Message Mark (SubjectMark) of the first matched rule that has one put before its Subject, so
// the mail client sees the mark in the rewritten header. ProcessMessage runs the processing of the
// matched rules when a result came with the message. The sink holds its session's rule worker
// (BrokerRules::Assign) from Initialize until it goes. Both answer S_OK: the filter does not examine
// them, and a failing rule is in the host's log. A message without a Size gets one from the text the
// hand-off delivered (the header alone when only the header is filtered).
#pragma once

#include "connectors/BrokerEvents.h"
#include "host/broker/BrokerRules.h"
#include "platform/atl/ComClass.h"

#include <functional>
#include <string>

class CKVBBrokerEventsSink final : public vlm::ComClass<CKVBBrokerEventsSink, IKVBBrokerEvents> {
public:
    using Log = std::function<void(LONG type, const std::string& line)>;

    void Initialize(vlm::host::BrokerRules* rules, IKVBUser* account, Log log);

    HRESULT FilterHeader(IKVBMessage* message, IKVBRuleArray* rules, IUnknown** result,
                         IKVBMessage** replacement) override;
    HRESULT ProcessMessage(IKVBMessage* message, IKVBRuleArray* rules, IUnknown* result, LONG flags) override;

private:
    void MarkSubject(IKVBMessage* message, IKVBRuleArray* matched) const;

    vlm::host::BrokerRules* rules_ = nullptr;
    // The session's worker: its messages and items stay on that worker's thread.
    vlm::host::BrokerRules::Lease lease_;
    // The last item filtered, kept for the processing that follows its filtering.
    vlm::host::BrokerRules::Filtered filtered_;
    ComPtr<IKVBUser> account_;
    Log log_;
};
