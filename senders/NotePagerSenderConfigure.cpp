/*
 * Shows the sender's settings in a resizable sheet with one page. A null flags counts as 0 when
 * the sheet is built.
 */
#include "senders/NotePagerSender.h"

#include "framework/ui/PropertySheet.h"
#include "senders/NotePagerConfig.h"

HRESULT CKVBNotePagerSender::Configure(IUnknown* context, LONG* flags) {
    return vlm::InterfaceCall({u"NotePage Sender", IKVBProcessor::iid}, [&] {
        CKVBNotePagerConfig page;
        CKVBPropertySheet sheet("NotePage Sender", flags ? *flags : 0, Descriptor(), context);
        sheet.SetResizable(TRUE);
        sheet.AddPage(&page);
        return KVBRunConfigurationSheet(sheet, flags);
    });
}
