// An in-process object by class id, for code that reports failures by exception (unlike the class
// library's CreateInstance<T>, which makes an object of a class it holds).
#pragma once

#include "platform/com/ClassRegistry.h"
#include "platform/com/ComError.h"

#include <string_view>

namespace vlm {
// Throws ComError(the creation's HRESULT, what) when the class gives no object.
template <class I> ComPtr<I> CreateInstanceOf(REFCLSID clsid, std::string_view what) {
    ComPtr<I> object;
    ThrowIfFailed(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, I::iid,
                                   reinterpret_cast<void**>(object.ReleaseAndGetAddressOf())),
                  what);
    return object;
}
} // namespace vlm
