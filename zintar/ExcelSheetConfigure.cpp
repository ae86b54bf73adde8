/*
 * Moves the settings both Excel components share between a descriptor and the general page, and
 * runs the property sheet around that exchange. The page is the working copy: it is filled before
 * the sheet opens, and its values go back to the descriptor only through the callback given to the
 * sheet runner. The caller's loadOwn and storeOwn each run after their shared counterpart.
 */
#include "zintar/ExcelSheetConfigure.h"

#include "framework/layers/DescriptorText.h"
#include "framework/text/BstrText.h"
#include "framework/ui/CachingPage.h"
#include "framework/ui/PropertySheet.h"
#include "platform/com/Bstr.h"
#include "platform/win32/CodePage.h"
#include "zintar/ExcelSheetAccess.h"
#include "zintar/QueueProcessing.h"

namespace excel_sheet_configure {

void LoadSharedSettings(IKVBComponent* descriptor, CKVBExcelWorkbookPage& page) {
    descriptor->get_Flags(&page.flags);
    page.path = KVBDescriptorText(descriptor, &IKVBComponent::get_String);
    // Reading a missing custom property creates it, so merely opening the sheet can add these four
    // to the descriptor, even when the user cancels.
    page.variables = KVBExcelCustomText(descriptor, "Variables");
    page.equal = KVBExcelCustomText(descriptor, "Equal");
    page.sheet = KVBExcelCustomLong(descriptor, "Sheet");
    // The condition column is kept under the name "SheetAction"; the store below must use the same
    // name.
    page.conditionColumn = KVBExcelCustomLong(descriptor, "SheetAction");
}

void StoreSharedSettings(IKVBComponent* descriptor, const CKVBExcelWorkbookPage& page,
                         const std::string& oldVariables) {
    descriptor->put_Flags(page.flags);
    descriptor->put_String(KVBBstrText(page.path).Get());
    KVBSyncVariableGroups(descriptor, oldVariables, page.variables, page.RecordedGroups());
    KVBExcelPutCustomText(descriptor, "Variables", page.variables);
    KVBExcelPutCustomText(descriptor, "Equal", page.equal);
    KVBExcelPutCustomLong(descriptor, "Sheet", page.sheet);
    KVBExcelPutCustomLong(descriptor, "SheetAction", page.conditionColumn);
}

} // namespace excel_sheet_configure

void KVBExcelRunSheet(const char* caption, IKVBComponent* descriptor, IUnknown* context, LONG* flags,
                      CKVBExcelWorkbookPage& general, const std::function<void()>& loadOwn,
                      const std::function<void()>& storeOwn) {
    // Must precede the loading below, which uses descriptor unchecked; flags may be null.
    if (!descriptor || KVBCheckQueueProcessing()) {
        if (flags)
            *flags = 0;
        return;
    }
    CKVBPropertySheet sheet(caption, flags ? *flags : 0, descriptor, context);
    sheet.SetResizable(TRUE);
    general.PageFlags() |= vlm::ui::PSP_HASHELP;
    excel_sheet_configure::LoadSharedSettings(descriptor, general);
    // Copied before the page can be edited: general.variables later holds the new text, and the
    // group update needs both to find the names dropped.
    const std::string oldVariables = general.variables;
    loadOwn();
    CKVBCachingPage caching;
    caching.PageFlags() |= vlm::ui::PSP_HASHELP;
    sheet.AddPage(&general);
    sheet.AddPage(&caching);
    // The callback captures locals by reference, so it is valid only until this function returns.
    KVBRunConfigurationSheet(sheet, flags, [&] {
        excel_sheet_configure::StoreSharedSettings(descriptor, general, oldVariables);
        storeOwn();
    });
}
