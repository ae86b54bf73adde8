#include "framework/layers/VariableSupport.h"

#include "framework/persistence/CustomProperty.h"
#include "framework/text/BstrText.h"
#include "framework/text/TextBuffer.h"
#include "platform/com/VariantHolder.h"
#include "platform/win32/AsciiCase.h"

namespace {
ComPtr<IKVBPropertyArray> PropertiesOf(IKVBComponent* descriptor) {
    ComPtr<IKVBPropertyArray> properties;
    if (descriptor)
        descriptor->get_CustomProperties(properties.ReleaseAndGetAddressOf());
    return properties;
}

BSTR Copy(BSTR text) {
    return text ? SysAllocStringLen(text, SysStringLen(text)) : nullptr;
}

} // namespace

namespace vlm::variables {
std::string GroupKey(const char* name) {
    return std::string("KVB") + (name ? name : "") + "Group";
}

HRESULT GetStored(IKVBComponent* descriptor, const char* key, BSTR* value) {
    ComPtr<IKVBPropertyArray> properties = PropertiesOf(descriptor);
    Variant stored;
    if (value && properties &&
        SUCCEEDED(properties->get_ItemByName(KVBBstrText(key ? key : "").Get(), stored.Get())) &&
        stored.Type() == VT_BSTR)
        *value = Copy(stored->bstrVal);
    return S_OK;
}

HRESULT GetString(IKVBComponent* descriptor, const char* key, BSTR* value) {
    ComPtr<IKVBPropertyArray> properties = PropertiesOf(descriptor);
    if (!value || !properties)
        return S_OK;
    Variant stored(u"");
    get_CustomProperty(properties.Get(), key ? key : "", stored.Get());
    if (stored.Type() == VT_BSTR)
        *value = Copy(stored->bstrVal);
    return S_OK;
}

HRESULT SetString(IKVBComponent* descriptor, const char* key, BSTR value) {
    ComPtr<IKVBPropertyArray> properties = PropertiesOf(descriptor);
    if (!properties)
        return S_OK;
    Variant text = Variant::CopyOf(value);
    put_CustomProperty(properties.Get(), key ? key : "", text.Get());
    return S_OK;
}

HRESULT Remove(IKVBComponent* descriptor, const char* key) {
    ComPtr<IKVBPropertyArray> properties = PropertiesOf(descriptor);
    if (!properties)
        return S_OK;
    return properties->RemoveItemByName(KVBBstrText(key ? key : "").Get());
}

HRESULT Rename(IKVBComponent* descriptor, const char* oldName, const char* newName, const char* group) {
    if (!vlm::EqualsNoCase(oldName ? oldName : "", newName ? newName : ""))
        Remove(descriptor, GroupKey(oldName).c_str());
    if (!group)
        return S_OK;
    return SetString(descriptor, GroupKey(newName).c_str(), KVBBstrText(group).Get());
}
} // namespace vlm::variables
