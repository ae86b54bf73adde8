/*
 * Keeps a component's descriptive values and moves them in and out as properties, as an array of
 * bytes standing for the text, and as a copy of another descriptor. CopyFrom works through the
 * interface's get and put pairs, so it needs nothing of the source but IKVBComponent, and the
 * script name it copies passes through put_ScriptName, which refreshes the hash kept beside the
 * name. The property array made in FinalConstruct is filled by CopyFrom, not exchanged for the
 * source's.
 */
#include "framework/layers/Component.h"

#include "framework/interfaces/DataObjectCreation.h"
#include "framework/persistence/NameCrc32.h"
#include "framework/registration/ModuleRegistrator.h"
#include "platform/com/SafeArray.h"
#include "platform/com/VariantHolder.h"
#include "platform/win32/CodePage.h"

namespace {
std::string AnsiOf(const vlm::Bstr& text) {
    return vlm::WideToAnsi(text.View());
}

// A get that fails leaves the target's value as it was, and the put's result is dropped, so one
// unreadable property does not stop the ones after it.
void Copy(IKVBComponent* from, IKVBComponent* to, HRESULT (IKVBComponent::*get)(BSTR*),
          HRESULT (IKVBComponent::*put)(BSTR)) {
    vlm::Bstr value;
    if (SUCCEEDED((from->*get)(value.ReleaseAndGetAddressOf())))
        (to->*put)(value.Get());
}

void Copy(IKVBComponent* from, IKVBComponent* to, HRESULT (IKVBComponent::*get)(LONG*),
          HRESULT (IKVBComponent::*put)(LONG)) {
    LONG value = 0;
    if (SUCCEEDED((from->*get)(&value)))
        (to->*put)(value);
}
} // namespace

const vlm::PropertyMapEntry* CKVBComponent::GetPropertyMap() {
    // Static because the caller gets a pointer to it. The numbers are the dispatch ids of
    // IKVBComponent; StringAsObject (11) and ScriptKey (12) have no entry, being derived from
    // String and ScriptName.
    static constexpr vlm::PropertyMapEntry map[] = {
        vlm::PropEntryEx(u"RenderTitle", 1, CLSID_NULL, IKVBComponent::iid),
        vlm::PropEntryEx(u"ScriptName", 2, CLSID_NULL, IKVBComponent::iid),
        vlm::PropEntryEx(u"Category", 3, CLSID_NULL, IKVBComponent::iid),
        vlm::PropEntryEx(u"Safe", 4, CLSID_NULL, IKVBComponent::iid),
        vlm::PropEntryEx(u"IsSafeable", 5, CLSID_NULL, IKVBComponent::iid),
        vlm::PropEntryEx(u"Flags", 6, CLSID_NULL, IKVBComponent::iid),
        vlm::PropEntryEx(u"String", 7, CLSID_NULL, IKVBComponent::iid),
        vlm::PropEntryEx(u"InternalFlags", 8, CLSID_NULL, IKVBComponent::iid),
        vlm::PropEntryEx(u"InternalScriptName", 9, CLSID_NULL, IKVBComponent::iid),
        vlm::PropEntryEx(u"CustomProperties", 10, CLSID_NULL, IKVBComponent::iid),
        vlm::PropMapEnd(),
    };
    return map;
}

CKVBComponent::CKVBComponent() : renderTitle_(u""), string_(u""), scriptName_(u""), text_(*this) {}

HRESULT CKVBComponent::FinalConstruct() {
    return KVBCreateInstance(CLSID_KVBPropertyArray, IKVBPropertyArray::iid,
                             reinterpret_cast<void**>(customProperties_.ReleaseAndGetAddressOf()));
}

HRESULT CKVBComponent::put_ScriptName(BSTR name) {
    const HRESULT hr = vlm::PutHeldText(scriptName_, name);
    if (SUCCEEDED(hr))
        ComputeScriptKey();
    return hr;
}

void CKVBComponent::ComputeScriptKey() {
    scriptKey_ = KVBNameCRC32(AnsiOf(scriptName_).c_str());
}

HRESULT CKVBComponent::get_ScriptKey(LONG* key) {
    if (!key)
        return E_POINTER;
    // 0 doubles as "not computed yet", the state after the constructor, which sets the name
    // without a put. A name whose hash really is 0 is just hashed again at each read, with the
    // same result.
    if (scriptKey_ == 0)
        ComputeScriptKey();
    *key = scriptKey_;
    return S_OK;
}

HRESULT CKVBComponent::get_CustomProperties(IKVBPropertyArray** properties) {
    if (properties && customProperties_)
        customProperties_.CopyTo(properties);
    return S_OK;
}

HRESULT CKVBComponent::put_CustomProperties(IKVBPropertyArray* properties) {
    customProperties_ = properties;
    return S_OK;
}

HRESULT CKVBComponent::get_StringAsObject(VARTYPE vt, IKVBDataObject** object) {
    return KVBCreateDataObject(string_.Get(), vt, object);
}

HRESULT CKVBComponent::put_StringAsObject(VARTYPE, IKVBDataObject* object) {
    if (!object)
        return E_POINTER;
    // The data object lends its array: the view is neither cleared nor kept.
    VARIANT data;
    VariantInit(&data);
    HRESULT hr = object->GetData(VT_UI1, nullptr, &data);
    if (FAILED(hr))
        return hr;
    // With VT_BYREF the union holds a pointer to the array pointer, so parray may be read only
    // without it. The element type is not compared, only its size: one dimension of one-byte
    // elements is enough.
    SAFEARRAY* array = (data.vt & VT_ARRAY) && !(data.vt & VT_BYREF) ? data.parray : nullptr;
    if (!array || SafeArrayGetDim(array) != 1 || SafeArrayGetElemsize(array) != 1)
        return E_INVALIDARG;
    LONG lower = 0;
    LONG upper = -1;
    SafeArrayGetLBound(array, 1, &lower);
    SafeArrayGetUBound(array, 1, &upper);
    // Widened before subtracting: bounds 0 to 2147483647 give 2147483648, one more than a LONG can
    // hold.
    const int64_t count = int64_t{upper} - lower + 1;
    void* bytes = nullptr;
    hr = SafeArrayAccessData(array, &bytes);
    if (FAILED(hr))
        return hr;
    // Drops the last element, where get_StringAsObject has its closing 0, without looking at its
    // value: bounds 0 to 4 give count 5 and a text of 4 bytes. A count of 0 or 1 gives an empty
    // text. The bytes are copied here because the pointer is valid only until
    // SafeArrayUnaccessData.
    std::string text(static_cast<const char*>(bytes), count > 1 ? static_cast<std::size_t>(count - 1) : 0);
    SafeArrayUnaccessData(array);
    const std::u16string wide = vlm::AnsiToWide(text);
    return vlm::PutHeldText(string_, vlm::Bstr(wide).Get());
}

HRESULT CKVBComponent::Clone(IUnknown** out) {
    if (out)
        *out = nullptr;
    return E_NOTIMPL;
}

HRESULT CKVBComponent::CopyFrom(IUnknown* source) {
    if (!source)
        return E_POINTER;
    ComPtr<IKVBComponent> from;
    HRESULT hr = QueryInterfaceTo(source, from);
    if (FAILED(hr))
        return hr;
    IKVBComponent* to = this;
    using C = IKVBComponent;
    Copy(from.Get(), to, &C::get_RenderTitle, &C::put_RenderTitle);
    Copy(from.Get(), to, &C::get_ScriptName, &C::put_ScriptName);
    Copy(from.Get(), to, &C::get_Category, &C::put_Category);
    Copy(from.Get(), to, &C::get_Safe, &C::put_Safe);
    Copy(from.Get(), to, &C::get_IsSafeable, &C::put_IsSafeable);
    Copy(from.Get(), to, &C::get_Flags, &C::put_Flags);
    Copy(from.Get(), to, &C::get_String, &C::put_String);
    Copy(from.Get(), to, &C::get_InternalFlags, &C::put_InternalFlags);
    Copy(from.Get(), to, &C::get_InternalScriptName, &C::put_InternalScriptName);

    ComPtr<IKVBPropertyArray> properties;
    // get_CustomProperties above answers S_OK even without an array, so the pointer, not hr, shows
    // whether the source has one.
    hr = from->get_CustomProperties(properties.ReleaseAndGetAddressOf());
    ComPtr<IKVBClonable> own;
    if (!customProperties_)
        return hr;
    // The contents are copied, never the pointer, so that later changes to one component's
    // settings do not reach the other. The result of this copy is not passed on.
    if (!properties)
        customProperties_->Clear();
    else if (SUCCEEDED(customProperties_.As(own)))
        own->CopyFrom(properties.Get());
    return hr;
}
