/*
 * Due counts off the skipped reads that Miss sets.
 */
#include "connectors/ReceiveSpin.h"

#include <algorithm>

bool KVBReceiveSpin::Due() {
    if (skipped_ >= skip_)
        return true;
    ++skipped_;
    return false;
}

void KVBReceiveSpin::Miss() {
    // From 0, successive misses give 1, 2, 4, up to 256.
    skip_ = std::min(std::max(skip_ * 2, 1u), kMaxSkipped);
    skipped_ = 0;
}
