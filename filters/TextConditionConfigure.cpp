/*
 * Runs the settings sheet for a condition: it copies the stored state into a page and writes the
 * page back in the callback given to KVBRunConfigurationSheet. Source and its name belong to the
 * condition object, flags and defined text to its descriptor, and the expression word to the
 * descriptor's custom properties.
 */
#include "filters/TextCondition.h"

#include "filters/TextConditionConfigDialog.h"
#include "framework/persistence/CustomProperty.h"
#include "framework/text/BstrText.h"
#include "framework/ui/PropertySheet.h"
#include "platform/com/VariantHolder.h"
#include "platform/win32/CodePage.h"

HRESULT CKVBTextCondition::Configure(IUnknown* context, LONG* flags) {
    return vlm::InterfaceCall(errors, [&] {
        IKVBComponent* descriptor = Descriptor();
        if (!descriptor)
            return S_OK;
        ComPtr<IKVBPropertyArray> properties;
        descriptor->get_CustomProperties(properties.ReleaseAndGetAddressOf());
        CKVBPropertySheet sheet(caption, flags ? *flags : 0, descriptor, context);

        CKVBTextConditionConfigDialog page;
        page.source = source_;
        page.sourceName = vlm::WideToAnsi(sourceName_.View());
        descriptor->get_Flags(&page.flags);
        vlm::Bstr text;
        descriptor->get_String(text.ReleaseAndGetAddressOf());
        page.text = vlm::WideToAnsi(text.View());
        vlm::Variant word(0);
        // The id is kept so that the callback writes the word back to the same property.
        const LONG wordId = get_CustomProperty(properties.Get(), kKVBRegexpFlagsName, word.Get());
        // A stored word that cannot be converted to an integer opens as 0.
        page.regexpFlags = SUCCEEDED(word.ChangeType(VT_I4)) ? word->lVal : 0;

        sheet.AddPage(&page);
        return KVBRunConfigurationSheet(sheet, flags, [&] {
            put_SourceName(KVBBstrText(page.sourceName).Get());
            put_Source(page.source);
            descriptor->put_Flags(page.flags);
            descriptor->put_String(KVBBstrText(page.text).Get());
            if (properties)
                properties->put_ItemByID(wordId, *vlm::Variant(page.regexpFlags));
        });
    });
}
