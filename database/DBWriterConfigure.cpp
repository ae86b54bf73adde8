#include "database/DBWriter.h"
#include "database/DBWriterConfig.h"
#include "database/RootPathText.h"
#include "database/SqlVariableLines.h"
#include "framework/layers/DescriptorText.h"
#include "framework/ui/CachingPage.h"
#include "framework/ui/PropertySheet.h"
#include "platform/win32/CodePage.h"

#include <set>

HRESULT CKVBDBWriter::Configure(IUnknown* context, LONG* flags) {
    return vlm::InterfaceCall({u"Database Access", IKVBProcessor::iid}, [&] {
        IKVBComponent* descriptor = Descriptor();
        if (!descriptor)
            return S_OK;
        CKVBPropertySheet sheet("Database Access", flags ? *flags : 0, descriptor, context);
        sheet.SetResizable(TRUE);
        CKVBDBWriterConfigDialog general;
        general.PageFlags() |= vlm::ui::PSP_HASHELP;
        general.connection = KVBShownRootPath(KVBDescriptorText(descriptor, &IKVBComponent::get_String));
        general.sql = CustomText("SQLString");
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
            PutCustomText("SQLString", general.sql);
            UpdateVariableGroups(oldVariables, general);
            PutCustomText("SQLVariables", general.sqlVariables);
            descriptor->put_Flags(general.flags);
            sheet.ApplyPages();
        }
        if (flags)
            *flags = applied ? 1 : 0;
        return S_OK;
    });
}

void CKVBDBWriter::UpdateVariableGroups(const std::string& oldVariables, CKVBDBWriterConfigDialog& page) {
    const std::vector<std::string> oldNames = KVBSqlOutputVariables(oldVariables);
    std::set<std::string> leftKeys;
    for (const std::string& name : oldNames) {
        std::string key;
        MakeGroupKey(name.c_str(), &key);
        leftKeys.insert(key);
    }
    if (!page.DynamicBinding())
        for (const std::string& name : KVBSqlOutputVariables(page.sqlVariables)) {
            std::string key;
            MakeGroupKey(name.c_str(), &key);
            if (const std::string* group = page.RecordedGroup(name))
                SetStringProperty(key.c_str(), vlm::Bstr(vlm::AnsiToWide(*group)).Get());
            leftKeys.erase(key);
        }
    for (const std::string& name : oldNames) {
        std::string key;
        MakeGroupKey(name.c_str(), &key);
        if (leftKeys.count(key))
            RemoveVariableGroup(name.c_str());
    }
}
