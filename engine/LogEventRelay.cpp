/*
 * Passes logger events to a target under the lock that Detach takes to cut it off.
 */
#include "engine/LogEventRelay.h"

HRESULT CKVBLogEventRelay::OnLogEvent(LONG processId, LONG value, VARIANT data) {
    std::lock_guard lock(mutex_);
    if (target_)
        target_->OnLogEvent(processId, value, data);
    return S_OK;
}

void CKVBLogEventRelay::Detach() {
    std::lock_guard lock(mutex_);
    target_ = nullptr;
}
