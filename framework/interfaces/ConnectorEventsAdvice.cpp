/*
 * Ties a sink's subscription to an object's lifetime: the constructor advises, the destructor
 * unadvises.
 */
#include "framework/interfaces/ConnectorEventsAdvice.h"

KVBConnectorEventsAdvice::KVBConnectorEventsAdvice(IKVBConnector* connector, IKVBConnectorEvents* sink) {
    ComPtr<IConnectionPointContainer> container;
    if (SUCCEEDED(QueryInterfaceTo(connector, container)) &&
        SUCCEEDED(
            container->FindConnectionPoint(IKVBConnectorEvents::iid, point_.ReleaseAndGetAddressOf())) &&
        FAILED(point_->Advise(sink, &cookie_)))
        point_.Reset();
}

KVBConnectorEventsAdvice::~KVBConnectorEventsAdvice() {
    if (point_)
        point_->Unadvise(cookie_);
}
