/*
 * Shows a note, stored as bytes behind the descriptor, in a modal viewer and stores an accepted
 * edit as a new data object. BytesOf turns the stored object into a string, which is empty when
 * the object cannot be read.
 */
#include "engine/DebugMessage.h"

#include "engine/LogViewerDialog.h"
#include "framework/interfaces/DataObjectCreation.h"
#include "platform/com/SafeArray.h"

#include <algorithm>

namespace {
// The bytes of a data object's window, clamped to its array.
std::string BytesOf(IKVBDataObject* object) {
    VARIANT data;
    VariantInit(&data);
    if (!object || FAILED(object->GetData(VT_UI1, nullptr, &data)))
        return {};
    // GetData lends the object's array: the view is neither cleared nor kept.
    SAFEARRAY* array = (data.vt & VT_ARRAY) && !(data.vt & VT_BYREF) ? data.parray : nullptr;
    if (!array || SafeArrayGetDim(array) != 1 || SafeArrayGetElemsize(array) != 1)
        return {};
    // These starting values describe an empty array: if the bounds cannot be read, count becomes
    // 0.
    LONG lower = 0, upper = -1, position = 0, length = 0;
    SafeArrayGetLBound(array, 1, &lower);
    SafeArrayGetUBound(array, 1, &upper);
    object->get_Position(&position);
    object->get_Length(&length);
    const int64_t count = int64_t{upper} - lower + 1;
    // With bounds 0 to 9, position 4 and length 20, count is 10, start 4 and size 6.
    const int64_t start = std::clamp<int64_t>(position, 0, count);
    const int64_t size = std::clamp<int64_t>(length, 0, count - start);
    void* bytes = nullptr;
    if (FAILED(SafeArrayAccessData(array, &bytes)))
        return {};
    std::string text(static_cast<const char*>(bytes) + start, static_cast<std::size_t>(size));
    SafeArrayUnaccessData(array);
    return text;
}
} // namespace

HRESULT CKVBDebugMessage::Configure(IUnknown*, LONG* flags) {
    IKVBComponent* descriptor = Descriptor();
    if (!descriptor)
        return S_OK;
    ComPtr<IKVBDataObject> stored;
    descriptor->get_StringAsObject(VT_UI1, stored.ReleaseAndGetAddressOf());
    const std::string note = BytesOf(stored.Get());
    CKVBLogViewerDialog viewer;
    viewer.text = note;
    // Read before the dialog opens, because *flags is overwritten with the result below.
    const bool editable = flags && *flags == 1;
    bool changed = false;
    if (viewer.DoModal() == IDOK && editable && viewer.text != note) {
        ComPtr<IKVBDataObject> edited;
        // Counts as a change only when the object was both created and stored.
        changed =
            SUCCEEDED(KVBCreateDataObject(viewer.text.c_str(), VT_UI1, edited.ReleaseAndGetAddressOf())) &&
            SUCCEEDED(descriptor->put_StringAsObject(VT_UI1, edited.Get()));
    }
    if (flags)
        *flags = changed ? 1 : 0;
    return S_OK;
}
