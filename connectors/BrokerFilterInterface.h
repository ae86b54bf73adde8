// IKVBPOP3Filter: the dual interface of every account filter of the connectors library, through which
// the host hands a logged-in mail client to the filter (Attach) and runs the POP3 session (Execute).
// Its connection point offers IKVBBrokerEvents (BrokerEvents.h).
#pragma once

#include "framework/interfaces/AccountInterface.h"
#include "framework/interfaces/ConnectorInterface.h"
#include "framework/interfaces/RuleArrayInterface.h"

struct IKVBPOP3Filter : IDispatch {
    using BaseInterface = IDispatch;
    static constexpr IID iid = MakeGuid("09431A1C-969B-430D-B5BF-B94BB6E9AC70");
    // Takes over a client whose last line was its PASS command and answers that line: S_OK once the
    // client is logged in and the maildrop locked and listed; E_FAIL after a refused login or a failed
    // send (the reason is logged). Nothing is raised.
    virtual HRESULT Attach(IKVBConnector* pConnector, IKVBUser* pUser, IKVBRuleArray* pRules,
                           BSTR bstrPassCommand, LONG lLoggeriD) = 0;
    // Runs the session until QUIT (S_OK) or a failure (E_FAIL, logged).
    virtual HRESULT Execute() = 0;

protected:
    ~IKVBPOP3Filter() = default;
};

template <> struct vlm::DispatchTable<IKVBPOP3Filter> {
    static constexpr DispatchMember members[] = {
        DispMethod<&IKVBPOP3Filter::Attach>("Attach", 1),
        DispMethod<&IKVBPOP3Filter::Execute>("Execute", 2),
    };
};
