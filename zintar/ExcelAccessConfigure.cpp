#include "framework/layers/DescriptorText.h"
#include "framework/text/TextFunctions.h"
#include "framework/ui/CachingPage.h"
#include "framework/ui/PropertySheet.h"
#include "platform/win32/CodePage.h"
#include "zintar/ExcelAccess.h"
#include "zintar/ExcelAccessConfig.h"
#include "zintar/ExcelSheetAccess.h"
#include "zintar/QueueProcessing.h"

HRESULT CKVBExcelAccess::Configure(IUnknown* context, LONG* flags) {
    return vlm::InterfaceCall({u"Processor", IKVBProcessor::iid}, [&] {
        IKVBComponent* descriptor = Descriptor();
        if (!descriptor || KVBCheckQueueProcessing()) {
            if (flags)
                *flags = 0;
            return S_OK;
        }
        CKVBPropertySheet sheet("Excel Access", flags ? *flags : 0, descriptor, context);
        sheet.SetResizable(TRUE);
        CKVBExcelAccessConfig general;
        general.PageFlags() |= vlm::ui::PSP_HASHELP;
        descriptor->get_Flags(&general.flags);
        general.path = KVBDescriptorText(descriptor, &IKVBComponent::get_String);
        const std::string oldVariables = KVBExcelCustomText(descriptor, "Variables");
        general.variables = oldVariables;
        general.equal = KVBExcelCustomText(descriptor, "Equal");
        general.sheet = KVBExcelCustomLong(descriptor, "Sheet");
        general.conditionColumn = KVBExcelCustomLong(descriptor, "SheetAction");
        general.range = KVBAnsiText(customString_.Get());
        CKVBCachingPage caching;
        caching.PageFlags() |= vlm::ui::PSP_HASHELP;
        sheet.AddPage(&general);
        sheet.AddPage(&caching);
        const bool applied = sheet.DoModal() == IDOK;
        if (applied) {
            descriptor->put_Flags(general.flags);
            descriptor->put_String(vlm::Bstr(vlm::AnsiToWide(general.path)).Get());
            KVBSyncVariableGroups(descriptor, oldVariables, general.variables, general.RecordedGroups());
            KVBExcelPutCustomText(descriptor, "Variables", general.variables);
            KVBExcelPutCustomText(descriptor, "Equal", general.equal);
            KVBExcelPutCustomLong(descriptor, "Sheet", general.sheet);
            KVBExcelPutCustomLong(descriptor, "SheetAction", general.conditionColumn);
            put_CustomString(vlm::Bstr(vlm::AnsiToWide(general.range)).Get());
            sheet.ApplyPages();
        }
        if (flags)
            *flags = applied ? 1 : 0;
        return S_OK;
    });
}
