// The 4-byte little-endian count that opens the stream form of the collections.
#pragma once

#include "platform/com/Stream.h"

#include <cstdint>

namespace vlm {
// A short read is STG_E_READFAULT; *count is written only on success.
inline HRESULT ReadStreamCount(IStream* stream, uint32_t* count) {
    uint8_t bytes[4];
    ULONG read = 0;
    const HRESULT hr = stream->Read(bytes, sizeof bytes, &read);
    if (FAILED(hr))
        return hr;
    if (read != sizeof bytes)
        return STG_E_READFAULT;
    *count = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | uint32_t{bytes[3]} << 24;
    return S_OK;
}

// A short write is STG_E_MEDIUMFULL.
inline HRESULT WriteStreamCount(IStream* stream, uint32_t count) {
    const uint8_t bytes[4] = {static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8),
                              static_cast<uint8_t>(count >> 16), static_cast<uint8_t>(count >> 24)};
    ULONG written = 0;
    const HRESULT hr = stream->Write(bytes, sizeof bytes, &written);
    if (FAILED(hr))
        return hr;
    return written == sizeof bytes ? S_OK : STG_E_MEDIUMFULL;
}
} // namespace vlm
