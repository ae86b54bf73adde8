/*
 * Shows the settings sheet for an external program; the page's property map carries the texts, so
 * the callback only has to rename variable groups for the two result variables.
 */
#include "programs/RunExecutable.h"

#include "framework/ui/PropertySheet.h"
#include "programs/RunExecutableConfig.h"

HRESULT CKVBEXEProcessor::Configure(IUnknown* context, LONG* flags) {
    return vlm::InterfaceCall({u"Run Executable", IKVBProcessor::iid}, [&] {
        CKVBPropertySheet sheet("Run Executable", flags ? *flags : 0, Descriptor(), context);
        sheet.SetResizable(TRUE);
        CKVBEXEProcessorDialogConfig page;
        page.PageFlags() |= vlm::ui::PSP_HASHELP;
        sheet.AddPage(&page);
        return KVBRunConfigurationSheet(sheet, flags, [&] {
            for (const auto& [setting, chosen] :
                 {std::pair<const char*, const std::string*>{"Output", &page.output},
                  {"Status", &page.status}}) {
                const std::string* group = page.FindVariableGroup(*chosen);
                // CustomText must still give the old name here; once the page's text is stored,
                // old and new would be equal.
                RenameVariableGroup(CustomText(setting).c_str(), chosen->c_str(),
                                    group ? group->c_str() : nullptr);
            }
        });
    });
}
