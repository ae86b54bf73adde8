// A sink advised on a socket connector's events for as long as the object lives. A connector without
// the event point is left unwatched, which Advised() tells.
#pragma once

#include "framework/interfaces/ConnectorInterface.h"
#include "platform/com/ConnectionPoint.h"

class KVBConnectorEventsAdvice {
public:
    KVBConnectorEventsAdvice(IKVBConnector* connector, IKVBConnectorEvents* sink);
    ~KVBConnectorEventsAdvice();
    KVBConnectorEventsAdvice(const KVBConnectorEventsAdvice&) = delete;
    KVBConnectorEventsAdvice& operator=(const KVBConnectorEventsAdvice&) = delete;

    bool Advised() const { return point_ != nullptr; }

private:
    ComPtr<IConnectionPoint> point_;
    DWORD cookie_ = 0;
};
