/*
 * Shows the settings dialog and carries the settings into it and back. Configure copies the
 * descriptor's values into the public fields of the general page and runs the sheet; a callback
 * then stores the fields, which the page refills when it is destroyed.
 */
#include "database/DatabaseUpdate.h"
#include "database/DatabaseUpdateConfig.h"
#include "database/RootPathText.h"
#include "framework/layers/DescriptorText.h"
#include "framework/layers/VariableGroupMoves.h"
#include "framework/text/TextFunctions.h"
#include "framework/ui/CachingPage.h"
#include "framework/ui/PropertySheet.h"
#include "platform/win32/CodePage.h"

HRESULT CKVBDatabaseUpdate::Configure(IUnknown* context, LONG* flags) {
    return vlm::InterfaceCall({u"Simple Database Access", IKVBProcessor::iid}, [&] {
        IKVBComponent* descriptor = Descriptor();
        // Without a descriptor there are no settings to edit, so the call succeeds without showing
        // a sheet.
        if (!descriptor)
            return S_OK;
        CKVBPropertySheet sheet("Simple Database Access", flags ? *flags : 0, descriptor, context);
        sheet.SetResizable(TRUE);
        CKVBDatabaseUpdateConfig general;
        general.PageFlags() |= vlm::ui::PSP_HASHELP;
        general.connection = KVBShownRootPath(KVBDescriptorText(descriptor, &IKVBComponent::get_String));
        descriptor->get_Flags(&general.flags);
        vlm::Bstr sourceName;
        get_DataSourceName(sourceName.ReleaseAndGetAddressOf());
        // A missing data source name becomes an empty string, as the conversion is given no null
        // pointer.
        general.selector.selectedName = sourceName.Get() ? vlm::WideToAnsi(sourceName.Get()) : std::string();
        general.tableName = CustomText("TableName");
        general.tableFields = CustomText("TableFields");
        general.tableKeys = CustomText("TableKeys");
        // Kept apart because general.tableVariable is overwritten when the page goes, and the old
        // lines are needed for comparison afterwards.
        const std::string oldVariables = CustomText("TableVariable");
        general.tableVariable = oldVariables;
        QueryInterfaceTo(context, general.selector.rule);
        CKVBCachingPage caching;
        caching.PageFlags() |= vlm::ui::PSP_HASHELP;
        sheet.AddPage(&general);
        sheet.AddPage(&caching);
        return KVBRunConfigurationSheet(sheet, flags, [&] {
            general.selector.Store(this);
            descriptor->put_Flags(general.flags);
            PutCustomText("TableName", general.tableName);
            PutCustomText("TableFields", general.tableFields);
            PutCustomText("TableKeys", general.tableKeys);
            std::vector<std::string> before, after;
            KVBSplitLines(oldVariables.c_str(), before);
            KVBSplitLines(general.tableVariable.c_str(), after);
            // Receives the old and the new variable lines, and asks RecordedGroup which group was
            // chosen on the page for a name.
            KVBUpdateVariableGroups(descriptor, before, after,
                                    [&](const std::string& name) { return general.RecordedGroup(name); });
            PutCustomText("TableVariable", general.tableVariable);
        });
    });
}
