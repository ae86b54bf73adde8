/*
 * Runs the property sheet of Database Access on the descriptor's stored settings. The general
 * page's members are filled from the descriptor and this object before the sheet runs, and the
 * storing is handed to KVBRunConfigurationSheet as a callback that reads those members back. The
 * pages and the old variable lines are locals captured by reference, so the callback must run
 * before Configure returns.
 */
#include "database/DBWriter.h"
#include "database/DBWriterConfig.h"
#include "database/RootPathText.h"
#include "database/SqlVariableLines.h"
#include "framework/layers/DescriptorText.h"
#include "framework/layers/VariableGroupMoves.h"
#include "framework/ui/CachingPage.h"
#include "framework/ui/PropertySheet.h"
#include "platform/win32/CodePage.h"

HRESULT CKVBDBWriter::Configure(IUnknown* context, LONG* flags) {
    return vlm::InterfaceCall({u"Database Access", IKVBProcessor::iid}, [&] {
        IKVBComponent* descriptor = Descriptor();
        // Without a descriptor there is nothing to configure: the call succeeds, shows no sheet
        // and leaves flags as it was.
        if (!descriptor)
            return S_OK;
        CKVBPropertySheet sheet("Database Access", flags ? *flags : 0, descriptor, context);
        sheet.SetResizable(TRUE);
        CKVBDBWriterConfigDialog general;
        general.PageFlags() |= vlm::ui::PSP_HASHELP;
        general.connection = KVBShownRootPath(KVBDescriptorText(descriptor, &IKVBComponent::get_String));
        general.sql = CustomText("SQLString");
        // Kept apart from general.sqlVariables, which the page rebuilds when it goes; the group
        // update below needs the lines from before the edit.
        const std::string oldVariables = CustomText("SQLVariables");
        general.sqlVariables = oldVariables;
        vlm::Bstr sourceName;
        get_DataSourceName(sourceName.ReleaseAndGetAddressOf());
        general.selector.selectedName = sourceName.Get() ? vlm::WideToAnsi(sourceName.Get()) : std::string();
        QueryInterfaceTo(context, general.selector.rule);
        descriptor->get_Flags(&general.flags);
        CKVBCachingPage caching;
        CKVBDBWriterAdvancedPage advanced;
        sheet.AddPage(&general);
        sheet.AddPage(&caching);
        sheet.AddPage(&advanced);
        return KVBRunConfigurationSheet(sheet, flags, [&] {
            general.selector.Store(this);
            PutCustomText("SQLString", general.sql);
            // With dynamic binding ticked the new list of outputs is empty, because the lines then
            // name input variables.
            KVBUpdateVariableGroups(descriptor, KVBSqlOutputVariables(oldVariables),
                                    general.DynamicBinding() ? std::vector<std::string>()
                                                             : KVBSqlOutputVariables(general.sqlVariables),
                                    [&](const std::string& name) { return general.RecordedGroup(name); });
            PutCustomText("SQLVariables", general.sqlVariables);
            descriptor->put_Flags(general.flags);
        });
    });
}
