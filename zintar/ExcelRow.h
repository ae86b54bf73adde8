// Whether a row of a range holds nothing.
#pragma once

#include "zintar/ExcelDriver.h"

// True when columnCount is below 1, or when every cell of the row in columns 1 to columnCount has an
// empty value (VT_EMPTY); false at the first cell holding anything else, an empty text too. Stops
// reading at that cell. Automation failures throw vlm::ComError.
bool KVBExcelIsRowEmpty(const CKVBExcelDriver& range, int32_t row, int32_t columnCount);
