// A read-only IStream over bytes the provider hands out from OpenProperty. readFailure, when not
// S_OK, is every Read's result; readLimit caps the bytes one Read gives (a short read).
#pragma once

#include "platform/mapi/Mapi.h"

#include <string>

namespace vlm::mapi {
struct StreamFaults {
    HRESULT readFailure = S_OK;
    ULONG readLimit = 0xFFFFFFFF;
};

HRESULT CreateByteStream(std::string bytes, StreamFaults faults, IStream** out);
} // namespace vlm::mapi
