/*
 * Copies values between a page's members and a descriptor's custom properties, driven by a table
 * of entries. Loading and saving walk the table alike and share the helpers that fetch the
 * property array, filter the entries and build the property name. Since the filter admits three
 * types, the default case of both switches is VT_BSTR.
 */
#include "framework/layers/PagePropertyMap.h"

#include "framework/layers/DescriptorText.h"
#include "framework/text/BstrText.h"
#include "platform/com/VariantHolder.h"
#include "platform/win32/CodePage.h"

#include <cstring>
#include <string>

namespace {
ComPtr<IKVBPropertyArray> PropertiesOf(IKVBComponent* descriptor) {
    ComPtr<IKVBPropertyArray> properties;
    if (descriptor)
        descriptor->get_CustomProperties(properties.ReleaseAndGetAddressOf());
    return properties;
}

bool Mapped(const KVBPropertyMapEntry& entry) {
    return !entry.skip && (entry.type == VT_I4 || entry.type == VT_BSTR || entry.type == VT_BOOL);
}

vlm::Bstr NameOf(const KVBPropertyMapEntry& entry) {
    // The length is bounded by the array, so a name that fills all 32 bytes without a NUL is not
    // read past its end.
    return KVBBstrText(std::string(entry.name, strnlen(entry.name, sizeof entry.name)));
}

// A number read into a VARIANT prepared with 0 keeps 0 unless the property holds a VT_I4.
LONG NumberOf(const VARIANT& value) {
    return value.vt == VT_I4 ? value.lVal : 0;
}
} // namespace

void KVBLoadPropertyMap(const KVBPropertyMapEntry* map, IKVBComponent* descriptor) {
    ComPtr<IKVBPropertyArray> properties = PropertiesOf(descriptor);
    if (!map || !properties)
        return;
    // A null member ends the walk whatever skip says, so a skipped entry also needs a member or
    // the entries after it are not reached.
    for (const KVBPropertyMapEntry* entry = map; entry->member; ++entry) {
        if (!Mapped(*entry))
            continue;
        vlm::Variant value = entry->type == VT_BSTR ? vlm::Variant(u"") : vlm::Variant(0);
        // The result is not checked: value starts out as the default, and the type tests below
        // replace a value of another type by 0 or the empty text.
        properties->get_ItemByName(NameOf(*entry).Get(), value.Get());
        switch (entry->type) {
        case VT_I4:
            *static_cast<LONG*>(entry->member) = NumberOf(*value);
            break;
        // Keeping the low byte means a stored -1 loads as 255, which is nonzero but not equal to
        // TRUE.
        case VT_BOOL:
            *static_cast<BOOL*>(entry->member) = static_cast<uint8_t>(NumberOf(*value));
            break;
        default:
            *static_cast<std::string*>(entry->member) =
                value.Type() == VT_BSTR ? KVBAnsiText(value->bstrVal) : std::string();
            break;
        }
    }
}

void KVBSavePropertyMap(const KVBPropertyMapEntry* map, IKVBComponent* descriptor) {
    ComPtr<IKVBPropertyArray> properties = PropertiesOf(descriptor);
    if (!map || !properties)
        return;
    for (const KVBPropertyMapEntry* entry = map; entry->member; ++entry) {
        if (!Mapped(*entry))
            continue;
        vlm::Variant value;
        switch (entry->type) {
        case VT_I4:
            value = vlm::Variant(*static_cast<const LONG*>(entry->member));
            break;
        case VT_BOOL:
            value = vlm::Variant(static_cast<int32_t>(*static_cast<const BOOL*>(entry->member)));
            break;
        default:
            value = vlm::Variant(vlm::AnsiToWide(*static_cast<const std::string*>(entry->member)));
            break;
        }
        properties->put_ItemByName(NameOf(*entry).Get(), *value);
    }
}
