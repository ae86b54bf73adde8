/*
 * Copies a dictionary filter's settings into its page, runs the property sheet around that page,
 * and hands KVBRunConfigurationSheet a callback that copies the edited values back.
 */
#include "filters/DictionaryFilter.h"

#include "filters/DictionaryFilterConfigDialog.h"
#include "framework/layers/DescriptorText.h"
#include "framework/persistence/CustomProperty.h"
#include "framework/text/BstrText.h"
#include "framework/ui/PropertySheet.h"
#include "platform/com/VariantHolder.h"
#include "platform/win32/CodePage.h"

HRESULT CKVBDictionaryFilter::Configure(IUnknown* context, LONG* flags) {
    return vlm::InterfaceCall(vlm::ErrorSource(u"DictionaryFilter", IKVBUserInterface::iid), [&] {
        IKVBComponent* descriptor = Descriptor();
        // Returns before *flags is touched: with no descriptor there is nothing to edit.
        if (!descriptor)
            return S_OK;
        ComPtr<IKVBPropertyArray> properties;
        descriptor->get_CustomProperties(properties.ReleaseAndGetAddressOf());
        CKVBPropertySheet sheet(caption, flags ? *flags : 0, descriptor, context);
        CKVBDictionaryFilterConfigDialog page;
        page.customString = KVBAnsiText(customString_.Get());
        descriptor->get_Flags(&page.flags);
        page.text = KVBDescriptorText(descriptor, &IKVBComponent::get_String);
        vlm::Variant word(0);
        const LONG wordId = get_CustomProperty(properties.Get(), kKVBRegexpFlagsName, word.Get());
        // A stored value that will not convert to a long counts as 0, so the page still opens.
        page.regexpFlags = SUCCEEDED(word.ChangeType(VT_I4)) ? word->lVal : 0;

        sheet.AddPage(&page);
        return KVBRunConfigurationSheet(sheet, flags, [&] {
            put_CustomString(KVBBstrText(page.customString).Get());
            descriptor->put_Flags(page.flags);
            descriptor->put_String(KVBBstrText(page.text).Get());
            // wordId from the lookup above names the item to overwrite; without a property array
            // the regular-expression word is dropped and the rest is still stored.
            if (properties)
                properties->put_ItemByID(wordId, *vlm::Variant(page.regexpFlags));
        });
    });
}
