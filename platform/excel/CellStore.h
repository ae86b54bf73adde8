// The cells of one sheet, kept sparse: only cells that hold a value, a formula or a style exist, sorted
// by row and column, so memory follows the cells and never the sheet's extent.
#pragma once

#include "platform/excel/CellReference.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vlm::excel {

enum class CellKind : uint8_t {
    Empty,      // a styled cell without a value
    Number,     // number
    SharedText, // number is the index into the workbook's shared strings
    Text,       // text (UTF-8)
    Boolean,    // number is 0 or 1
    Error,      // text is the error's name ("#DIV/0!")
};

using XmlAttributes = std::vector<std::pair<std::string, std::string>>;

// What few cells carry: a formula (its text without "=" and the attributes of its element, as read) and
// attributes of the cell element this model does not interpret.
struct CellExtras {
    bool hasFormula = false;
    std::string formula;
    XmlAttributes formulaAttributes;
    XmlAttributes cellAttributes;
};

struct Cell {
    uint32_t row = 0;
    uint32_t column = 0;
    uint32_t style = 0;
    CellKind kind = CellKind::Empty;
    double number = 0;
    std::string text;
    std::unique_ptr<CellExtras> extras;

    bool HasFormula() const { return extras && extras->hasFormula; }
    // Drops the value and the formula; the style stays.
    void ClearContents();
};

class CellStore {
public:
    const std::vector<Cell>& Cells() const { return cells_; }

    const Cell* Find(uint32_t row, uint32_t column) const;
    // The cell, made empty when it did not exist; throws ComError beyond kMaxCellsPerSheet.
    Cell& Upsert(uint32_t row, uint32_t column);
    // Appends a cell read from a file, in any order; FinishAdding sorts and counts them once, so a file's
    // order never makes reading cost more than a sort. Nothing else is asked of the store in between.
    Cell& Add(uint32_t row, uint32_t column);
    // Sorts the added cells; of cells with the same position the one added last stays.
    void FinishAdding();
    // Removes a cell that holds neither value, formula nor style.
    void DropIfBare(uint32_t row, uint32_t column);

    // Cells inside area, in row and column order.
    template <class Visit> void ForEachIn(const Area& area, Visit&& visit) const {
        auto it = LowerBound(area.top, area.left);
        for (; it != cells_.end() && it->row <= area.bottom; ++it)
            if (it->column >= area.left && it->column <= area.right)
                visit(*it);
    }

    // The last row and the last column that hold a cell (each 0 for an empty sheet). Neither depends on
    // the number of cells, so appending row after row costs the same at every row.
    uint32_t LastRow() const { return cells_.empty() ? 0 : cells_.back().row; }
    uint32_t LastColumn() const { return cellsPerColumn_.empty() ? 0 : cellsPerColumn_.rbegin()->first; }
    // The rows and columns that hold cells, or A1 for an empty sheet.
    Area UsedArea() const;

private:
    std::vector<Cell>::const_iterator LowerBound(uint32_t row, uint32_t column) const;
    std::vector<Cell>::iterator LowerBound(uint32_t row, uint32_t column);

    std::vector<Cell> cells_;
    // How many cells each column holds, only columns holding any: the first and last column at hand.
    std::map<uint32_t, std::size_t> cellsPerColumn_;
};

} // namespace vlm::excel
