/*
 * Shows the configuration sheet of the Message Sender, with its four pages in tab order, over the
 * component's descriptor.
 */
#include "senders/MessageSender.h"

#include "framework/ui/PropertySheet.h"
#include "senders/MessageSenderConfig.h"
#include "senders/SenderAuthPage.h"
#include "senders/SenderServerPage.h"

HRESULT CKVBMessageSender::Configure(IUnknown* context, LONG* flags) {
    return vlm::InterfaceCall({u"Message Sender", IKVBProcessor::iid}, [&] {
        // The sheet is given the pages' addresses, so they are declared before it: locals are
        // destroyed in reverse order and the pages outlive the sheet.
        CKVBSenderConfig general;
        CKVBSenderServerPage server(kKVBMessageSenderServerPage);
        CKVBSenderAuthPage authentication(kKVBMessageSenderAuthPage);
        CKVBSenderAdvanced advanced;
        CKVBPropertySheet sheet("Message Sender", flags ? *flags : 0, Descriptor(), context);
        sheet.SetResizable(TRUE);
        sheet.AddPage(&general);
        sheet.AddPage(&server);
        sheet.AddPage(&authentication);
        sheet.AddPage(&advanced);
        return KVBRunConfigurationSheet(sheet, flags);
    });
}
