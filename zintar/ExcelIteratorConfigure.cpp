#include "framework/layers/DescriptorText.h"
#include "framework/text/TextFunctions.h"
#include "framework/ui/CachingPage.h"
#include "framework/ui/PropertySheet.h"
#include "platform/win32/CodePage.h"
#include "zintar/ExcelIterator.h"
#include "zintar/ExcelIteratorConfig.h"
#include "zintar/ExcelSheetAccess.h"
#include "zintar/QueueProcessing.h"

namespace excel_iterator_configure {

// The group the iteration variable takes under its new name: the one chosen on the page, else the
// one it had under its old name, so that renaming it keeps its group.
std::optional<std::string> NumberGroup(IKVBComponent* descriptor, const std::string& oldName,
                                       const std::map<std::string, std::string>& recorded,
                                       const std::string& newName) {
    if (const auto chosen = recorded.find(newName); chosen != recorded.end())
        return chosen->second;
    vlm::Bstr stored;
    if (!oldName.empty() &&
        SUCCEEDED(vlm::variables::GetStored(descriptor, vlm::variables::GroupKey(oldName.c_str()).c_str(),
                                            stored.ReleaseAndGetAddressOf())) &&
        stored.Get())
        return vlm::WideToAnsi(stored.View());
    return std::nullopt;
}

} // namespace excel_iterator_configure

HRESULT CKVBExcelIterator::Configure(IUnknown* context, LONG* flags) {
    return vlm::InterfaceCall({u"Iterator", IKVBIterator::iid}, [&] {
        IKVBComponent* descriptor = Descriptor();
        if (!descriptor || KVBCheckQueueProcessing()) {
            if (flags)
                *flags = 0;
            return S_OK;
        }
        CKVBPropertySheet sheet("Excel Iterator", flags ? *flags : 0, descriptor, context);
        sheet.SetResizable(TRUE);
        CKVBExcelIteratorConfig general;
        general.PageFlags() |= vlm::ui::PSP_HASHELP;
        descriptor->get_Flags(&general.flags);
        general.path = KVBDescriptorText(descriptor, &IKVBComponent::get_String);
        const std::string oldVariables = KVBExcelCustomText(descriptor, "Variables");
        general.variables = oldVariables;
        general.equal = KVBExcelCustomText(descriptor, "Equal");
        general.sheet = KVBExcelCustomLong(descriptor, "Sheet");
        general.conditionColumn = KVBExcelCustomLong(descriptor, "SheetAction");
        general.range = KVBExcelCustomText(descriptor, "SheetRange");
        const std::string oldNumber = KVBAnsiText(number_.Get());
        general.number = oldNumber;
        CKVBCachingPage caching;
        caching.PageFlags() |= vlm::ui::PSP_HASHELP;
        sheet.AddPage(&general);
        sheet.AddPage(&caching);
        const bool applied = sheet.DoModal() == IDOK;
        if (applied) {
            descriptor->put_Flags(general.flags);
            descriptor->put_String(vlm::Bstr(vlm::AnsiToWide(general.path)).Get());
            const std::map<std::string, std::string> groups = general.RecordedGroups();
            KVBSyncVariableGroups(descriptor, oldVariables, general.variables, groups);
            KVBExcelPutCustomText(descriptor, "Variables", general.variables);
            KVBExcelPutCustomText(descriptor, "Equal", general.equal);
            KVBExcelPutCustomLong(descriptor, "Sheet", general.sheet);
            KVBExcelPutCustomLong(descriptor, "SheetAction", general.conditionColumn);
            KVBExcelPutCustomText(descriptor, "SheetRange", general.range);
            const std::optional<std::string> group =
                excel_iterator_configure::NumberGroup(descriptor, oldNumber, groups, general.number);
            RenameVariableGroup(oldNumber.c_str(), general.number.c_str(), group ? group->c_str() : nullptr);
            put_Number(vlm::Bstr(vlm::AnsiToWide(general.number)).Get());
            sheet.ApplyPages();
        }
        if (flags)
            *flags = applied ? 1 : 0;
        return S_OK;
    });
}
