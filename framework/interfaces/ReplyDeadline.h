// A time limit for each reply a dialogue reads on a socket connector: timeout milliseconds from the
// moment the reply is first awaited, however its bytes trickle in.
//
// The connector's own Timeout measures silence only (every piece received starts it again), so a peer
// that sends a byte now and then holds a read for as long as it likes. The deadline keeps the
// connector's Timeout at what is left of the reply's time, set before each read and again on each
// piece the connector receives (its OnData event); once the time is up a read takes only what is
// waiting already and then fails with the connector's "Connection timeout".
#pragma once

#include "framework/interfaces/ConnectorEventsAdvice.h"
#include "framework/interfaces/ConnectorInterface.h"

#include <chrono>
#include <optional>

class KVBReplyDeadline {
public:
    // Watches connector while the object lives; a timeout of 0 or below leaves the connector's as it is.
    KVBReplyDeadline(IKVBConnector* connector, LONG timeout);
    ~KVBReplyDeadline();
    KVBReplyDeadline(const KVBReplyDeadline&) = delete;
    KVBReplyDeadline& operator=(const KVBReplyDeadline&) = delete;

    // A new reply is awaited from now on.
    void Start();
    // Before each further read of the same reply.
    void Apply();
    // The reply's time is up (never without a time limit).
    bool Expired() const;

    class Watch;

private:
    ComPtr<Watch> watch_;
    std::optional<KVBConnectorEventsAdvice> advice_;
};
