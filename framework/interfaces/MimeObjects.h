// The MIME library's objects as the message makes them: by class id, wherever they are served.
#pragma once

#include "platform/com/ClassRegistry.h"

namespace vlm {
// A new object of clsid through its interface I, or null when it cannot be made.
template <class I> ComPtr<I> NewMimeObject(REFCLSID clsid) {
    ComPtr<I> object;
    CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(object.ReleaseAndGetAddressOf()));
    return object;
}
} // namespace vlm
