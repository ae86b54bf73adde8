/*
 * Locks a data object's array and turns its Position and Length into pointers that stay inside it.
 * Open sets the members together once nothing more can fail, and object_ doubles as the open flag
 * that Close and the readers test.
 */
#include "framework/interfaces/DataObjectAccess.h"

#include "platform/com/SafeArray.h"

#include <algorithm>
#include <cstdint>

HRESULT CKVBDataObjectAccess::Open(IKVBDataObject* object) {
    Close();
    if (!object)
        return E_POINTER;
    VARIANT value;
    VariantInit(&value);
    HRESULT hr = object->GetData(VT_UI1, nullptr, &value);
    if (FAILED(hr))
        return hr;
    SAFEARRAY* array = (value.vt & VT_ARRAY) && !(value.vt & VT_BYREF) ? value.parray : nullptr;
    void* base = nullptr;
    if (array) {
        hr = SafeArrayAccessData(array, &base);
        if (FAILED(hr))
            return hr;
        // Multiplied in 64 bits, as the product of two 32-bit counts can overflow, then capped to
        // fit the LONG that the window is clamped with.
        const int64_t size = int64_t{array->rgsabound[0].cElements} * array->cbElements;
        bytes_ = static_cast<LONG>(std::min<int64_t>(size, INT32_MAX));
    }
    object->AddRef();
    object_ = object;
    array_ = array;
    base_ = static_cast<BYTE*>(base);
    return S_OK;
}

void CKVBDataObjectAccess::Close() {
    if (!object_)
        return;
    // Unlocked before the release, which may be the last and destroy the array.
    if (array_)
        SafeArrayUnaccessData(array_);
    object_->Release();
    object_ = nullptr;
    array_ = nullptr;
    base_ = nullptr;
    bytes_ = 0;
}

const BYTE* CKVBDataObjectAccess::Begin() const {
    if (!object_)
        return nullptr;
    LONG position = 0;
    object_->get_Position(&position);
    return base_ + std::clamp<LONG>(position, 0, bytes_);
}

const BYTE* CKVBDataObjectAccess::End() const {
    if (!object_)
        return nullptr;
    const BYTE* begin = Begin();
    LONG length = 0;
    object_->get_Length(&length);
    // Clamped to what is left behind Begin: with 11 bytes, Position 8 and Length 20, Begin is at 8
    // and End at 11.
    return begin + std::clamp<LONG>(length, 0, static_cast<LONG>(base_ + bytes_ - begin));
}

std::string_view CKVBDataObjectAccess::View() const {
    const BYTE* begin = Begin();
    return begin ? std::string_view(reinterpret_cast<const char*>(begin),
                                    static_cast<std::size_t>(End() - begin))
                 : std::string_view();
}
