#include "platform/com/VariantHolder.h"

#include "platform/com/Dispatch.h"

namespace vlm {
Variant::Variant(int32_t value) : Variant() {
    v_.vt = VT_I4;
    v_.lVal = value;
}

Variant::Variant(double value) : Variant() {
    v_.vt = VT_R8;
    v_.dblVal = value;
}

Variant::Variant(bool value) : Variant() {
    v_.vt = VT_BOOL;
    v_.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
}

Variant::Variant(const OLECHAR* text) : Variant() {
    v_.vt = VT_BSTR;
    v_.bstrVal = SysAllocString(text);
}

Variant::Variant(std::u16string_view text) : Variant() {
    v_.vt = VT_BSTR;
    v_.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

Variant::Variant(const Bstr& text) : Variant() {
    v_.vt = VT_BSTR;
    v_.bstrVal = text.Copy();
}

Variant::Variant(IUnknown* object) : Variant() {
    v_.vt = VT_UNKNOWN;
    v_.punkVal = object;
    if (object)
        object->AddRef();
}

Variant::Variant(IDispatch* object) : Variant() {
    v_.vt = VT_DISPATCH;
    v_.pdispVal = object;
    if (object)
        object->AddRef();
}

Variant::Variant(const VARIANT& source) : Variant() {
    VariantCopy(&v_, &source);
}

Variant Variant::CopyOf(BSTR text) {
    Variant v;
    v.v_.vt = VT_BSTR;
    v.v_.bstrVal = text ? SysAllocStringLen(text, SysStringLen(text)) : nullptr;
    return v;
}

HRESULT Variant::Attach(VARIANT* source) {
    if (!source)
        return E_POINTER;
    HRESULT hr = VariantClear(&v_);
    if (FAILED(hr))
        return hr;
    v_ = *source;
    VariantInit(source);
    return S_OK;
}

HRESULT Variant::Detach(VARIANT* target) {
    if (!target)
        return E_POINTER;
    HRESULT hr = VariantClear(target);
    if (FAILED(hr))
        return hr;
    *target = v_;
    VariantInit(&v_);
    return S_OK;
}

HRESULT Variant::CopyTo(VARIANT* target) const {
    if (!target)
        return E_POINTER;
    return VariantCopy(target, &v_);
}
} // namespace vlm
