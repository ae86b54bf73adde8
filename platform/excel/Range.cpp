/*
 * Implements the COM methods of ExcelRange, a rectangular block of cells on one sheet, seen as
 * cells, rows or columns. The work runs in lambdas given to Serve, which report errors by
 * throwing. Reads go through ReadArea, which gives one value or a two-dimensional array. Writes go
 * through WriteArea, which spreads an array, clears or fills, and then notes the change on the
 * sheet. The navigating methods make new ranges on the same sheet, whose view decides what Count
 * counts and how Item steps.
 */
#include "platform/excel/Objects.h"

#include "platform/com/ComError.h"
#include "platform/com/SafeArray.h"
#include "platform/excel/CellValues.h"
#include "platform/excel/Limits.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace vlm::excel {
namespace {

// The cell type the program answers SpecialCells with for the last used cell.
constexpr LONG kLastCellType = 11;

// Automation passes an omitted optional argument as VT_ERROR with DISP_E_PARAMNOTFOUND. get_Item
// uses this to tell its one-index form from the two-index form.
bool IsLeftOut(const VARIANT& value) {
    return value.vt == VT_EMPTY || (value.vt == VT_ERROR && value.scode == DISP_E_PARAMNOTFOUND);
}

// Bounds the memory and time of work done for each cell of an area. An area of exactly
// kMaxArrayCells passes.
void CheckArraySize(const Area& area) {
    if (area.RowCount() * area.ColumnCount() > kMaxArrayCells)
        throw ComError(E_OUTOFMEMORY, std::string_view("The range " + AreaName(area) +
                                                       " holds too many cells for one array."));
}

Variant ReadArea(WorkbookDocument& document, const SheetPart& part, const Area& area, ValueForm form) {
    const CellStore& cells = part.Cells();
    // One cell gives its bare value instead of a one-element array, so callers have to handle both
    // shapes.
    if (area.RowCount() == 1 && area.ColumnCount() == 1)
        return ReadCell(document, cells.Find(area.top, area.left), form);
    CheckArraySize(area);
    // Both dimensions start at 1, rows first. B2:C4 gives a 3 by 2 array with the value of C4 at
    // (3, 2).
    SAFEARRAYBOUND bounds[2] = {{static_cast<ULONG>(area.RowCount()), 1},
                                {static_cast<ULONG>(area.ColumnCount()), 1}};
    SAFEARRAY* array = SafeArrayCreate(VT_VARIANT, 2, bounds);
    if (!array)
        throw std::bad_alloc();
    // The array goes into out before the first put, since reading or storing a cell can throw.
    Variant out;
    out.Get()->vt = VT_ARRAY | VT_VARIANT;
    out.Get()->parray = array;
    auto put = [&](uint32_t row, uint32_t column, const Variant& value) {
        LONG indices[2] = {static_cast<LONG>(row - area.top + 1), static_cast<LONG>(column - area.left + 1)};
        // SafeArrayPutElement stores a copy and only reads the value; the cast is there because
        // its parameter is not const.
        ThrowIfFailed(SafeArrayPutElement(array, indices, const_cast<VARIANT*>(value.Get())));
    };
    // Only stored cells are visited. The other elements stay VT_EMPTY, which is what
    // SafeArrayCreate's zeroed memory means for a VARIANT.
    cells.ForEachIn(area,
                    [&](const Cell& cell) { put(cell.row, cell.column, ReadCell(document, &cell, form)); });
    // In the formula form a cell that is not stored gives empty text rather than VT_EMPTY, so the
    // gaps are filled in a second pass.
    if (form == ValueForm::Formula) {
        const Variant blank{std::u16string_view()};
        for (uint32_t row = area.top; row <= area.bottom; ++row)
            for (uint32_t column = area.left; column <= area.right; ++column)
                if (!cells.Find(row, column))
                    put(row, column, blank);
    }
    return out;
}

// One element of a value array as a VARIANT.
Variant ElementOf(SAFEARRAY* array, VARTYPE type, LONG* indices) {
    Variant element;
    VARIANT* out = element.Get();
    HRESULT hr = S_OK;
    if (type == VT_VARIANT) {
        hr = SafeArrayGetElement(array, indices, out);
    } else if (type == VT_BSTR) {
        BSTR text = nullptr;
        hr = SafeArrayGetElement(array, indices, &text);
        if (SUCCEEDED(hr)) {
            // SafeArrayGetElement has allocated a new copy of the string, which the element takes
            // over.
            out->vt = VT_BSTR;
            out->bstrVal = text;
        }
    } else if (type == VT_UNKNOWN || type == VT_DISPATCH || type == VT_RECORD ||
               SafeArrayGetElemsize(array) > sizeof out->llVal) {
        // Interface pointers and records have no cell value. An element wider than the 8 bytes of
        // llVal, such as a 16-byte DECIMAL, would overrun the copy in the next branch.
        hr = DISP_E_TYPEMISMATCH;
    } else {
        void* element = nullptr;
        hr = SafeArrayPtrOfIndex(array, indices, &element);
        if (SUCCEEDED(hr)) {
            out->vt = type;
            // The members of the VARIANT's union share one address, so copying the raw bytes sets
            // the member that type selects: for VT_I2, 2 bytes that are then read as iVal.
            std::memcpy(&out->llVal, element, SafeArrayGetElemsize(array));
        }
    }
    if (FAILED(hr))
        throw ComError(DISP_E_TYPEMISMATCH, std::string_view("The array's elements cannot go into cells."));
    Variant plain;
    // Follows a VT_BYREF element to its value, so WriteCell gets the value itself.
    ThrowIfFailed(VariantCopyInd(plain.Get(), element.Get()));
    return plain;
}

// An array fills the block from its top-left cell; a single row (or a one-dimensional array) repeats on every
// row and a single column on every column, and cells beyond the array get #N/A.
void WriteArray(CellStore& cells, const Area& area, SAFEARRAY* array, bool date1904) {
    const UINT dims = SafeArrayGetDim(array);
    if (dims != 1 && dims != 2)
        throw ComError(DISP_E_TYPEMISMATCH,
                       std::string_view("Only arrays of one or two dimensions go into cells."));
    CheckArraySize(area);
    VARTYPE type = VT_EMPTY;
    ThrowIfFailed(SafeArrayGetVartype(array, &type));
    LONG low[2] = {0, 0}, high[2] = {0, 0};
    for (UINT d = 0; d < dims; ++d) {
        // SafeArray dimensions are counted from 1, while low and high are indexed from 0. The
        // bounds are the caller's own and need not start at 0 or 1.
        ThrowIfFailed(SafeArrayGetLBound(array, d + 1, &low[d]));
        ThrowIfFailed(SafeArrayGetUBound(array, d + 1, &high[d]));
    }
    // Widened to 64 bits because the difference of two LONG bounds can overflow. An empty
    // dimension has its upper bound one below the lower and gives 0.
    const int64_t arrayRows = dims == 1 ? 1 : int64_t{high[0]} - low[0] + 1;
    const int64_t arrayColumns = dims == 1 ? int64_t{high[0]} - low[0] + 1 : int64_t{high[1]} - low[1] + 1;
    VARIANT notAvailable{};
    notAvailable.vt = VT_ERROR;
    notAvailable.scode = static_cast<SCODE>(0x800A07FA);
    for (uint64_t r = 0; r < area.RowCount(); ++r) {
        for (uint64_t c = 0; c < area.ColumnCount(); ++c) {
            // A 1 by 2 array put into A1:C3 uses its single row for rows 1 to 3; columns A and B
            // take its elements, and column C, at position 2, gets #N/A. Elements beyond the area
            // are not read.
            const int64_t ar = arrayRows == 1 ? 0 : static_cast<int64_t>(r);
            const int64_t ac = arrayColumns == 1 ? 0 : static_cast<int64_t>(c);
            const uint32_t row = area.top + static_cast<uint32_t>(r);
            const uint32_t column = area.left + static_cast<uint32_t>(c);
            if (ar >= arrayRows || ac >= arrayColumns || arrayRows <= 0 || arrayColumns <= 0) {
                WriteCell(cells, row, column, notAvailable, date1904);
                continue;
            }
            LONG indices[2];
            if (dims == 1) {
                // The elements of a one-dimensional array run along the columns, so the column
                // position picks the element.
                indices[0] = static_cast<LONG>(low[0] + ac);
            } else {
                indices[0] = static_cast<LONG>(low[0] + ar);
                indices[1] = static_cast<LONG>(low[1] + ac);
            }
            const Variant element = ElementOf(array, type, indices);
            WriteCell(cells, row, column, *element, date1904);
        }
    }
}

void WriteArea(ExcelWorksheet& sheet, const Area& area, const VARIANT& value) {
    SheetPart& part = sheet.Part();
    const bool date1904 = sheet.Workbook().Document().Uses1904Dates();
    CellStore& cells = part.Cells();
    if (value.vt & VT_ARRAY) {
        if (!value.parray)
            throw ComError(DISP_E_TYPEMISMATCH, std::string_view("The array is missing."));
        WriteArray(cells, area, value.parray, date1904);
    } else if (IsEmptyingValue(value)) {
        // The cells are listed first, so that the store is not changed while ForEachIn walks it.
        // Clearing touches stored cells only, which is why this branch needs no size check even
        // for whole columns.
        std::vector<std::pair<uint32_t, uint32_t>> filled;
        cells.ForEachIn(area, [&](const Cell& cell) { filled.emplace_back(cell.row, cell.column); });
        for (const auto& [row, column] : filled)
            WriteCell(cells, row, column, value, date1904);
    } else {
        CheckArraySize(area);
        for (uint32_t row = area.top; row <= area.bottom; ++row)
            for (uint32_t column = area.left; column <= area.right; ++column)
                WriteCell(cells, row, column, value, date1904);
    }
    sheet.NoteChange();
}

// A cell offset from the area's top-left cell (1 is the first), inside the grid.
uint32_t Offset(uint32_t start, int64_t index, uint32_t limit, std::string_view what) {
    // Computed in 64 bits so that it cannot wrap. From start 3, index 1 gives 3 and index 0 gives
    // 2, before the area but still valid; index -2 gives 0 and is refused.
    const int64_t at = int64_t{start} + index - 1;
    if (at < 1 || at > limit)
        throw ComError(DISP_E_BADINDEX, std::string_view(std::string(what) + " lies outside the sheet."));
    return static_cast<uint32_t>(at);
}

// The result fits 32 bits, and returning it as 64 bits leaves Offset room for its sum.
int64_t IndexNumber(const VARIANT& value, std::string_view what) {
    Variant number(value);
    if (FAILED(number.ChangeType(VT_I4)))
        throw ComError(DISP_E_TYPEMISMATCH, std::string_view(std::string(what) + " is not a number."));
    return number->lVal;
}

} // namespace

HRESULT ExcelRange::get_Value2(VARIANT* value) {
    return Serve([&] {
        return ReadArea(sheet_->Workbook().Document(), sheet_->Part(), area_, ValueForm::Value2)
            .Detach(value);
    });
}

HRESULT ExcelRange::put_Value2(VARIANT value) {
    return Serve([&] {
        WriteArea(*sheet_, area_, value);
        return S_OK;
    });
}

HRESULT ExcelRange::get_Value(VARIANT* value) {
    return Serve([&] {
        return ReadArea(sheet_->Workbook().Document(), sheet_->Part(), area_, ValueForm::Value).Detach(value);
    });
}

// Writing makes no difference between Value and Value2; the two differ only in the form in which
// they are read.
HRESULT ExcelRange::put_Value(VARIANT value) {
    return put_Value2(value);
}

HRESULT ExcelRange::get_Formula(VARIANT* formula) {
    return Serve([&] {
        return ReadArea(sheet_->Workbook().Document(), sheet_->Part(), area_, ValueForm::Formula)
            .Detach(formula);
    });
}

HRESULT ExcelRange::get_Row(LONG* row) {
    return Serve([&] {
        // The result is not used. The call makes the property fail just as a cell read would when
        // the document cannot be had.
        sheet_->Workbook().Document();
        *row = static_cast<LONG>(area_.top);
        return S_OK;
    });
}

HRESULT ExcelRange::get_Column(LONG* column) {
    return Serve([&] {
        sheet_->Workbook().Document();
        *column = static_cast<LONG>(area_.left);
        return S_OK;
    });
}

HRESULT ExcelRange::get_Count(LONG* count) {
    return Serve([&] {
        sheet_->Workbook().Document();
        // For A1:C10 this is 10 as rows, 3 as columns and 30 otherwise.
        const uint64_t n = view_ == RangeView::Rows      ? area_.RowCount()
                           : view_ == RangeView::Columns ? area_.ColumnCount()
                                                         : area_.RowCount() * area_.ColumnCount();
        // Count is a 32-bit LONG. An area of 1048576 rows by 16384 columns has 17179869184 cells,
        // far above its maximum of 2147483647.
        if (n > static_cast<uint64_t>(std::numeric_limits<LONG>::max()))
            throw ComError(DISP_E_OVERFLOW,
                           std::string_view("The range holds more cells than Count can give."));
        *count = static_cast<LONG>(n);
        return S_OK;
    });
}

// The area stays the same and only the view changes, so Count and a single index then work by
// whole rows.
HRESULT ExcelRange::get_Rows(IDispatch** rows) {
    return Serve([&] {
        *rows = MakeRange(sheet_.Get(), area_, RangeView::Rows);
        return S_OK;
    });
}

HRESULT ExcelRange::get_Columns(IDispatch** columns) {
    return Serve([&] {
        *columns = MakeRange(sheet_.Get(), area_, RangeView::Columns);
        return S_OK;
    });
}

HRESULT ExcelRange::get_Cells(IDispatch** cells) {
    return Serve([&] {
        *cells = MakeRange(sheet_.Get(), area_, RangeView::Cells);
        return S_OK;
    });
}

HRESULT ExcelRange::get_Item(VARIANT row, VARIANT column, IDispatch** range) {
    return Serve([&] {
        sheet_->Workbook().Document();
        // With both indexes given the view does not matter: the result is one cell, counted from
        // the area's top-left cell, and it may lie outside the area.
        if (!IsLeftOut(column)) {
            const uint32_t r = Offset(area_.top, IndexNumber(row, "The row"), kMaxRows, "The row");
            const uint32_t c =
                Offset(area_.left, IndexNumber(column, "The column"), kMaxColumns, "The column");
            *range = MakeRange(sheet_.Get(), {r, c, r, c});
            return S_OK;
        }
        const int64_t n = IndexNumber(row, "The index");
        // A single index on a row view picks a row with the area's width. The result is a row view
        // again, so its Count is 1.
        if (view_ == RangeView::Rows) {
            const uint32_t r = Offset(area_.top, n, kMaxRows, "The row");
            *range = MakeRange(sheet_.Get(), {r, area_.left, r, area_.right}, RangeView::Rows);
        } else if (view_ == RangeView::Columns) {
            const uint32_t c = Offset(area_.left, n, kMaxColumns, "The column");
            *range = MakeRange(sheet_.Get(), {area_.top, c, area_.bottom, c}, RangeView::Columns);
        } else {
            // Division and remainder round towards zero for negative numbers, so an index below 1
            // would land on a wrong cell below.
            if (n < 1)
                throw ComError(DISP_E_BADINDEX, std::string_view("The cell index lies outside the sheet."));
            const auto width = static_cast<int64_t>(area_.ColumnCount());
            // Cells are counted along each row, then down. In B2:D5 the width is 3, so index 5
            // gives 4 / 3 + 1 = row 2 of the area and column offset 4 % 3 = 1, which is C3. Index
            // 13 continues below the area, at B6.
            const uint32_t r = Offset(area_.top, (n - 1) / width + 1, kMaxRows, "The cell");
            const uint32_t c = area_.left + static_cast<uint32_t>((n - 1) % width);
            *range = MakeRange(sheet_.Get(), {r, c, r, c});
        }
        return S_OK;
    });
}

HRESULT ExcelRange::SpecialCells(LONG type, VARIANT, IDispatch** range) {
    return Serve([&] {
        if (type != kLastCellType)
            throw ComError(E_INVALIDARG,
                           std::string_view("Only the last cell (type 11) is known to SpecialCells."));
        const CellStore& cells = sheet_->Part().Cells();
        // The last row and column are taken separately and for the whole sheet, not this range: 5
        // and 4 give D5, whether or not that cell is filled. The minimum of 1 gives A1 when both
        // are 0.
        const uint32_t row = std::max<uint32_t>(cells.LastRow(), 1);
        const uint32_t column = std::max<uint32_t>(cells.LastColumn(), 1);
        *range = MakeRange(sheet_.Get(), {row, column, row, column});
        return S_OK;
    });
}

HRESULT ExcelRange::get_Address(BSTR* address) {
    return Serve([&] {
        sheet_->Workbook().Document();
        *address = MakeBstr(AbsoluteAreaName(area_));
        return S_OK;
    });
}

// The new ComPtr is detached, so its reference passes to the caller, who has to release it.
HRESULT ExcelRange::get_Worksheet(IDispatch** sheet) {
    return Serve([&] {
        sheet_->Workbook().Document();
        *sheet = ComPtr<IDispatch>(sheet_.Get()).Detach();
        return S_OK;
    });
}

} // namespace vlm::excel
