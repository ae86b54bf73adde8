/*
 * Runs the property sheet of a line filter, moving the settings from the descriptor to the page
 * and back. The page belongs to the caller and outlives the sheet.
 */
#include "filters/LineFilterConfigure.h"

#include "framework/persistence/CustomProperty.h"
#include "framework/text/BstrText.h"
#include "framework/ui/PropertySheet.h"
#include "platform/com/VariantHolder.h"
#include "platform/win32/CodePage.h"

HRESULT KVBRunLineFilterSheet(const char* caption, IKVBComponent* descriptor, IUnknown* context, LONG* flags,
                              CKVBLineFilterPage& page, LONG& regexpFlags) {
    ComPtr<IKVBPropertyArray> properties;
    descriptor->get_CustomProperties(properties.ReleaseAndGetAddressOf());
    CKVBPropertySheet sheet(caption ? caption : "", flags ? *flags : 0, descriptor, context);

    descriptor->get_Flags(&page.flags);
    vlm::Bstr text;
    descriptor->get_String(text.ReleaseAndGetAddressOf());
    page.text = vlm::WideToAnsi(text.View());
    // Starts as 0, the value a missing property is created with.
    vlm::Variant word(0);
    const LONG wordId = get_CustomProperty(properties.Get(), kKVBRegexpFlagsName, word.Get());
    // regexpFlags refers to the page's own member, so this sets what the page shows, and the
    // callback below reads the user's edit through it.
    regexpFlags = SUCCEEDED(word.ChangeType(VT_I4)) ? word->lVal : 0;

    sheet.AddPage(&page);
    return KVBRunConfigurationSheet(sheet, flags, [&] {
        descriptor->put_Flags(page.flags);
        descriptor->put_String(KVBBstrText(page.text).Get());
        if (properties)
            properties->put_ItemByID(wordId, *vlm::Variant(regexpFlags));
    });
}
