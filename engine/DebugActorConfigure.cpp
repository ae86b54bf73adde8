/*
 * Loads the descriptor's flags and string into a one-page property sheet, and supplies a callback
 * that writes both back to the descriptor.
 */
#include "engine/ActorConfigDialog.h"
#include "engine/DebugActor.h"
#include "framework/text/BstrText.h"
#include "framework/ui/PropertySheet.h"

HRESULT CKVBDebugActor::Configure(IUnknown* context, LONG* flags) {
    IKVBComponent* descriptor = Descriptor();
    if (!descriptor)
        return S_OK;
    CKVBPropertySheet sheet("Debug Alert", flags ? *flags : 0, descriptor, context);
    sheet.SetResizable(TRUE);
    CKVBActorConfigDialog page;
    vlm::Bstr text;
    descriptor->get_Flags(&page.mode);
    descriptor->get_String(text.ReleaseAndGetAddressOf());
    page.text = KVBAnsiText(text.Get());
    sheet.AddPage(&page);
    // The callback holds page and descriptor by reference, so both must outlive this call.
    return KVBRunConfigurationSheet(sheet, flags, [&] {
        descriptor->put_Flags(page.mode);
        descriptor->put_String(KVBBstrText(page.text).Get());
    });
}
