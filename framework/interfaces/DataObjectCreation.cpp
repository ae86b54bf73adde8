/*
 * Builds data objects from a length, a text or raw bytes. The public forms check their arguments
 * and reduce them to a pointer and a count; Create then makes the object, makes and fills the
 * array, and gives it to the object through SetData. From that point the object owns the array, so
 * Create destroys it only when SetData refuses it.
 */
#include "framework/interfaces/DataObjectCreation.h"

#include "framework/text/BstrText.h"
#include "platform/com/ClassRegistry.h"
#include "platform/com/Guid.h"
#include "platform/com/SafeArray.h"
#include "platform/win32/LastError.h"
#include "platform/win32/MessageBox.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace {
// Create copies by bytes but counts in elements, so the copying forms need one-byte elements: with
// a four-byte type the text would fill a quarter of the array and the 0 would land inside it.
bool IsByteType(VARTYPE vt) {
    return vt == VT_UI1 || vt == VT_I1;
}

void ShowError(const char* format, auto... values) {
    char text[256];
    std::snprintf(text, sizeof text, format, values...);
    MessageBoxA(nullptr, text, nullptr, MB_OK | MB_ICONERROR);
}

// The code alone does not tell a user that the MIME library was left out of a partial register.
void ShowCreationError(HRESULT hr) {
    if (hr == REGDB_E_CLASSNOTREG)
        ShowError("Can't create the data object - error %08X. No registered library serves its class "
                  "KVBDataObject %s (velmora register registers the libraries).",
                  static_cast<unsigned>(hr), vlm::GuidToString(CLSID_KVBDataObject).c_str());
    else
        ShowError("Can't create the data object - error %08X.", static_cast<unsigned>(hr));
}

// A new data object over length bytes (copied from bytes when given) and a 0, made by factory or,
// without one, by class id.
HRESULT Create(const char* bytes, std::size_t length, VARTYPE vt, IKVBDataObject** out,
               IClassFactory* factory = nullptr) {
    ComPtr<IKVBDataObject> object;
    HRESULT hr = factory ? factory->CreateInstance(nullptr, IID_PPV_ARGS(object.ReleaseAndGetAddressOf()))
                         : CoCreateInstance(CLSID_KVBDataObject, nullptr, CLSCTX_ALL,
                                            IID_PPV_ARGS(object.ReleaseAndGetAddressOf()));
    if (FAILED(hr)) {
        ShowCreationError(hr);
        return hr;
    }
    // Copied bytes and the 0 behind them fill the whole array, so it need not be zeroed first.
    const auto count = static_cast<ULONG>(length + 1);
    // The bound leaves room for the extra element: the largest length let through is INT_MAX - 1,
    // whose count of INT_MAX still fits a LONG. For "abc" the length is 3 and the count 4.
    SAFEARRAY* array = length >= INT_MAX ? nullptr
                       : bytes           ? vlm::SafeArrayCreateVectorUnfilled(vt, 0, count)
                                         : SafeArrayCreateVector(vt, 0, count);
    if (!array) {
        ShowError("Can't create SAFEARRAY vector - requested size %d, error %d.",
                  static_cast<int>(std::min<std::size_t>(length + 1, INT_MAX)),
                  static_cast<int>(GetLastError()));
        return E_FAIL;
    }
    // Null bytes take the zeroed array as it is. That covers a default string_view too: its data
    // is null and its length 0, which gives a single 0 element.
    if (bytes) {
        void* data = nullptr;
        if (SUCCEEDED(SafeArrayAccessData(array, &data))) {
            std::memcpy(data, bytes, length);
            static_cast<char*>(data)[length] = 0;
            SafeArrayUnaccessData(array);
        }
    }
    VARIANT value;
    VariantInit(&value);
    value.vt = static_cast<VARTYPE>(VT_ARRAY | vt);
    value.parray = array;
    if (FAILED(object->SetData(VT_UI1, nullptr, value, FALSE))) {
        // Only a value the object cannot hold comes back; the array is still ours.
        SafeArrayDestroy(array);
    }
    // Detach passes the one reference to the caller. With a null out the ComPtr keeps it and
    // releases the object on return.
    if (out)
        *out = object.Detach();
    return hr;
}
} // namespace

HRESULT KVBCreateDataObject(LONG length, VARTYPE vt, IKVBDataObject** out) {
    // Tested before the cast, which would turn -1 into a huge size and end in an error box and
    // E_FAIL.
    if (length < 0)
        return E_INVALIDARG;
    return Create(nullptr, static_cast<std::size_t>(length), vt, out);
}

HRESULT KVBCreateDataObject(const char* text, VARTYPE vt, IKVBDataObject** out) {
    if (!IsByteType(vt))
        return E_INVALIDARG;
    const char* bytes = text ? text : "";
    return Create(bytes, std::strlen(bytes), vt, out);
}

HRESULT KVBCreateDataObject(BSTR text, VARTYPE vt, IKVBDataObject** out) {
    if (!IsByteType(vt))
        return E_INVALIDARG;
    // Held in a local so that the pointer given to Create stays valid until the bytes are copied.
    const std::string bytes = KVBAnsiText(text);
    return Create(bytes.data(), bytes.size(), vt, out);
}

HRESULT KVBCreateDataObjectFromBytes(std::string_view bytes, VARTYPE vt, IKVBDataObject** out) {
    if (!IsByteType(vt))
        return E_INVALIDARG;
    return Create(bytes.data(), bytes.size(), vt, out);
}

HRESULT KVBCreateDataObjectFromBytes(IClassFactory* factory, std::string_view bytes, VARTYPE vt,
                                     IKVBDataObject** out) {
    if (!IsByteType(vt))
        return E_INVALIDARG;
    return Create(bytes.data(), bytes.size(), vt, out, factory);
}
