/*
 * Converts stored cells to automation values and back. Reading goes by the cell's kind and the
 * requested form, asking the document for shared strings, date styles and the date system. Writing
 * goes by the VARIANT's type and either clears a cell or creates and fills one in the store. A
 * value is checked before old contents are cleared, so a refused one leaves an existing cell as it
 * was.
 */
#include "platform/excel/CellValues.h"

#include "platform/com/ComError.h"
#include "platform/excel/Limits.h"
#include "platform/excel/Objects.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/Utf16Replacing.h"

#include <cmath>

namespace vlm::excel {
namespace {

// Serial numbers of the 1904 system are this many days behind those of the 1900 system.
constexpr double k1904Offset = 1462;

// Searched in both directions, by name when reading and by code when writing, so names and codes
// must each stay unique.
struct ErrorName {
    const char* name;
    SCODE code;
};
// The program's error values, as automation hands them out.
constexpr ErrorName kErrorNames[] = {
    {"#NULL!", static_cast<SCODE>(0x800A07D0)},  {"#DIV/0!", static_cast<SCODE>(0x800A07D7)},
    {"#VALUE!", static_cast<SCODE>(0x800A07DF)}, {"#REF!", static_cast<SCODE>(0x800A07E7)},
    {"#NAME?", static_cast<SCODE>(0x800A07ED)},  {"#NUM!", static_cast<SCODE>(0x800A07F4)},
    {"#N/A", static_cast<SCODE>(0x800A07FA)},
};

SCODE ErrorCodeOf(std::string_view name) {
    for (const ErrorName& error : kErrorNames)
        if (name == error.name)
            return error.code;
    // An unknown name reads as the third entry, #VALUE!, so reordering the table would change this
    // fallback.
    return kErrorNames[2].code;
}

const char* ErrorNameOf(SCODE code) {
    for (const ErrorName& error : kErrorNames)
        if (code == error.code)
            return error.name;
    return nullptr;
}

void StoreText(Cell& cell, BSTR text) {
    // SysStringLen gives 0 for a null BSTR and counts UTF-16 units, so a character outside the
    // basic plane uses two of the 32,767.
    if (SysStringLen(text) > kMaxCellTextUnits)
        throw ComError(E_INVALIDARG,
                       std::string_view("The text is longer than a cell can hold (32,767 characters)."));
    cell.ClearContents();
    cell.kind = CellKind::Text;
    // The part's XML holds UTF-8 only: a surrogate a script left alone cannot go in as its code unit.
    cell.text = Utf16ToUtf8Replacing(std::u16string_view(text ? text : u"", SysStringLen(text)));
}

void StoreNumber(Cell& cell, double number) {
    if (!std::isfinite(number))
        throw ComError(DISP_E_OVERFLOW, std::string_view("A cell cannot hold a number that is not finite."));
    // Must come before the assignments below, because it drops the value along with any formula.
    cell.ClearContents();
    cell.kind = CellKind::Number;
    cell.number = number;
}

} // namespace

Variant ReadCell(const WorkbookDocument& document, const Cell* cell, ValueForm form) {
    Variant out;
    if (!cell)
        return out;
    // The formula wins over the cell's stored value: kept as A1+1, it reads as =A1+1.
    if (form == ValueForm::Formula && cell->HasFormula())
        return Variant(std::u16string_view(Utf8ToUtf16Preserving("=" + cell->extras->formula)));
    switch (cell->kind) {
    case CellKind::Empty:
        if (form == ValueForm::Formula)
            out = Variant(std::u16string_view());
        break;
    case CellKind::Number:
        // Only the Value form gives dates. With 1904 dates, serial 0 becomes 1462, which VT_DATE
        // counts as 1 January 1904.
        if (form == ValueForm::Value && document.IsDateStyle(cell->style)) {
            out.Get()->vt = VT_DATE;
            out.Get()->date = cell->number + (document.Uses1904Dates() ? k1904Offset : 0);
        } else {
            out = Variant(cell->number);
        }
        break;
    case CellKind::SharedText:
        out = Variant(std::u16string_view(
            Utf8ToUtf16Preserving(document.SharedString(static_cast<std::size_t>(cell->number)))));
        break;
    case CellKind::Text:
        out = Variant(std::u16string_view(Utf8ToUtf16Preserving(cell->text)));
        break;
    case CellKind::Boolean:
        out = Variant(cell->number != 0);
        break;
    case CellKind::Error:
        out.Get()->vt = VT_ERROR;
        out.Get()->scode = ErrorCodeOf(cell->text);
        break;
    }
    // The Formula form hands out text, so numbers and Booleans are converted here; text and empty
    // results pass unchanged.
    if (form == ValueForm::Formula && out.Type() != VT_BSTR && out.Type() != VT_EMPTY)
        ThrowIfFailed(out.ChangeType(VT_BSTR));
    return out;
}

// A null BSTR has length 0 and counts as empty text; DISP_E_PARAMNOTFOUND is automation's mark for
// an omitted argument.
bool IsEmptyingValue(const VARIANT& value) {
    return value.vt == VT_EMPTY || value.vt == VT_NULL ||
           (value.vt == VT_BSTR && SysStringLen(value.bstrVal) == 0) ||
           (value.vt == VT_ERROR && value.scode == DISP_E_PARAMNOTFOUND);
}

void WriteCell(CellStore& cells, uint32_t row, uint32_t column, const VARIANT& value, bool date1904) {
    if (IsEmptyingValue(value)) {
        // Find rather than Upsert, so emptying a missing cell does not create it. The pointer must
        // not be used after DropIfBare, which may remove the cell.
        if (const Cell* existing = cells.Find(row, column)) {
            const_cast<Cell*>(existing)->ClearContents();
            cells.DropIfBare(row, column);
        }
        return;
    }
    switch (value.vt) {
    case VT_BSTR:
        StoreText(cells.Upsert(row, column), value.bstrVal);
        return;
    case VT_BOOL: {
        Cell& cell = cells.Upsert(row, column);
        cell.ClearContents();
        cell.kind = CellKind::Boolean;
        // VARIANT_TRUE is -1, while a Boolean cell holds 0 or 1.
        cell.number = value.boolVal ? 1 : 0;
        return;
    }
    case VT_DATE:
        StoreNumber(cells.Upsert(row, column), value.date - (date1904 ? k1904Offset : 0));
        return;
    case VT_ERROR: {
        // Looked up before Upsert, so an unknown code adds no cell.
        const char* name = ErrorNameOf(value.scode);
        if (!name)
            throw ComError(DISP_E_TYPEMISMATCH, std::string_view("A cell cannot hold this error value."));
        Cell& cell = cells.Upsert(row, column);
        cell.ClearContents();
        cell.kind = CellKind::Error;
        cell.text = name;
        return;
    }
    case VT_I1:
    case VT_I2:
    case VT_I4:
    case VT_I8:
    case VT_INT:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_UI8:
    case VT_UINT:
    case VT_R4:
    case VT_R8:
    case VT_CY:
    case VT_DECIMAL: {
        Variant number(value);
        // Every numeric type is kept as a double: a VT_I8 of 9007199254740993 becomes
        // 9007199254740992.
        if (FAILED(number.ChangeType(VT_R8)))
            throw ComError(DISP_E_TYPEMISMATCH, std::string_view("The number cannot be stored in a cell."));
        StoreNumber(cells.Upsert(row, column), number->dblVal);
        return;
    }
    // The switch compares vt exactly, so arrays, objects and by-reference values end here.
    default:
        throw ComError(DISP_E_TYPEMISMATCH, std::string_view("A cell cannot hold a value of this type."));
    }
}

} // namespace vlm::excel
