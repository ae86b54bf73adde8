/*
 * Runs the settings page of the Excel iterator and carries its values between the descriptor and
 * the page. The first callback loads the sheet range and the variable's name, and keeps that name
 * as oldNumber; the second writes the range back, then uses oldNumber to move the variable's group
 * to the new name before the name itself is stored.
 */
#include "framework/layers/DescriptorText.h"
#include "framework/text/BstrText.h"
#include "framework/text/TextFunctions.h"
#include "platform/win32/CodePage.h"
#include "zintar/ExcelIterator.h"
#include "zintar/ExcelIteratorConfig.h"
#include "zintar/ExcelSheetAccess.h"
#include "zintar/ExcelSheetConfigure.h"

namespace excel_iterator_configure {

// The group the iteration variable takes under its new name: the one chosen on the page, else the
// one it had under its old name, so that renaming it keeps its group.
std::optional<std::string> NumberGroup(IKVBComponent* descriptor, const std::string& oldName,
                                       const std::map<std::string, std::string>& recorded,
                                       const std::string& newName) {
    // An empty recorded group still counts as a choice: it is returned as text, not as no group.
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
        CKVBExcelIteratorConfig general;
        std::string oldNumber;
        KVBExcelRunSheet(
            "Excel Iterator", descriptor, context, flags, general,
            [&] {
                general.range = KVBExcelCustomText(descriptor, "SheetRange");
                oldNumber = KVBAnsiText(number_.Get());
                general.number = oldNumber;
            },
            [&] {
                KVBExcelPutCustomText(descriptor, "SheetRange", general.range);
                // Looked up before the rename, while the old name's key is still in place. With
                // Row renamed to Line and nothing recorded for Line, the group stored for Row is
                // passed on; with neither, the rename gets a null group.
                const std::optional<std::string> group = excel_iterator_configure::NumberGroup(
                    descriptor, oldNumber, general.RecordedGroups(), general.number);
                RenameVariableGroup(oldNumber.c_str(), general.number.c_str(),
                                    group ? group->c_str() : nullptr);
                put_Number(KVBBstrText(general.number).Get());
            });
        return S_OK;
    });
}
