// One worksheet part: its cells, read from the part's XML, and the rest of the part (everything but the
// rows) kept as text so that a save writes it back with the current rows and an updated dimension.
#pragma once

#include "platform/excel/CellStore.h"

#include <map>
#include <string>
#include <vector>

namespace vlm::excel {

class SheetPart {
public:
    // Throws ComError when the part is not a worksheet or names a cell outside the grid.
    static SheetPart Parse(const std::string& bytes, const std::string& partName,
                           std::size_t sharedStringCount);
    // An empty worksheet, as a new workbook has.
    static SheetPart Blank();

    CellStore& Cells() { return cells_; }
    const CellStore& Cells() const { return cells_; }

    // The part's XML with the current rows.
    std::string Write() const;

private:
    CellStore cells_;
    // Attributes of row elements other than their number, for rows that had any.
    std::map<uint32_t, XmlAttributes> rowAttributes_;
    // The part without its rows (its sheetData element empty).
    std::string skeleton_;
};

} // namespace vlm::excel
