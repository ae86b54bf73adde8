/*
 * Opens the settings sheet for a library call: the stored texts and descriptor flags are copied
 * into a page, and the callback given to KVBRunConfigurationSheet copies them back.
 */
#include "framework/ui/PropertySheet.h"
#include "programs/RunDynamicLibrary.h"
#include "programs/RunDynamicLibraryConfig.h"

#include <string>

HRESULT CKVBDLLProcessor::Configure(IUnknown* context, LONG* flags) {
    return vlm::InterfaceCall({u"Run Dynamic Library", IKVBProcessor::iid}, [&] {
        // Without a descriptor there are no flags to edit, so the call ends with S_OK and shows no
        // sheet.
        IKVBComponent* descriptor = Descriptor();
        if (!descriptor)
            return S_OK;
        CKVBPropertySheet sheet("Run Dynamic Library", flags ? *flags : 0, descriptor, context);
        sheet.SetResizable(TRUE);
        CKVBDLLProcessorConfigDialog page;
        page.PageFlags() |= vlm::ui::PSP_HASHELP;
        descriptor->get_Flags(&page.flags);
        page.name = CustomText("Name");
        page.function = CustomText("Function");
        // Kept apart from page.status, which the user may edit, because the rename below needs
        // both the old and the new name.
        const std::string oldStatus = CustomText("Status");
        page.status = oldStatus;
        for (int i = 0; i < CKVBDLLProcessorConfigDialog::kParameterCount; ++i)
            page.parameters[static_cast<std::size_t>(i)] =
                CustomText(("Parameter" + std::to_string(i)).c_str());
        sheet.AddPage(&page);
        return KVBRunConfigurationSheet(sheet, flags, [&] {
            descriptor->put_Flags(page.flags);
            PutCustomText("Name", page.name);
            PutCustomText("Function", page.function);
            const std::string* group = page.FindVariableGroup(page.status);
            RenameVariableGroup(oldStatus.c_str(), page.status.c_str(), group ? group->c_str() : nullptr);
            PutCustomText("Status", page.status);
            // The keys must be built as in the loading loop, from Parameter0 up, or a text would
            // come back in another field.
            for (int i = 0; i < CKVBDLLProcessorConfigDialog::kParameterCount; ++i)
                PutCustomText(("Parameter" + std::to_string(i)).c_str(),
                              page.parameters[static_cast<std::size_t>(i)]);
        });
    });
}
