/*
 * Copies texts and numbers between an object's own fields and its callers, so that neither side
 * shares a BSTR with the other.
 */
#include "framework/persistence/HeldValues.h"

namespace vlm {
HRESULT GetHeldText(const Bstr& held, BSTR* out) {
    if (!out)
        return S_OK;
    *out = held.Copy();
    return held.Get() && !*out ? E_OUTOFMEMORY : S_OK;
}

HRESULT PutHeldText(Bstr& held, BSTR text) {
    if (text == held.Get())
        return S_OK;
    // Copying by the length prefix keeps embedded NULs, and held changes only once the copy
    // exists.
    Bstr copy = Bstr::Attach(text ? SysAllocStringLen(text, SysStringLen(text)) : nullptr);
    if (text && !copy.Get())
        return E_OUTOFMEMORY;
    held = std::move(copy);
    return S_OK;
}

HRESULT GetHeldNumber(LONG held, LONG* out) {
    if (!out)
        return E_POINTER;
    *out = held;
    return S_OK;
}
} // namespace vlm
