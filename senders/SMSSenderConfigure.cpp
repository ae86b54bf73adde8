/*
 * Shows the SMS Sender's settings in a resizable sheet of one page; sheet and page live for this
 * call only, and null flags count as 0.
 */
#include "senders/SMSSender.h"

#include "framework/ui/PropertySheet.h"
#include "senders/SMSSenderPage.h"

HRESULT CKVBSMSSender::Configure(IUnknown* context, LONG* flags) {
    return vlm::InterfaceCall({u"SMS Sender", IKVBProcessor::iid}, [&] {
        CKVBSMSSenderPage page;
        CKVBPropertySheet sheet("SMS Sender", flags ? *flags : 0, Descriptor(), context);
        sheet.SetResizable(TRUE);
        sheet.AddPage(&page);
        return KVBRunConfigurationSheet(sheet, flags);
    });
}
