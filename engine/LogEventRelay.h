// CKVBLogEventRelay: the sink an object advises on the host's logger in its own stead, so that the
// logger's reference keeps only the relay alive and the object can unadvise when its clients let it
// go. The relay passes each OnLogEvent on to its target until Detach; Detach waits for a call that is
// passing on, so the target may be destroyed once Detach returns. The logger may raise its events on
// any thread, and a target may write to the logger from inside a call (the lock is recursive).
#pragma once

#include "framework/host/HostInterfaces.h"
#include "platform/atl/ComClass.h"

#include <mutex>

class CKVBLogEventRelay final : public vlm::ComClass<CKVBLogEventRelay, IKVBLogEvents> {
public:
    explicit CKVBLogEventRelay(IKVBLogEvents* target) : target_(target) {}

    // S_OK whether or not a target is left.
    HRESULT OnLogEvent(LONG processId, LONG value, VARIANT data) override;
    void Detach();

private:
    std::recursive_mutex mutex_;
    IKVBLogEvents* target_; // not owned: the target owns the relay's advise
};
