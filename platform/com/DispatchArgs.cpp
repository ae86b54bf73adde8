#include "platform/com/DispatchArgs.h"

namespace vlm::dispatch {

bool IsMissing(const VARIANT& v) {
    return v.vt == VT_ERROR && v.scode == DISP_E_PARAMNOTFOUND;
}

HRESULT Coerce(VARIANT& holder, const VARIANT& arg, VARTYPE vt) {
    return VariantChangeType(&holder, &arg, 0, vt);
}

HRESULT TakeInterface(const VARIANT& arg, REFIID iid, void** out) {
    *out = nullptr;
    VARIANT direct;
    VariantInit(&direct);
    HRESULT hr = VariantCopyInd(&direct, &arg);
    if (FAILED(hr))
        return hr;
    switch (direct.vt) {
    case VT_EMPTY:
    case VT_NULL:
        hr = S_OK;
        break;
    case VT_UNKNOWN:
    case VT_DISPATCH:
        hr = direct.punkVal ? direct.punkVal->QueryInterface(iid, out) : S_OK;
        if (hr == E_NOINTERFACE)
            hr = DISP_E_TYPEMISMATCH;
        break;
    default:
        hr = DISP_E_TYPEMISMATCH;
        break;
    }
    VariantClear(&direct);
    return hr;
}

} // namespace vlm::dispatch
