// Cell contents as automation values and back.
//
// Reading: a number is VT_R8 (VT_DATE through Value when its style shows a date), text VT_BSTR, a
// boolean VT_BOOL, an error VT_ERROR with the program's error code (0x800A07D7 for #DIV/0!), an empty
// cell VT_EMPTY. Writing: text is always stored as literal text (a leading "=" makes no formula and
// number-like text stays text), and empty text empties the cell as VT_EMPTY does; a value replaces a
// formula; the cell's style stays.
#pragma once

#include "platform/com/VariantHolder.h"
#include "platform/excel/CellStore.h"
#include "platform/excel/WorkbookDocument.h"

namespace vlm::excel {

enum class ValueForm { Value2, Value, Formula };

// The value of a cell (null for a cell that does not exist).
Variant ReadCell(const WorkbookDocument& document, const Cell* cell, ValueForm form);

// Whether the value empties a cell.
bool IsEmptyingValue(const VARIANT& value);
// Stores a scalar value into the cell at (row, column); throws ComError for a value no cell can hold.
void WriteCell(CellStore& cells, uint32_t row, uint32_t column, const VARIANT& value, bool date1904);

} // namespace vlm::excel
