#include "vortane/DataObjectBytes.h"

#include "framework/text/BstrText.h"
#include "platform/win32/LastError.h"
#include "platform/win32/MessageBox.h"
#include "vortane/DataObject.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {
// A new object holding a new array of count elements, zeroed unless the caller fills them all at
// once; the message box and E_FAIL when the array cannot be made.
HRESULT CreateOver(ULONG count, VARTYPE vt, bool zeroed, ComPtr<IKVBDataObject>& object) {
    ComPtr<CKVBDataObject> created;
    HRESULT hr = vlm::CreateObject(created);
    if (FAILED(hr))
        return hr;
    SAFEARRAY* array =
        zeroed ? SafeArrayCreateVector(vt, 0, count) : vlm::SafeArrayCreateVectorUnfilled(vt, 0, count);
    if (!array) {
        char text[128];
        std::snprintf(text, sizeof text, "Can't create SAFEARRAY vector - requested size %d, error %d.",
                      static_cast<int>(std::min<ULONG>(count, INT32_MAX)), static_cast<int>(GetLastError()));
        MessageBoxA(nullptr, text, nullptr, MB_OK | MB_ICONERROR);
        return E_FAIL;
    }
    VARIANT value;
    VariantInit(&value);
    value.vt = static_cast<VARTYPE>(VT_ARRAY | vt);
    value.parray = array;
    hr = created->SetData(VT_UI1, nullptr, value, FALSE);
    if (FAILED(hr)) {
        SafeArrayDestroy(array);
        return hr;
    }
    object = created;
    return S_OK;
}
} // namespace

HRESULT KVBCreateByteDataObject(LONG length, VARTYPE vt, IKVBDataObject** out) {
    if (!out)
        return E_POINTER;
    if (length < 0)
        return E_INVALIDARG;
    ComPtr<IKVBDataObject> object;
    HRESULT hr = CreateOver(static_cast<ULONG>(length) + 1, vt, true, object);
    if (SUCCEEDED(hr))
        *out = object.Detach();
    return hr;
}

HRESULT KVBCreateDataObjectFromText(BSTR text, VARTYPE vt, IKVBDataObject** out) {
    if (!out)
        return E_POINTER;
    if (vt != VT_UI1 && vt != VT_I1)
        return E_INVALIDARG;
    const std::string bytes = KVBAnsiText(text);
    if (bytes.size() >= INT32_MAX)
        return E_OUTOFMEMORY;
    ComPtr<IKVBDataObject> object;
    HRESULT hr = CreateOver(static_cast<ULONG>(bytes.size()) + 1, vt, false, object);
    if (FAILED(hr))
        return hr;
    KVBDataObjectBytes view;
    hr = KVBLockDataObjectBytes(object.Get(), view);
    if (FAILED(hr))
        return hr;
    std::memcpy(view.bytes, bytes.data(), bytes.size());
    view.bytes[bytes.size()] = 0;
    KVBUnlockDataObjectBytes(view);
    *out = object.Detach();
    return S_OK;
}

KVBDataObjectBytes::~KVBDataObjectBytes() {
    KVBUnlockDataObjectBytes(*this);
}

HRESULT KVBLockDataObjectBytes(IKVBDataObject* object, KVBDataObjectBytes& view) {
    KVBUnlockDataObjectBytes(view);
    if (!object)
        return E_POINTER;
    VARIANT value;
    VariantInit(&value);
    HRESULT hr = object->GetData(VT_UI1, nullptr, &value);
    if (FAILED(hr))
        return hr;
    LONG position = 0;
    LONG length = 0;
    object->get_Position(&position);
    object->get_Length(&length);
    BYTE* array = nullptr;
    int64_t arrayBytes = 0;
    if (value.vt != VT_EMPTY) {
        hr = SafeArrayAccessData(value.parray, reinterpret_cast<void**>(&array));
        if (FAILED(hr))
            return hr;
        arrayBytes = int64_t{value.parray->rgsabound[0].cElements} * value.parray->cbElements;
    }
    const int64_t start = std::clamp<int64_t>(position, 0, arrayBytes);
    view.object = object;
    view.value = value;
    view.array = array;
    view.arrayEnd = array + arrayBytes;
    view.bytes = array + start;
    view.size =
        static_cast<LONG>(std::clamp<int64_t>(length, 0, std::min<int64_t>(arrayBytes - start, INT32_MAX)));
    return S_OK;
}

void KVBUnlockDataObjectBytes(KVBDataObjectBytes& view) {
    if (!view.IsOpen())
        return;
    if (view.value.vt != VT_EMPTY)
        SafeArrayUnaccessData(view.value.parray);
    VariantInit(&view.value);
    view.object = nullptr;
    view.array = view.arrayEnd = view.bytes = nullptr;
    view.size = 0;
}

HRESULT KVBShareDataObject(const KVBDataObjectBytes& view, IKVBDataObject** out) {
    if (!out)
        return E_POINTER;
    ComPtr<CKVBDataObject> created;
    HRESULT hr = vlm::CreateObject(created);
    if (FAILED(hr))
        return hr;
    if (view.value.vt != VT_EMPTY) {
        hr = created->SetData(VT_UI1, nullptr, view.value, FALSE);
        if (FAILED(hr))
            return hr;
    }
    *out = created.Detach();
    return S_OK;
}
