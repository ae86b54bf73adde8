/*
 * Moves single settings between a property array and plain values by way of a variant, and runs a
 * kind's pages as one modal sheet.
 */
#include "accounts/KindSettings.h"

#include "accounts/AccountKinds.h"
#include "framework/layers/DescriptorText.h"
#include "framework/persistence/CustomProperty.h"
#include "platform/com/VariantHolder.h"
#include "platform/ui/PropertySheet.h"
#include "platform/win32/CodePage.h"

// The variant starts as empty text, the default; a value that cannot be converted to text also
// reads as empty.
std::string KVBLoadTextSetting(IKVBPropertyArray* properties, const char* key) {
    vlm::Variant value(u"");
    get_CustomProperty(properties, key, value.Get());
    if (FAILED(value.ChangeType(VT_BSTR)))
        return {};
    return KVBAnsiText(value.Get()->bstrVal);
}

LONG KVBLoadNumberSetting(IKVBPropertyArray* properties, const char* key) {
    vlm::Variant value(int32_t{0});
    get_CustomProperty(properties, key, value.Get());
    return SUCCEEDED(value.ChangeType(VT_I4)) ? value->lVal : 0;
}

HRESULT KVBStoreTextSetting(IKVBPropertyArray* properties, const char* key, const std::string& text) {
    vlm::Variant value(std::u16string_view(vlm::AnsiToWide(text)));
    // Catches a text that could not be allocated, before anything is written to the property.
    if (value->vt != VT_BSTR || !value->bstrVal)
        return E_OUTOFMEMORY;
    put_CustomProperty(properties, key, value.Get());
    return S_OK;
}

void KVBStoreNumberSetting(IKVBPropertyArray* properties, const char* key, LONG number) {
    vlm::Variant value(static_cast<int32_t>(number));
    put_CustomProperty(properties, key, value.Get());
}

// The kind must be one in kKVBAccountKinds, as its index is used unchecked. The sheet takes bare
// pointers, so the pages must live until DoModal returns.
INT_PTR KVBRunSheetPages(const CLSID& kind, const std::vector<vlm::ui::PropertyPage*>& pages) {
    vlm::ui::PropertySheet sheet(kKVBAccountKinds[KVBAccountKindIndex(kind)].caption);
    sheet.SheetFlags() |= vlm::ui::PSH_NOAPPLYNOW | vlm::ui::PSH_HASHELP;
    for (vlm::ui::PropertyPage* page : pages)
        sheet.AddPage(page);
    return sheet.DoModal();
}
