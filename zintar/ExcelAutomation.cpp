/*
 * Drives the spreadsheet application through late-bound Automation calls, each a thin wrapper that
 * picks a member, a call kind and arguments for CKVBExcelDriver. KVBExcelAttach comes first and
 * supplies the application object; workbooks, sheets and ranges are then reached from one another.
 * Most wrappers share process-wide cells holding member numbers, while a few use fixed numbers.
 */
#include "zintar/ExcelAutomation.h"

#include "platform/com/ClassRegistry.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/MessageBox.h"

#include <atomic>

namespace {

// These go straight to Invoke, so they rely on the application keeping the same numbers.
constexpr DISPID kValue2Id = 0x56C;
constexpr DISPID kCountId = 0x76;
constexpr DISPID kItemId = 0xAA;
constexpr DISPID kNameId = 0x6E;
constexpr UINT kSetForeground = 0x00010000; // MB_SETFOREGROUND

// A member found by name: its DISPID cell is shared by every call of its wrapper in the process.
struct NamedMember {
    const char16_t* name;
    // DISPID_UNKNOWN marks a name not yet resolved.
    std::atomic<DISPID> id{DISPID_UNKNOWN};

    // Two threads may both find the cell empty and both look the name up; they store the same
    // number, so no lock is needed. Relaxed order is enough because no other data is published
    // with it. If IdOf throws, the cell stays empty and the next call tries again.
    DISPID Resolve(const CKVBExcelDriver& object) {
        DISPID known = id.load(std::memory_order_relaxed);
        if (known == DISPID_UNKNOWN) {
            known = object.IdOf(name);
            id.store(known, std::memory_order_relaxed);
        }
        return known;
    }
};

// One cell serves every object its wrapper is given, so the name must have the same DISPID on all
// of them. The cells cannot be const, because Resolve writes to them.
NamedMember workbooksMember{u"Workbooks"};
NamedMember quitMember{u"Quit"};
NamedMember cellsMember{u"Cells"};
NamedMember rangeMember{u"Range"};
NamedMember closeMember{u"Close"};
NamedMember saveMember{u"Save"};
NamedMember savedMember{u"Saved"};
NamedMember sheetsMember{u"Sheets"};
NamedMember openMember{u"Open"};
NamedMember addMember{u"Add"};
NamedMember columnsMember{u"Columns"};
NamedMember countMember{u"Count"};
NamedMember itemMember{u"Item"};
NamedMember rowMember{u"Row"};
NamedMember columnMember{u"Column"};
NamedMember rowsMember{u"Rows"};
NamedMember specialCellsMember{u"SpecialCells"};
NamedMember valueMember{u"Value"};
NamedMember fullNameMember{u"FullName"};
NamedMember saveAsMember{u"SaveAs"};

} // namespace

// Does nothing when the driver already holds an object, so it can be called before each use.
// Failure is not thrown, so the caller has to test Empty() afterwards. COM must be initialized on
// the calling thread.
void KVBExcelAttach(CKVBExcelDriver& application) {
    if (!application.Empty())
        return;
    CLSID clsid{};
    ComPtr<IDispatch> object;
    // The tests run left to right, so nothing is created from a class id that was not found.
    if (FAILED(CLSIDFromProgID(u"Excel.Application", &clsid)) ||
        FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_PPV_ARGS(object.ReleaseAndGetAddressOf()))) ||
        !object) {
        MessageBoxA(nullptr, "Excel Application CreateDispatch failed.", nullptr, kSetForeground);
        return;
    }
    // Moves the reference into the driver, with no extra AddRef to balance.
    application = CKVBExcelDriver(std::move(object));
}

CKVBExcelDriver KVBExcelWorkbooks(const CKVBExcelDriver& application) {
    return application.InvokeObject(workbooksMember.Resolve(application), DISPATCH_PROPERTYGET);
}

// Excel's process can stay alive after Quit while references to its objects are still held.
void KVBExcelQuit(const CKVBExcelDriver& application) {
    application.Invoke(quitMember.Resolve(application), DISPATCH_METHOD);
}

// Covers the whole sheet, so row 1, column 1 of the result is cell A1.
CKVBExcelDriver KVBExcelCells(const CKVBExcelDriver& sheet) {
    return sheet.InvokeObject(cellsMember.Resolve(sheet), DISPATCH_PROPERTYGET);
}

CKVBExcelDriver KVBExcelRange(const CKVBExcelDriver& sheet, const vlm::Variant& first,
                              const vlm::Variant& last) {
    return sheet.InvokeObject(rangeMember.Resolve(sheet), DISPATCH_PROPERTYGET, {first, last});
}

// Arguments go by position, so a caller with nothing to give for one still has to pass a missing
// value to hold its place.
void KVBExcelClose(const CKVBExcelDriver& workbook, const vlm::Variant& saveChanges,
                   const vlm::Variant& fileName, const vlm::Variant& routeWorkbook) {
    workbook.Invoke(closeMember.Resolve(workbook), DISPATCH_METHOD, {saveChanges, fileName, routeWorkbook});
}

void KVBExcelSave(const CKVBExcelDriver& workbook) {
    workbook.Invoke(saveMember.Resolve(workbook), DISPATCH_METHOD);
}

// With true, Excel regards the workbook as unchanged and closes it without asking; nothing is
// written to disk.
void KVBExcelPutSaved(const CKVBExcelDriver& workbook, bool saved) {
    workbook.Invoke(savedMember.Resolve(workbook), DISPATCH_PROPERTYPUT, {vlm::Variant(saved)});
}

// Includes chart sheets as well as worksheets, so an index here can differ from one counted over
// worksheets alone.
CKVBExcelDriver KVBExcelSheets(const CKVBExcelDriver& workbook) {
    return workbook.InvokeObject(sheetsMember.Resolve(workbook), DISPATCH_PROPERTYGET);
}

CKVBExcelDriver KVBExcelOpen(const CKVBExcelDriver& workbooks, const std::string& path) {
    // An empty Variant would count as a supplied value, so the optional arguments need the missing
    // marker.
    const vlm::Variant m = KVBExcelMissing();
    return workbooks.InvokeObject(openMember.Resolve(workbooks), DISPATCH_METHOD,
                                  {vlm::Variant(vlm::AnsiToWide(path)), m, m, m, m, m, m, m, m, m, m, m, m});
}

CKVBExcelDriver KVBExcelAdd(const CKVBExcelDriver& workbooks) {
    return workbooks.InvokeObject(addMember.Resolve(workbooks), DISPATCH_METHOD, {KVBExcelMissing()});
}

// The result is again a range, and KVBExcelCount on it gives the number of columns.
CKVBExcelDriver KVBExcelColumns(const CKVBExcelDriver& range) {
    return range.InvokeObject(columnsMember.Resolve(range), DISPATCH_PROPERTYGET);
}

int32_t KVBExcelCount(const CKVBExcelDriver& collection) {
    return collection.InvokeLong(countMember.Resolve(collection), DISPATCH_PROPERTYGET);
}

// Row and column count from 1 at the range's top left cell: on a range starting at B2, (2, 3) is
// D3.
vlm::Variant KVBExcelItem(const CKVBExcelDriver& range, const vlm::Variant& row, const vlm::Variant& column) {
    return range.Invoke(itemMember.Resolve(range), DISPATCH_PROPERTYGET, {row, column});
}

// The sheet row number of the range's first row, not a count of rows.
int32_t KVBExcelRow(const CKVBExcelDriver& range) {
    return range.InvokeLong(rowMember.Resolve(range), DISPATCH_PROPERTYGET);
}

int32_t KVBExcelColumn(const CKVBExcelDriver& range) {
    return range.InvokeLong(columnMember.Resolve(range), DISPATCH_PROPERTYGET);
}

CKVBExcelDriver KVBExcelRows(const CKVBExcelDriver& range) {
    return range.InvokeObject(rowsMember.Resolve(range), DISPATCH_PROPERTYGET);
}

// Excel raises an error when no cell matches, so an empty result arrives as a thrown
// vlm::ComError.
CKVBExcelDriver KVBExcelSpecialCells(const CKVBExcelDriver& range, int32_t type, const vlm::Variant& value) {
    return range.InvokeObject(specialCellsMember.Resolve(range), DISPATCH_METHOD,
                              {vlm::Variant(type), value});
}

vlm::Variant KVBExcelValue(const CKVBExcelDriver& range) {
    return range.Invoke(valueMember.Resolve(range), DISPATCH_PROPERTYGET);
}

// Unlike Value, Value2 gives date and currency cells as plain doubles. A range of several cells
// yields a two-dimensional array.
vlm::Variant KVBExcelGetValue2(const CKVBExcelDriver& range) {
    return range.Invoke(kValue2Id, DISPATCH_PROPERTYGET);
}

// A single value given to a range of several cells fills all of them.
void KVBExcelPutValue2(const CKVBExcelDriver& range, const vlm::Variant& value) {
    range.Invoke(kValue2Id, DISPATCH_PROPERTYPUT, {value});
}

int32_t KVBExcelCountById(const CKVBExcelDriver& collection) {
    return collection.InvokeLong(kCountId, DISPATCH_PROPERTYGET);
}

// Excel's collections count from 1, so a zero-based index needs one added before the call.
CKVBExcelDriver KVBExcelItemById(const CKVBExcelDriver& collection, const vlm::Variant& index) {
    return collection.InvokeObject(kItemId, DISPATCH_PROPERTYGET, {index});
}

std::string KVBExcelName(const CKVBExcelDriver& object) {
    return object.InvokeText(kNameId, DISPATCH_PROPERTYGET);
}

void KVBExcelSaveAs(const CKVBExcelDriver& workbook, const std::string& path) {
    // The view points into a temporary string that lives until the whole statement ends, so it
    // stays valid during the call.
    workbook.Invoke(saveAsMember.Resolve(workbook), DISPATCH_METHOD,
                    {vlm::Variant(std::u16string_view(vlm::AnsiToWide(path)))});
}

// A workbook that has never been saved answers with its bare name, without a folder.
std::string KVBExcelFullName(const CKVBExcelDriver& workbook) {
    return workbook.InvokeText(fullNameMember.Resolve(workbook), DISPATCH_PROPERTYGET);
}
