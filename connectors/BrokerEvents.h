// IKVBBrokerEvents: how a broker filter hands each retrieved message to the host. The host advises its
// sinks on the filter's one connection point; the filter calls them on the session thread and does not
// examine their results.
#pragma once

#include "framework/interfaces/MessageInterface.h"
#include "framework/interfaces/RuleArrayInterface.h"

struct IKVBBrokerEvents : IUnknown {
    static constexpr IID iid = MakeGuid("41B4FED4-8EF8-4F74-AE0E-34E973077A14");
    // Filters the message by its header. rules arrives empty; what the host leaves in it is passed on
    // to ProcessMessage. *result receives an object (with a reference) when the message is selected,
    // else stays null; *replacement the message to use from now on (null keeps the current one).
    virtual HRESULT FilterHeader(IKVBMessage* message, IKVBRuleArray* rules, IUnknown** result,
                                 IKVBMessage** replacement) = 0;
    // Processes the message. flags: kKVBBrokerResultPresent, kKVBBrokerMessageCaught.
    virtual HRESULT ProcessMessage(IKVBMessage* message, IKVBRuleArray* rules, IUnknown* result,
                                   LONG flags) = 0;

protected:
    ~IKVBBrokerEvents() = default;
};

// Bits of ProcessMessage's flags.
inline constexpr LONG kKVBBrokerResultPresent = 0x1;
inline constexpr LONG kKVBBrokerMessageCaught = 0x2;
