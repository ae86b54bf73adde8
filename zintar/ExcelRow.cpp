/*
 * Asks for a row's cells one by one from the left, each taking two automation calls, the cell and
 * then its value, so five empty columns cost ten calls.
 */
#include "zintar/ExcelRow.h"

#include "zintar/ExcelAutomation.h"

#include "platform/com/ComError.h"

bool KVBExcelIsRowEmpty(const CKVBExcelDriver& range, int32_t row, int32_t columnCount) {
    for (int32_t column = 1; column <= columnCount; ++column) {
        const vlm::Variant cell = KVBExcelItem(range, KVBExcelIndex(row), KVBExcelIndex(column));
        if (cell.Type() != VT_DISPATCH || !cell->pdispVal)
            throw vlm::ComError(DISP_E_TYPEMISMATCH);
        const CKVBExcelDriver cellRange{ComPtr<IDispatch>(cell->pdispVal)};
        if (KVBExcelValue(cellRange).Type() != VT_EMPTY)
            return false;
    }
    return true;
}
