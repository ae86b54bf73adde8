/*
 * Runs the modifier's settings sheet: the page is filled from the modifier and its descriptor, and
 * the edited values go back to both.
 */
#include "iterators/SimpleModifier.h"

#include "framework/layers/DescriptorText.h"
#include "framework/text/BstrText.h"
#include "framework/ui/PropertySheet.h"
#include "iterators/SimpleModifierConfig.h"

HRESULT CKVBSimpleModifier::Configure(IUnknown* context, LONG* flags) {
    return vlm::InterfaceCall(errors, [&] { return RunSheet(context, flags); });
}

HRESULT CKVBSimpleModifier::RunSheet(IUnknown* context, LONG* flags) {
    IKVBComponent* descriptor = Descriptor();
    if (!descriptor)
        return S_OK;
    CKVBPropertySheet sheet("Simple Modifier", flags ? *flags : 0, descriptor, context);
    sheet.SetResizable(TRUE);
    CKVBSimpleModifierConfig page;
    page.source = source_;
    page.sourceName = vlm::WideToAnsi(sourceName_.View());
    descriptor->get_Flags(&page.flags);
    sheet.AddPage(&page);
    // The callback captures the page by reference and reads the fields that the page's OnDestroy
    // has filled, so the page must outlive this call.
    return KVBRunConfigurationSheet(sheet, flags, [&] {
        put_Source(page.source);
        put_SourceName(KVBBstrText(page.sourceName).Get());
        descriptor->put_Flags(page.flags);
    });
}
