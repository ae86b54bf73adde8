/*
 * Edits the template and the page setup on a one-page sheet, working on copies that the function
 * given to KVBRunConfigurationSheet writes back.
 */
#include "output/HTMLPrinter.h"

#include "framework/text/BstrText.h"
#include "framework/ui/PropertySheet.h"
#include "output/HTMLPrinterConfig.h"

HRESULT CKVBHTMLPrinter::Configure(IUnknown* context, LONG* flags) {
    return vlm::InterfaceCall({u"HTMLPrinter", IKVBProcessor::iid}, [&] {
        IKVBComponent* descriptor = Descriptor();
        if (!descriptor)
            return S_OK;
        // One array serves the reading here and the writing below. If it stays null, the page
        // setup reads as an empty map and writing it does nothing.
        ComPtr<IKVBPropertyArray> properties;
        descriptor->get_CustomProperties(properties.ReleaseAndGetAddressOf());
        CKVBHTMLPrinterConfigDialog page;
        page.templateText = KVBAnsiText(customString_.Get());
        page.pageSetup = KVBReadPageSetupParameters(properties.Get());
        page.PageFlags() |= vlm::ui::PSP_HASHELP;
        CKVBPropertySheet sheet("HTML Printer", flags ? *flags : 0, descriptor, context);
        sheet.AddPage(&page);
        return KVBRunConfigurationSheet(sheet, flags, [&] {
            KVBWritePageSetupParameters(properties.Get(), page.pageSetup);
            put_CustomString(KVBBstrText(page.templateText).Get());
        });
    });
}
