/*
 * Turns one time limit per reply into the connector's Timeout. Start fixes a deadline on the
 * steady clock and sets the first Timeout; each later Apply, and each OnData event, sets what is
 * left. Watch is both event sink and holder of the deadline, so both paths share it.
 */
#include "framework/interfaces/ReplyDeadline.h"

#include "platform/atl/ComClass.h"
#include "platform/com/ComError.h"

class KVBReplyDeadline::Watch final : public vlm::ComClass<KVBReplyDeadline::Watch, IKVBConnectorEvents> {
public:
    using Clock = std::chrono::steady_clock;

    void Set(IKVBConnector* connector, LONG timeout) {
        connector_ = connector;
        timeout_ = timeout;
    }
    void Start() { deadline_ = Clock::now() + std::chrono::milliseconds(timeout_); }
    bool Expired() const { return timeout_ > 0 && Clock::now() >= deadline_; }
    // Rounds up: 0.4 ms left sets 1, whereas truncation would give 0 and so -1 too early.
    void Apply() {
        if (timeout_ <= 0)
            return;
        // At most timeout_, the clock being steady.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - Clock::now()).count();
        // A negative Timeout takes only the bytes already waiting.
        connector_->put_Timeout(left > 0 ? static_cast<LONG>(left) : -1);
    }
    HRESULT OnData(BSTR) override {
        Apply();
        return S_OK;
    }

private:
    // Not reference-counted here, so the connector must outlive every Apply.
    IKVBConnector* connector_ = nullptr;
    LONG timeout_ = 0;
    Clock::time_point deadline_;
};

KVBReplyDeadline::KVBReplyDeadline(IKVBConnector* connector, LONG timeout) {
    vlm::ThrowIfFailed(vlm::CreateObject(watch_));
    watch_->Set(connector, timeout);
    if (timeout <= 0)
        return;
    // Without the event the limit is set before each read only.
    advice_.emplace(connector, watch_.Get());
}

// Defaulted here because releasing watch_ needs the complete Watch type.
KVBReplyDeadline::~KVBReplyDeadline() = default;

void KVBReplyDeadline::Start() {
    watch_->Start();
    watch_->Apply();
}

void KVBReplyDeadline::Apply() {
    watch_->Apply();
}

bool KVBReplyDeadline::Expired() const {
    return watch_->Expired();
}
