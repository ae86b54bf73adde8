#include "database/DatabaseUpdate.h"
#include "database/DatabaseUpdateConfig.h"
#include "database/RootPathText.h"
#include "framework/layers/DescriptorText.h"
#include "framework/text/TextFunctions.h"
#include "framework/ui/CachingPage.h"
#include "framework/ui/PropertySheet.h"
#include "platform/win32/CodePage.h"

#include <algorithm>

HRESULT CKVBDatabaseUpdate::Configure(IUnknown* context, LONG* flags) {
    return vlm::InterfaceCall({u"Simple Database Access", IKVBProcessor::iid}, [&] {
        IKVBComponent* descriptor = Descriptor();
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
        general.selector.selectedName = sourceName.Get() ? vlm::WideToAnsi(sourceName.Get()) : std::string();
        general.tableName = CustomText("TableName");
        general.tableFields = CustomText("TableFields");
        general.tableKeys = CustomText("TableKeys");
        const std::string oldVariables = CustomText("TableVariable");
        general.tableVariable = oldVariables;
        QueryInterfaceTo(context, general.selector.rule);
        CKVBCachingPage caching;
        caching.PageFlags() |= vlm::ui::PSP_HASHELP;
        sheet.AddPage(&general);
        sheet.AddPage(&caching);
        const bool applied = sheet.DoModal() == IDOK;
        if (applied) {
            const vlm::Bstr name(vlm::AnsiToWide(general.selector.selectedName));
            const vlm::Bstr connection(vlm::AnsiToWide(KVBStoredRootPath(general.connection)));
            ComPtr<IKVBRuleArray> rules;
            if (general.selector.rule)
                general.selector.rule->get_RuleArray(rules.ReleaseAndGetAddressOf());
            if (rules) {
                rules->UpdateDataSource(static_cast<IKVBProcessor*>(this), name.Get(), connection.Get());
            } else {
                put_DataSourceName(name.Get());
                put_DataSourceString(connection.Get());
            }
            descriptor->put_Flags(general.flags);
            PutCustomText("TableName", general.tableName);
            PutCustomText("TableFields", general.tableFields);
            PutCustomText("TableKeys", general.tableKeys);
            UpdateVariableGroups(oldVariables, general);
            PutCustomText("TableVariable", general.tableVariable);
            sheet.ApplyPages();
        }
        if (flags)
            *flags = applied ? 1 : 0;
        return S_OK;
    });
}

void CKVBDatabaseUpdate::UpdateVariableGroups(const std::string& oldVariables,
                                              CKVBDatabaseUpdateConfig& page) {
    std::vector<std::string> before, after;
    KVBSplitLines(oldVariables.c_str(), before);
    KVBSplitLines(page.tableVariable.c_str(), after);
    for (const std::string& line : after)
        if (const std::string* group = page.RecordedGroup(line)) {
            std::string key;
            MakeGroupKey(line.c_str(), &key);
            SetStringProperty(key.c_str(), vlm::Bstr(vlm::AnsiToWide(*group)).Get());
        }
    for (const std::string& line : before)
        if (std::find(after.begin(), after.end(), line) == after.end())
            RemoveVariableGroup(line.c_str());
}
