/*
 * Shows the settings sheet for the driver and, through the callback given to the sheet runner,
 * renames variable groups and stores both names.
 */
#include "senders/CheckvaneProcessor.h"

#include "framework/text/BstrText.h"
#include "framework/ui/PropertySheet.h"
#include "senders/CheckvaneConfig.h"

HRESULT CKVBCKVProcessor::Configure(IUnknown* context, LONG* flags) {
    return vlm::InterfaceCall({u"Checkvane", IKVBProcessor::iid}, [&] {
        CKVBPropertySheet sheet("Checkvane", flags ? *flags : 0, Descriptor(), context);
        CKVBCKVConfigDialog page;
        // Filled before the sheet runs, because the page copies these members into its fields when
        // it opens.
        page.inputName = InputName();
        page.outputName = OutputName();
        page.PageFlags() |= vlm::ui::PSP_HASHELP;
        sheet.AddPage(&page);
        return KVBRunConfigurationSheet(sheet, flags, [&] {
            // Must come before the two puts below: InputName and OutputName still give the old
            // names here, and afterwards old and new would be equal.
            for (const auto& [stored, now] :
                 {std::pair(InputName(), page.inputName), std::pair(OutputName(), page.outputName)}) {
                const std::string* group = page.FindVariableGroup(now);
                RenameVariableGroup(stored.c_str(), now.c_str(), group ? group->c_str() : nullptr);
            }
            if (Descriptor())
                Descriptor()->put_String(KVBBstrText(page.inputName).Get());
            put_CustomString(KVBBstrText(page.outputName).Get());
        });
    });
}
