#include "vortane/DataObject.h"

#include <algorithm>
#include <cstdint>

CKVBDataObject::CKVBDataObject() {
    VariantInit(&held_);
}

void CKVBDataObject::FinalRelease() {
    LetGo();
}

void CKVBDataObject::LetGo() {
    if (held_.vt == VT_EMPTY)
        return;
    SafeArrayUnlock(held_.parray);
    // Refused while another data object still locks the array: that one frees it later.
    SafeArrayDestroy(held_.parray);
    VariantInit(&held_);
}

HRESULT CKVBDataObject::GetData(LONG, IUnknown*, VARIANT* pVariant) {
    if (!pVariant)
        return E_POINTER;
    *pVariant = held_;
    return S_OK;
}

HRESULT CKVBDataObject::SetData(LONG, IUnknown*, VARIANT pVariant, LONG) {
    if (!(pVariant.vt & VT_ARRAY) || (pVariant.vt & VT_BYREF) || !pVariant.parray ||
        SafeArrayGetDim(pVariant.parray) != 1)
        return E_INVALIDARG;
    SAFEARRAY* array = pVariant.parray;
    if (held_.vt == VT_EMPTY || held_.parray != array) {
        HRESULT hr = SafeArrayLock(array);
        if (FAILED(hr))
            return hr;
        LetGo();
        held_ = pVariant;
    }
    position_ = 0;
    const int64_t count = array->rgsabound[0].cElements;
    length_ = static_cast<LONG>(std::min<int64_t>(count - 1, INT32_MAX));
    return S_OK;
}

HRESULT CKVBDataObject::get_Position(LONG* position) {
    if (!position)
        return E_POINTER;
    *position = position_;
    return S_OK;
}

HRESULT CKVBDataObject::put_Position(LONG position) {
    position_ = position;
    return S_OK;
}

HRESULT CKVBDataObject::get_Length(LONG* length) {
    if (!length)
        return E_POINTER;
    *length = length_;
    return S_OK;
}

HRESULT CKVBDataObject::put_Length(LONG length) {
    length_ = length;
    return S_OK;
}
