#include "platform/excel/CellStore.h"

#include "platform/com/ComError.h"
#include "platform/excel/Limits.h"

#include <algorithm>

namespace vlm::excel {
namespace {

bool Before(const Cell& cell, std::pair<uint32_t, uint32_t> key) {
    return cell.row != key.first ? cell.row < key.first : cell.column < key.second;
}

void CheckRoom(std::size_t size) {
    if (size >= kMaxCellsPerSheet)
        throw ComError(E_OUTOFMEMORY, std::string_view("The sheet holds too many cells."));
}

} // namespace

void Cell::ClearContents() {
    kind = CellKind::Empty;
    number = 0;
    text.clear();
    if (extras) {
        extras->hasFormula = false;
        extras->formula.clear();
        extras->formulaAttributes.clear();
        if (extras->cellAttributes.empty())
            extras.reset();
    }
}

std::vector<Cell>::const_iterator CellStore::LowerBound(uint32_t row, uint32_t column) const {
    return std::lower_bound(cells_.begin(), cells_.end(), std::pair(row, column), Before);
}

std::vector<Cell>::iterator CellStore::LowerBound(uint32_t row, uint32_t column) {
    return std::lower_bound(cells_.begin(), cells_.end(), std::pair(row, column), Before);
}

const Cell* CellStore::Find(uint32_t row, uint32_t column) const {
    auto it = LowerBound(row, column);
    return it != cells_.end() && it->row == row && it->column == column ? &*it : nullptr;
}

Cell& CellStore::Upsert(uint32_t row, uint32_t column) {
    // Appending after the last cell, as rows added one after another do, needs no search.
    const bool pastLast = cells_.empty() || Before(cells_.back(), {row, column});
    auto it = pastLast ? cells_.end() : LowerBound(row, column);
    if (it != cells_.end() && it->row == row && it->column == column)
        return *it;
    CheckRoom(cells_.size());
    Cell cell;
    cell.row = row;
    cell.column = column;
    const auto inserted = cells_.insert(it, std::move(cell));
    try {
        ++cellsPerColumn_[column];
    } catch (...) {
        cells_.erase(inserted);
        throw;
    }
    return *inserted;
}

Cell& CellStore::Add(uint32_t row, uint32_t column) {
    CheckRoom(cells_.size());
    Cell& cell = cells_.emplace_back();
    cell.row = row;
    cell.column = column;
    return cell;
}

void CellStore::FinishAdding() {
    auto order = [](const Cell& a, const Cell& b) {
        return a.row != b.row ? a.row < b.row : a.column < b.column;
    };
    // Files list their cells in order as a rule: checking that costs a comparison a cell, a sort moves them
    // all.
    if (!std::is_sorted(cells_.begin(), cells_.end(), order))
        std::stable_sort(cells_.begin(), cells_.end(), order);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < cells_.size(); ++i) {
        const bool replacedLater = i + 1 < cells_.size() && cells_[i + 1].row == cells_[i].row &&
                                   cells_[i + 1].column == cells_[i].column;
        if (!replacedLater) {
            if (kept != i)
                cells_[kept] = std::move(cells_[i]);
            ++kept;
        }
    }
    cells_.erase(cells_.begin() + static_cast<std::ptrdiff_t>(kept), cells_.end());
    cellsPerColumn_.clear();
    for (const Cell& cell : cells_)
        ++cellsPerColumn_[cell.column];
}

void CellStore::DropIfBare(uint32_t row, uint32_t column) {
    auto it = LowerBound(row, column);
    if (it == cells_.end() || it->row != row || it->column != column)
        return;
    if (it->kind != CellKind::Empty || it->style != 0 || it->extras)
        return;
    cells_.erase(it);
    if (auto counted = cellsPerColumn_.find(column);
        counted != cellsPerColumn_.end() && --counted->second == 0)
        cellsPerColumn_.erase(counted);
}

Area CellStore::UsedArea() const {
    if (cells_.empty())
        return {};
    return {cells_.front().row, cellsPerColumn_.begin()->first, LastRow(), LastColumn()};
}

} // namespace vlm::excel
