/*
 * Shows the sender's settings in a property sheet of four pages, which run on the descriptor and
 * report the outcome through flags.
 */
#include "senders/SMTPSender.h"

#include "framework/ui/PropertySheet.h"
#include "senders/SMTPAdvancedPage.h"
#include "senders/SMTPMessagePage.h"
#include "senders/SenderAuthPage.h"
#include "senders/SenderServerPage.h"

HRESULT CKVBSMTPProcessor::Configure(IUnknown* context, LONG* flags) {
    return vlm::InterfaceCall({u"SMTP Sender", IKVBProcessor::iid}, [&] {
        // Declared first because the message page is built with a reference to it. All four pages
        // are locals declared before the sheet, so they are destroyed after it.
        CKVBSMTPBodyConfigPage advanced;
        CKVBSMTPHeadersConfigPage message(advanced);
        CKVBSenderServerPage server(kKVBSMTPServerPage);
        CKVBSenderAuthPage authentication(kKVBSMTPAuthPage);
        // The casts give the list one element type, as the pages are of different classes.
        for (vlm::ui::PropertyPage* page :
             {static_cast<vlm::ui::PropertyPage*>(&message), static_cast<vlm::ui::PropertyPage*>(&advanced),
              static_cast<vlm::ui::PropertyPage*>(&server)})
            page->PageFlags() |= vlm::ui::PSP_HASHELP;
        // The caller may pass no flags; the sheet then starts with 0.
        CKVBPropertySheet sheet("SMTP Sender", flags ? *flags : 0, Descriptor(), context);
        sheet.SetResizable(TRUE);
        sheet.AddPage(&message);
        sheet.AddPage(&advanced);
        sheet.AddPage(&server);
        sheet.AddPage(&authentication);
        return KVBRunConfigurationSheet(sheet, flags);
    });
}
