// KVBRequestSlot: a call slot (HostCallSlot.h) that owns its events: made in their starting states
// with the record, closed with it. A worker thread keeps a fixed array of them, one per request kind.
#pragma once

#include "framework/host/HostCallSlot.h"

struct KVBRequestSlot : KVBHostCallSlot {
    KVBRequestSlot() : KVBHostCallSlot{} { vlm::OpenHostCallSlot(*this); }
    ~KVBRequestSlot() { vlm::CloseHostCallSlot(*this); }
    KVBRequestSlot(const KVBRequestSlot&) = delete;
    KVBRequestSlot& operator=(const KVBRequestSlot&) = delete;
};
