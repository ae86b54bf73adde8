/*
 * Answers calls on one worksheet: its name, its number and the ranges cut from it. The sheet is
 * identified by its workbook and a zero-based index, through which the document is reached.
 * Methods that give a range first settle an Area from their arguments and then pass it to
 * MakeRange; wrong arguments are thrown as ComError inside Serve.
 */
#include "platform/excel/Objects.h"

#include "platform/com/ComError.h"
#include "platform/excel/Limits.h"

namespace vlm::excel {
namespace {

// Other VT_ERROR codes do not count as omitted; AreaOf refuses them as a type mismatch.
bool IsOmitted(const VARIANT& value) {
    return value.vt == VT_EMPTY || (value.vt == VT_ERROR && value.scode == DISP_E_PARAMNOTFOUND);
}

// A Range argument: an address text, or a range of this sheet.
Area AreaOf(const VARIANT& value, ExcelWorksheet* sheet) {
    if (value.vt == VT_BSTR) {
        Area area;
        const std::string text = Utf8Of(value.bstrVal);
        if (!ParseArea(text, area))
            throw ComError(E_INVALIDARG, std::string_view("\"" + text + "\" is not a cell range."));
        return area;
    }
    if (value.vt == VT_DISPATCH && value.pdispVal) {
        ComPtr<IExcelRange> range;
        if (SUCCEEDED(value.pdispVal->QueryInterface(
                IExcelRange::iid, reinterpret_cast<void**>(range.ReleaseAndGetAddressOf())))) {
            // The cast holds only while ExcelRange is the one class that answers to
            // IExcelRange::iid; another class doing so would be read as the wrong type.
            auto* ours = static_cast<ExcelRange*>(range.Get());
            // Sheets are compared by workbook and index, not by object address, so a range made
            // through a second ExcelWorksheet object for the same sheet is still accepted.
            if (&ours->Sheet()->Workbook() != &sheet->Workbook() || ours->Sheet()->Index() != sheet->Index())
                throw ComError(E_INVALIDARG, std::string_view("The range belongs to another worksheet."));
            return ours->Cells();
        }
    }
    throw ComError(DISP_E_TYPEMISMATCH, std::string_view("A cell range is given as text such as \"A1:C3\"."));
}

} // namespace

// Gives a one-based row or column number, with limit itself still allowed: for a limit of 10, 10
// passes while 0 and 11 are refused.
uint32_t GridNumber(const VARIANT& value, uint32_t limit, std::string_view what) {
    Variant number(value);
    if (FAILED(number.ChangeType(VT_I4)))
        throw ComError(DISP_E_TYPEMISMATCH, std::string_view(std::string(what) + " is not a number."));
    const LONG n = number->lVal;
    if (n < 1 || static_cast<uint32_t>(n) > limit)
        throw ComError(DISP_E_BADINDEX, std::string_view(std::string(what) + " " + std::to_string(n) +
                                                         " lies outside the sheet."));
    return static_cast<uint32_t>(n);
}

// The object's reference passes to the caller, which stores the pointer in its out parameter
// without adding another. A failed creation throws, so no null range is returned.
IDispatch* MakeRange(ExcelWorksheet* sheet, const Area& area, RangeView view) {
    ExcelRange* range = nullptr;
    ThrowIfFailed(CreateObject(&range, sheet, area, view));
    return range;
}

// Both levels must be told: a save rewrites only worksheets marked in the document, so a cell
// change that skipped this call would be left out of the file.
void ExcelWorksheet::NoteChange() {
    workbook_->Document().MarkChanged(index_);
    workbook_->NoteChange();
}

HRESULT ExcelWorksheet::get_Name(BSTR* name) {
    return Serve([&] {
        *name = MakeBstr(workbook_->Document().SheetName(index_));
        return S_OK;
    });
}

HRESULT ExcelWorksheet::get_Index(LONG* index) {
    return Serve([&] {
        workbook_->Document();
        *index = static_cast<LONG>(index_ + 1);
        return S_OK;
    });
}

HRESULT ExcelWorksheet::get_Range(VARIANT cell1, VARIANT cell2, IDispatch** range) {
    return Serve([&] {
        workbook_->Document();
        // The first argument is required: an omitted one fails in AreaOf, whereas an omitted
        // second leaves this area as it is.
        Area area = AreaOf(cell1, this);
        if (!IsOmitted(cell2))
            area = Enclose(area, AreaOf(cell2, this));
        *range = MakeRange(this, area);
        return S_OK;
    });
}

HRESULT ExcelWorksheet::get_Cells(VARIANT row, VARIANT column, IDispatch** range) {
    return Serve([&] {
        workbook_->Document();
        if (IsOmitted(row) && IsOmitted(column)) {
            *range = MakeRange(this, WholeSheet());
            return S_OK;
        }
        // This must come before the conversions: COM converts an empty VARIANT to 0, which would
        // be reported as a row or column outside the sheet instead of a missing argument.
        if (IsOmitted(row) || IsOmitted(column))
            throw ComError(DISP_E_BADPARAMCOUNT, std::string_view("Cells takes a row and a column."));
        const uint32_t r = GridNumber(row, kMaxRows, "Row");
        const uint32_t c = GridNumber(column, kMaxColumns, "Column");
        *range = MakeRange(this, {r, c, r, c});
        return S_OK;
    });
}

HRESULT ExcelWorksheet::get_UsedRange(IDispatch** range) {
    return Serve([&] {
        *range = MakeRange(this, Part().Cells().UsedArea());
        return S_OK;
    });
}

// Covers the same area as Columns; the RangeView alone tells the two apart.
HRESULT ExcelWorksheet::get_Rows(IDispatch** range) {
    return Serve([&] {
        workbook_->Document();
        *range = MakeRange(this, WholeSheet(), RangeView::Rows);
        return S_OK;
    });
}

HRESULT ExcelWorksheet::get_Columns(IDispatch** range) {
    return Serve([&] {
        workbook_->Document();
        *range = MakeRange(this, WholeSheet(), RangeView::Columns);
        return S_OK;
    });
}

} // namespace vlm::excel
