// CKVBBrokerFilterImpl<T, Base>: makes store class T a COM object over CKVBBrokerFilterBase (or over Base,
// a store family's common class derived from it, constructed from the kind name): IKVBPOP3Filter
// (dual), one connection point for IKVBBrokerEvents, the IKVBConnectorEvents sink a store advises on
// its own connectors, and the IKVBMessageLoaderEvents sink the filter advises on its message while the
// host filters a header.
//
//     class CKVBUnixFilter final : public CKVBBrokerFilterImpl<CKVBUnixFilter> {
//     public:
//         CKVBUnixFilter() : CKVBBrokerFilterImpl("Unix Mailbox Broker") {}
//         ... the hooks of the store ...
//     };
#pragma once

#include "connectors/BrokerFilterBase.h"
#include "platform/atl/ComClass.h"
#include "platform/atl/ConnectionPoints.h"
#include "platform/com/DispatchImpl.h"

template <class T, class Base = CKVBBrokerFilterBase>
class CKVBBrokerFilterImpl
    : public vlm::ComClass<T, vlm::DispatchImpl<IKVBPOP3Filter>, IKVBConnectorEvents, IKVBMessageLoaderEvents,
                           vlm::ConnectionPointContainerImpl<IKVBBrokerEvents>>,
      public Base {
public:
    HRESULT FinalConstruct() { return this->ConstructFilter(); }
    void FinalRelease() { this->ReleaseFilter(); }

    HRESULT Attach(IKVBConnector* pConnector, IKVBUser* pUser, IKVBRuleArray* pRules, BSTR bstrPassCommand,
                   LONG lLoggeriD) override {
        return CKVBBrokerFilterBase::Attach(pConnector, pUser, pRules, bstrPassCommand, lLoggeriD);
    }
    HRESULT Execute() override { return CKVBBrokerFilterBase::Execute(); }

    HRESULT OnData(BSTR piece) override { return CKVBBrokerFilterBase::OnData(piece); }

    HRESULT LoadHeader(IKVBMessage*) override { return S_OK; }
    HRESULT LoadMessage(IKVBMessage*) override { return S_OK; }
    HRESULT DoVerb(LONG verb, IKVBMessage* message, VARIANT param1, VARIANT param2, LONG* retval) override {
        return this->OnMessageVerb(verb, message, param1, param2, retval);
    }

protected:
    explicit CKVBBrokerFilterImpl(std::string kindName) : Base(std::move(kindName)) {}

    std::vector<ComPtr<IKVBBrokerEvents>> BrokerSinks() const override {
        return this->template Sinks<IKVBBrokerEvents>();
    }
    IUnknown* LoaderSink() override { return static_cast<IKVBMessageLoaderEvents*>(this); }
};
