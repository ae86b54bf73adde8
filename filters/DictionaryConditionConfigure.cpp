/*
 * Runs the property sheet of the dictionary condition: the component's stored settings are copied
 * into a page object, the sheet runs on that object, and a callback writes the page's values back.
 * The source travels as a list position inside the page's flags, so the callback has to turn it
 * into a source number for source_.
 */
#include "filters/DictionaryCondition.h"

#include "filters/DictionaryConditionConfig.h"
#include "filters/DictionaryConditionScript.h"
#include "framework/layers/DescriptorText.h"
#include "framework/persistence/CustomProperty.h"
#include "framework/text/BstrText.h"
#include "framework/ui/PropertySheet.h"
#include "platform/com/VariantHolder.h"
#include "platform/win32/CodePage.h"

HRESULT CKVBDictionaryCondition::Configure(IUnknown* context, LONG* flags) {
    IKVBComponent* descriptor = Descriptor();
    if (!descriptor)
        return S_OK;
    ComPtr<IKVBPropertyArray> properties;
    descriptor->get_CustomProperties(properties.ReleaseAndGetAddressOf());
    CKVBPropertySheet sheet(caption, flags ? *flags : 0, descriptor, context);
    sheet.SetResizable(TRUE);

    CKVBDictionaryConditionConfig page;
    descriptor->get_Flags(&page.flags);
    page.text = KVBDescriptorText(descriptor, &IKVBComponent::get_String);
    page.sourceName = KVBAnsiText(sourceName_.Get());
    vlm::Variant word(0);
    // The callback writes the options back under this same id. Without properties both the id and
    // the value stay 0.
    const LONG wordId =
        properties ? get_CustomProperty(properties.Get(), kKVBRegexpFlagsName, word.Get()) : 0;
    page.regexpFlags = SUCCEEDED(word.ChangeType(VT_I4)) ? word->lVal : 0;

    sheet.AddPage(&page);
    return KVBRunConfigurationSheet(sheet, flags, [&] {
        descriptor->put_Flags(page.flags);
        descriptor->put_String(KVBBstrText(page.text).Get());
        if (properties)
            properties->put_ItemByID(wordId, *vlm::Variant(page.regexpFlags));
        // Position 2 in the flags gives source 10. A position outside the list gives -1 and leaves
        // source_ as it was.
        const LONG source =
            KVBDictionarySourceAt((page.flags & KVBDictionaryFieldMask) >> KVBDictionaryFieldShift);
        if (source >= 0)
            source_ = source;
        put_SourceName(KVBBstrText(page.sourceName).Get());
    });
}
