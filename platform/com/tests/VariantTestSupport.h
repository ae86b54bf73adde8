// Helpers shared by the VARIANT tests: building values, reading them back, and a counted
// object whose default member is a chosen VARIANT.
#pragma once

#include "platform/com/Dispatch.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace vlm::test {
// A variant of type vt whose payload is the bytes of x (int8_t for VT_I1, float for VT_R4 ...).
template <class T> VARIANT Of(VARTYPE vt, T x) {
    VARIANT v;
    VariantInit(&v);
    v.vt = vt;
    std::memcpy(&v.llVal, &x, sizeof x);
    return v;
}

inline VARIANT Text(std::u16string_view text) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return v;
}

inline std::size_t PayloadSize(VARTYPE vt) {
    switch (vt) {
    case VT_I1:
    case VT_UI1:
        return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
        return 2;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_ERROR:
        return 4;
    case VT_EMPTY:
    case VT_NULL:
        return 0;
    default:
        return 8;
    }
}

// ASCII view of a BSTR for assertions and messages.
inline std::string Narrow(BSTR s) {
    std::string out;
    for (UINT i = 0; i < SysStringLen(s); ++i)
        out.push_back(s[i] < 0x80 ? static_cast<char>(s[i]) : '?');
    return out;
}

// "vt:payload" or "vt:'text'", so a mismatch shows both sides readably.
inline std::string Describe(const VARIANT& v) {
    std::string out = std::to_string(v.vt) + ":";
    if (v.vt == VT_BSTR)
        return out + "'" + Narrow(v.bstrVal) + "'";
    char real[32];
    if (v.vt == VT_R4 || v.vt == VT_R8 || v.vt == VT_DATE) {
        std::snprintf(real, sizeof real, "%.17g", v.vt == VT_R4 ? v.fltVal : v.dblVal);
        return out + real;
    }
    return out +
           std::to_string(v.llVal & (PayloadSize(v.vt) == 8 ? ~0ull : (1ull << 8 * PayloadSize(v.vt)) - 1));
}

inline bool SameValue(const VARIANT& a, const VARIANT& b) {
    if (a.vt != b.vt)
        return false;
    if (a.vt == VT_BSTR)
        return Narrow(a.bstrVal) == Narrow(b.bstrVal) && SysStringLen(a.bstrVal) == SysStringLen(b.bstrVal);
    return std::memcmp(&a.llVal, &b.llVal, PayloadSize(a.vt)) == 0;
}

// Reference-counted IDispatch whose DISPID_VALUE property get answers `value` (or `invokeResult`
// when that is a failure). With `dispatchable` false it answers only to IUnknown.
struct CountedObject final : IDispatch {
    ULONG refs = 1;
    bool dispatchable = true;
    HRESULT invokeResult = S_OK;
    int invokeCount = 0;
    VARIANT value;

    CountedObject() { VariantInit(&value); }
    ~CountedObject() { VariantClear(&value); }

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || (dispatchable && riid == IID_IDispatch)) {
            *ppv = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; } // lives on the test's stack
    HRESULT GetTypeInfoCount(UINT* count) override {
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                   UINT*) override {
        ++invokeCount;
        if (id != DISPID_VALUE || !(flags & DISPATCH_PROPERTYGET) || !params || params->cArgs || !result)
            return DISP_E_MEMBERNOTFOUND;
        if (FAILED(invokeResult))
            return invokeResult;
        return VariantCopy(result, &value);
    }
};
} // namespace vlm::test
