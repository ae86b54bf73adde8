/*
 * Opens the Data Sender's sheet with one page, filled from the properties "Names" and "Values",
 * and stores the page's lists back in the callback.
 */
#include "output/AutomationData.h"

#include "framework/ui/PropertySheet.h"
#include "output/AutomationDataConfig.h"

HRESULT CKVBAutomationData::Configure(IUnknown* context, LONG* flags) {
    return vlm::InterfaceCall({u"AutoData", IKVBProcessor::iid}, [&] {
        IKVBComponent* descriptor = Descriptor();
        if (!descriptor)
            return S_OK;
        CKVBAutomationDataDialog page;
        page.names = CustomText("Names");
        page.values = CustomText("Values");
        page.PageFlags() |= vlm::ui::PSP_HASHELP;
        CKVBPropertySheet sheet("Data Sender", flags ? *flags : 0, descriptor, context);
        sheet.AddPage(&page);
        return KVBRunConfigurationSheet(sheet, flags, [&] {
            // By now the page has rebuilt both lists from its grid, so rows lacking a name or a
            // value are gone.
            PutCustomText("Names", page.names);
            PutCustomText("Values", page.values);
        });
    });
}
