/*
 * Edits the file writer's settings on a property sheet. The stored settings are copied into two
 * page objects, the sheet works on those copies, and the function handed to
 * KVBRunConfigurationSheet writes them back to the descriptor and the custom texts. Without a
 * descriptor no sheet is shown and the answer is S_OK.
 */
#include "output/FileWriter.h"

#include "framework/text/BstrText.h"
#include "framework/ui/PropertySheet.h"
#include "output/FileWriterConfig.h"

HRESULT CKVBFileLineProcessor::Configure(IUnknown* context, LONG* flags) {
    return vlm::InterfaceCall({u"FileWriter", IKVBProcessor::iid}, [&] {
        IKVBComponent* descriptor = Descriptor();
        if (!descriptor)
            return S_OK;
        CKVBFileLineProcessorConfigDialog general;
        descriptor->get_Flags(&general.flags);
        general.fileName = KVBDescriptorText(descriptor, &IKVBComponent::get_String);
        general.templateText = KVBAnsiText(customString_.Get());
        general.prefix = CustomText("Prefix");
        general.extension = CustomText("Extension");
        // Kept apart from general.output, which the page may change, because the rename on writing
        // back needs the old name as well as the new one.
        const std::string oldOutput = CustomText("Output");
        general.output = oldOutput;
        CKVBFileLineAdvancedPage advanced;
        advanced.newTemplate = CustomText("NewTemplate");
        general.PageFlags() |= vlm::ui::PSP_HASHELP;
        advanced.PageFlags() |= vlm::ui::PSP_HASHELP;

        CKVBPropertySheet sheet("File Writer", flags ? *flags : 0, descriptor, context);
        sheet.SetResizable(TRUE);
        sheet.AddPage(&general);
        sheet.AddPage(&advanced);
        return KVBRunConfigurationSheet(sheet, flags, [&] {
            descriptor->put_Flags(general.flags);
            descriptor->put_String(KVBBstrText(general.fileName).Get());
            put_CustomString(KVBBstrText(general.templateText).Get());
            PutCustomText("Prefix", general.prefix);
            PutCustomText("Extension", general.extension);
            // The group is looked up under the new output name; when none is found, the rename
            // gets a null group.
            const std::string* group = general.FindVariableGroup(general.output);
            RenameVariableGroup(oldOutput.c_str(), general.output.c_str(), group ? group->c_str() : nullptr);
            PutCustomText("Output", general.output);
            PutCustomText("NewTemplate", advanced.newTemplate);
        });
    });
}
