/*
 * Carries the debug alert's settings and the debug message's note between a descriptor and a modal
 * dialog. Both functions copy the stored values into narrow strings, run the dialog, write back
 * after OK and report through the flags word whether they did. The alert uses the descriptor's
 * flags and string, while the note travels as bytes in a data object. KVBInstallDebugDialogs hands
 * both functions over as a pair.
 */
#include "engine/ui/DebugSettings.h"

#include "engine/DebugDialogs.h"
#include "engine/ui/ActorConfigDialog.h"
#include "engine/ui/LogViewerDialog.h"
#include "framework/DataObjectCreation.h"
#include "framework/ui/PropertySheet.h"
#include "platform/com/SafeArray.h"
#include "platform/win32/CodePage.h"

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
    // These starting values describe an empty array, so bounds that cannot be read give a count of
    // 0.
    LONG lower = 0, upper = -1, position = 0, length = 0;
    SafeArrayGetLBound(array, 1, &lower);
    SafeArrayGetUBound(array, 1, &upper);
    object->get_Position(&position);
    object->get_Length(&length);
    // Widened to 64 bits before the subtraction, so extreme bounds cannot overflow.
    const int64_t count = int64_t{upper} - lower + 1;
    // With 10 bytes, position 4 and length 20 give start 4 and size 6; position 12 gives start 10
    // and size 0.
    const int64_t start = std::clamp<int64_t>(position, 0, count);
    const int64_t size = std::clamp<int64_t>(length, 0, count - start);
    void* bytes = nullptr;
    if (FAILED(SafeArrayAccessData(array, &bytes)))
        return {};
    // The bytes are copied while the array is locked; the pointer must not be used after the
    // unlock.
    std::string text(static_cast<const char*>(bytes) + start, static_cast<std::size_t>(size));
    SafeArrayUnaccessData(array);
    return text;
}
} // namespace

HRESULT KVBConfigureDebugAlert(IKVBComponent* descriptor, IUnknown* context, LONG* flags) {
    CKVBPropertySheet sheet("Debug Alert", flags ? *flags : 0, descriptor, context);
    sheet.SetResizable(TRUE);
    // The sheet is given the page's address, so the page has to live until DoModal has returned
    // and its fields have been read.
    CKVBActorConfigDialog page;
    vlm::Bstr text;
    descriptor->get_Flags(&page.mode);
    descriptor->get_String(text.ReleaseAndGetAddressOf());
    page.text = vlm::WideToAnsi(text.View());
    sheet.AddPage(&page);
    const bool applied = sheet.DoModal() == IDOK;
    if (applied) {
        descriptor->put_Flags(page.mode);
        descriptor->put_String(vlm::Bstr(vlm::AnsiToWide(page.text)).Get());
    }
    if (flags)
        *flags = applied ? 1 : 0;
    return S_OK;
}

HRESULT KVBEditDebugNote(IKVBComponent* descriptor, IUnknown*, LONG* flags) {
    ComPtr<IKVBDataObject> stored;
    descriptor->get_StringAsObject(VT_UI1, stored.ReleaseAndGetAddressOf());
    const std::string note = BytesOf(stored.Get());
    CKVBLogViewerDialog viewer;
    viewer.text = note;
    const bool editable = flags && *flags == 1;
    bool changed = false;
    // DoModal stands first so that the viewer also opens for a note that may not be edited; the
    // later conditions only decide about storing.
    if (viewer.DoModal() == IDOK && editable && viewer.text != note) {
        ComPtr<IKVBDataObject> edited;
        // Counts as changed only if the object was created and the descriptor accepted it; a
        // failure is reported as 0 in the flags word, not in the result.
        changed =
            SUCCEEDED(KVBCreateDataObject(viewer.text.c_str(), VT_UI1, edited.ReleaseAndGetAddressOf())) &&
            SUCCEEDED(descriptor->put_StringAsObject(VT_UI1, edited.Get()));
    }
    if (flags)
        *flags = changed ? 1 : 0;
    return S_OK;
}

void KVBInstallDebugDialogs() {
    KVBSetDebugDialogs({&KVBConfigureDebugAlert, &KVBEditDebugNote});
}
