/*
 * Opens a property sheet on the component's source text and variable list, and stores the edited
 * values from the callback handed to KVBRunConfigurationSheet. The source goes through the
 * descriptor's String, the variable names through the component's own custom string.
 */
#include "framework/layers/DescriptorText.h"
#include "framework/text/BstrText.h"
#include "framework/text/TextFunctions.h"
#include "framework/ui/PropertySheet.h"
#include "programs/JScriptComponent.h"
#include "programs/JScriptComponentConfig.h"

HRESULT CKVBJScriptProcessor::Configure(IUnknown* context, LONG* flags) {
    return vlm::InterfaceCall({u"JScript Component", IKVBProcessor::iid}, [&] {
        IKVBComponent* descriptor = Descriptor();
        if (!descriptor)
            return S_OK;
        CKVBPropertySheet sheet("JScript Component", flags ? *flags : 0, descriptor, context);
        sheet.SetResizable(TRUE);
        CKVBJScriptConfigDialog page;
        page.PageFlags() |= vlm::ui::PSP_HASHELP;
        page.code = KVBDescriptorText(descriptor, &IKVBComponent::get_String);
        // The old names stay in their own string because the page overwrites page.names, while the
        // group move below compares against the list from before the edit.
        const std::string oldNames = customString_.Get() ? KVBAnsiText(customString_.Get()) : std::string();
        page.names = oldNames;
        sheet.AddPage(&page);
        return KVBRunConfigurationSheet(sheet, flags, [&] {
            descriptor->put_String(KVBBstrText(page.code).Get());
            std::vector<std::string> before;
            KVBSplitLines(oldNames.c_str(), before);
            KVBMoveVariableGroups(descriptor, before, page.rows,
                                  [&](const std::string& text) { return page.RecordedGroup(text); });
            put_CustomString(KVBBstrText(page.names).Get());
        });
    });
}
