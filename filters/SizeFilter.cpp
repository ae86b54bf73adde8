/*
 * Builds the script test for a message's size and edits its two bounds. Both paths start from the
 * descriptor's custom properties: Read gathers them into a SizeSettings, from which GenerateScript
 * composes the fragment and Configure fills the dialog page. Only an accepted sheet writes them
 * back, under the same four names, so a later GenerateScript call picks up the change; the filter
 * object itself keeps no copy.
 */
#include "filters/SizeFilter.h"

#include "filters/SizeFilterConfigDialog.h"
#include "framework/persistence/CustomProperty.h"
#include "framework/ui/PropertySheet.h"
#include "platform/com/VariantHolder.h"

#include <string>

namespace {

const vlm::ErrorSource kSource(u"SizeFilter", IKVBUserInterface::iid);

// These names are the keys in the descriptor's property array, shared by reading and writing;
// changing one here would leave settings already stored under it unread.
constexpr const char* kLarger = "Larger";
constexpr const char* kIsLarger = "IsLarger";
constexpr const char* kSmaller = "Smaller";
constexpr const char* kIsSmaller = "IsSmaller";

struct SizeSettings {
    LONG larger = 0;
    bool isLarger = false;
    LONG smaller = 0;
    bool isSmaller = false;
};

// The setting as a long; created as 0 when missing, 0 when it holds no number.
LONG Number(IKVBPropertyArray* properties, const char* name) {
    if (!properties)
        return 0;
    vlm::Variant value(0);
    get_CustomProperty(properties, name, value.Get());
    return SUCCEEDED(value.ChangeType(VT_I4)) ? value->lVal : 0;
}

// A switch counts by its low 16 bits.
bool Switch(IKVBPropertyArray* properties, const char* name) {
    // 65536 has low 16 bits of 0 and reads as off; -1 reads as on.
    return (Number(properties, name) & 0xFFFF) != 0;
}

SizeSettings Read(IKVBPropertyArray* properties) {
    SizeSettings s;
    s.larger = Number(properties, kLarger);
    s.isLarger = Switch(properties, kIsLarger);
    s.smaller = Number(properties, kSmaller);
    s.isSmaller = Switch(properties, kIsSmaller);
    return s;
}

// Null without a descriptor; Number then answers 0 for each setting, so no test is on.
ComPtr<IKVBPropertyArray> PropertiesOf(IKVBComponent* descriptor) {
    ComPtr<IKVBPropertyArray> properties;
    if (descriptor)
        descriptor->get_CustomProperties(properties.ReleaseAndGetAddressOf());
    return properties;
}

} // namespace

HRESULT CKVBSizeFilter::SetupDescriptor(IKVBComponent* descriptor) {
    // put_Flags is called through the pointer first, so null has to be turned away here rather
    // than left to KVBSetDescriptorDefaults.
    if (!descriptor)
        return E_POINTER;
    descriptor->put_Flags(kFieldNumber);
    return KVBSetDescriptorDefaults(descriptor, "Size Filter", "SizeFilter", KVBCategoryFilters, 0, 1);
}

HRESULT CKVBSizeFilter::GenerateScript(IKVBScriptEngine* engine, LONG) {
    return vlm::InterfaceCall(kSource, [&] {
        if (!engine)
            return E_POINTER;
        const SizeSettings s = Read(PropertiesOf(Descriptor()).Get());
        // With Larger 100 and Smaller 500 both switched on, the fragment is "if(message.Size < 500
        // && message.Size > 100) Retval = false;": a size of 300 fails the rule, 100 and 500 do
        // not. The fragment can only set false, so an earlier failure stands.
        const bool upper = s.isSmaller && s.smaller != 0;
        const bool lower = s.isLarger && s.larger != 0;
        if (upper || lower) {
            std::string fragment = "if(";
            if (upper)
                fragment += "message.Size < " + std::to_string(s.smaller);
            if (upper && lower)
                fragment += " && ";
            if (lower)
                fragment += "message.Size > " + std::to_string(s.larger);
            fragment += ") Retval = false;";
            // The fragment holds only ASCII, so widening it character by character is exact.
            engine->put_Code(vlm::Bstr(std::u16string(fragment.begin(), fragment.end())).Get());
        }
        RegisterScriptItem(engine);
        return S_OK;
    });
}

HRESULT CKVBSizeFilter::Configure(IUnknown*, LONG* flags) {
    return vlm::InterfaceCall(kSource, [&] {
        if (!Descriptor())
            return S_OK;
        const ComPtr<IKVBPropertyArray> properties = PropertiesOf(Descriptor());
        const SizeSettings s = Read(properties.Get());
        CKVBSizeFilterConfigDialog page;
        page.larger = s.larger;
        page.isLarger = s.isLarger;
        page.smaller = s.smaller;
        page.isSmaller = s.isSmaller;
        CKVBPropertySheet sheet("Size Filter", flags ? *flags : 0, nullptr, nullptr);
        page.PageFlags() |= vlm::ui::PSP_HASHELP;
        sheet.AddPage(&page);
        LONG result = 0;
        KVBRunConfigurationSheet(sheet, &result);
        if (result == 1 && properties) {
            const auto put = [&](const char* name, LONG value) {
                vlm::Variant v(value);
                put_CustomProperty(properties.Get(), name, v.Get());
            };
            put(kLarger, page.larger);
            put(kIsLarger, page.isLarger);
            put(kSmaller, page.smaller);
            put(kIsSmaller, page.isSmaller);
        }
        if (flags)
            *flags = result;
        return S_OK;
    });
}
