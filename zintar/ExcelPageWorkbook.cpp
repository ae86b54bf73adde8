/*
 * Lets a configuration page list a workbook's sheets and read the headings of one, through a cache
 * item that supplies the application. Connect comes first, since Open and ReadHeadings do nothing
 * without an application; Open then sets workbook_, which ReadHeadings uses. ownsWorkbook_ records
 * whether closing that workbook is the page's job, and CloseOwnWorkbook acts on it both when
 * another is opened and on Disconnect. Automation errors in Open and ReadHeadings end in a message
 * box, while Disconnect swallows those of its close.
 */
#include "zintar/ExcelPageWorkbook.h"

#include "framework/registration/ModuleRegistrator.h"
#include "framework/ui/WaitCursor.h"
#include "platform/com/SafeArray.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/MessageBox.h"
#include "zintar/ExcelAutomation.h"
#include "zintar/ExcelSheetAccess.h"

namespace excel_page_workbook {

constexpr UINT kSetForeground = 0x00010000; // MB_SETFOREGROUND

// The heading row read: columns A to Z of row 1.
constexpr const char16_t* kFirstHeading = u"A1";
constexpr const char16_t* kLastHeading = u"Z1";

// The text of element (1, column) of a heading block; nothing when it holds no text.
std::optional<std::string> HeadingAt(SAFEARRAY* block, LONG column) {
    LONG indices[2] = {1, column};
    vlm::Variant element;
    // A number, a date or an empty cell is not VT_BSTR, so it ends the caller's heading list.
    if (FAILED(SafeArrayGetElement(block, indices, element.Get())) || element.Type() != VT_BSTR ||
        !element.Get()->bstrVal)
        return std::nullopt;
    return vlm::WideToAnsi(std::u16string_view(element.Get()->bstrVal));
}

} // namespace excel_page_workbook

void CKVBExcelPageWorkbook::Connect() {
    if (item_)
        return;
    if (FAILED(KVBCreateInstance(CLSID_KVBExcelCacheItem, IKVBExcelCacheItem::iid,
                                 reinterpret_cast<void**>(item_.ReleaseAndGetAddressOf()))) ||
        !item_)
        return;
    // No book: this only starts the worker's application.
    item_->Open(nullptr, 0);
    ComPtr<IDispatch> application;
    item_->get_Application(application.ReleaseAndGetAddressOf());
    // Empty when no application came back, which is what Connected tests; item_ stays set until
    // Disconnect.
    application_ = CKVBExcelDriver(std::move(application));
}

void CKVBExcelPageWorkbook::Open(const std::string& path, std::vector<std::string>& names) {
    if (!Connected() || path.empty())
        return;
    const CKVBWaitCursor wait;
    try {
        const CKVBExcelDriver workbooks = KVBExcelWorkbooks(application_);
        // Closed before the count is taken: with two workbooks open, one of them the page's,
        // before is 1 and the new one makes 2, so it is owned. Counting first would compare 2 with
        // 2 and take the new one for a component's.
        CloseOwnWorkbook();
        const int32_t before = KVBExcelCount(workbooks);
        workbook_ = KVBExcelOpen(workbooks, path);
        ownsWorkbook_ = KVBExcelCount(workbooks) > before;
        const CKVBExcelDriver sheets = KVBExcelSheets(workbook_);
        const int32_t count = KVBExcelCountById(sheets);
        for (int32_t i = 1; i <= count; ++i)
            names.push_back(KVBExcelName(KVBExcelItemById(sheets, KVBExcelIndex(i))));
    } catch (const std::exception& error) {
        ShowFailure(error);
    }
}

void CKVBExcelPageWorkbook::ReadHeadings(int sheet, std::vector<std::string>& headings) {
    if (!Connected() || workbook_.Empty() || sheet < 0)
        return;
    const CKVBWaitCursor wait;
    try {
        const CKVBExcelDriver worksheet =
            KVBExcelItemById(KVBExcelSheets(workbook_), KVBExcelIndex(sheet + 1));
        vlm::Variant block =
            KVBExcelValue(KVBExcelRange(worksheet, vlm::Variant(excel_page_workbook::kFirstHeading),
                                        vlm::Variant(excel_page_workbook::kLastHeading)));
        if (block.Type() != (VT_ARRAY | VT_VARIANT) || !block.Get()->parray)
            return;
        SAFEARRAY* cells = block.Get()->parray;
        LONG last = 0;
        if (SafeArrayGetDim(cells) != 2 || FAILED(SafeArrayGetUBound(cells, 2, &last)))
            return;
        for (LONG column = 1; column <= last; ++column) {
            // Headings in A, B and D give two entries: the gap at C ends the list.
            std::optional<std::string> heading = excel_page_workbook::HeadingAt(cells, column);
            if (!heading)
                break;
            headings.push_back(std::move(*heading));
        }
    } catch (const std::exception& error) {
        ShowFailure(error);
    }
}

void CKVBExcelPageWorkbook::Disconnect() {
    try {
        CloseOwnWorkbook();
    } catch (const std::exception&) {
        // Going away: a workbook that will not close goes with the application.
    }
    // The page's own references go first, so that it holds nothing of the application when the
    // item closes.
    workbook_.Release();
    application_.Release();
    if (item_) {
        item_->Close();
        item_ = nullptr;
    }
}

// Marked saved first: the page never changes it, and the application must not ask.
void CKVBExcelPageWorkbook::CloseOwnWorkbook() {
    CKVBExcelDriver workbook = std::move(workbook_);
    workbook_.Release();
    // The flag is cleared before the close is tried, so a close that throws is not tried again. A
    // workbook the page does not own is only let go of.
    if (workbook.Empty() || !std::exchange(ownsWorkbook_, false))
        return;
    KVBExcelPutSaved(workbook, true);
    KVBExcelClose(workbook, vlm::Variant(false), KVBExcelMissing(), KVBExcelMissing());
}

void CKVBExcelPageWorkbook::ShowFailure(const std::exception& error) const {
    if (const auto* com = dynamic_cast<const vlm::ComError*>(&error)) {
        const std::string text = KVBExcelFailureLine(failurePrefix_.c_str(), *com, false);
        MessageBoxA(nullptr, text.c_str(),
                    com->Description().empty() ? "COleException" : "COleDispatchException",
                    excel_page_workbook::kSetForeground);
        return;
    }
    MessageBoxA(nullptr, (failurePrefix_ + " General Exception").c_str(), "Catch-All",
                excel_page_workbook::kSetForeground);
}
