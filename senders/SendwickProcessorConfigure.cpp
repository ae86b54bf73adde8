/*
 * Runs the two-page sheet on the descriptor and, in the callback given to
 * KVBRunConfigurationSheet, renames the result variable and stores its name.
 */
#include "senders/SendwickProcessor.h"

#include "framework/text/BstrText.h"
#include "framework/ui/PropertySheet.h"
#include "senders/SendwickConfig.h"

HRESULT CKVBSWKProcessor::Configure(IUnknown* context, LONG* flags) {
    return vlm::InterfaceCall({u"Sendwick", IKVBProcessor::iid}, [&] {
        CKVBPropertySheet sheet("Sendwick", flags ? *flags : 0, Descriptor(), context);
        sheet.SetResizable(TRUE);
        CKVBSWKConfigHeadersPage message;
        CKVBSWKConfigBodyPage advanced;
        message.resultVariable = ResultVariable();
        message.PageFlags() |= vlm::ui::PSP_HASHELP;
        advanced.PageFlags() |= vlm::ui::PSP_HASHELP;
        sheet.AddPage(&message);
        sheet.AddPage(&advanced);
        // Copied before the sheet runs, since the page overwrites its own string with the edited
        // name and the rename below needs the old one.
        const std::string stored = message.resultVariable;
        return KVBRunConfigurationSheet(sheet, flags, [&] {
            // The group is looked up under the new name; null is passed on when none is found.
            const std::string* group = message.FindVariableGroup(message.resultVariable);
            RenameVariableGroup(stored.c_str(), message.resultVariable.c_str(),
                                group ? group->c_str() : nullptr);
            if (Descriptor())
                Descriptor()->put_String(KVBBstrText(message.resultVariable).Get());
        });
    });
}
