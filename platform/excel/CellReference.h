// Cell names in A1 form ("B7", "$B$7") and rectangular areas ("A1:C3", "B:D", "2:5").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vlm::excel {

// A rectangle of the sheet, 1-based and inclusive; top <= bottom and left <= right.
struct Area {
    uint32_t top = 1;
    uint32_t left = 1;
    uint32_t bottom = 1;
    uint32_t right = 1;

    uint64_t RowCount() const { return uint64_t{bottom} - top + 1; }
    uint64_t ColumnCount() const { return uint64_t{right} - left + 1; }
    bool operator==(const Area&) const = default;
};

// The whole grid.
Area WholeSheet();
// The smallest area that holds both.
Area Enclose(const Area& a, const Area& b);

// A cell name inside the grid; false for anything else.
bool ParseCellName(std::string_view text, uint32_t& row, uint32_t& column);
// A cell, a pair of cells, whole columns ("B:D") or whole rows ("2:5"); false for anything else.
bool ParseArea(std::string_view text, Area& area);

std::string ColumnName(uint32_t column);
std::string CellName(uint32_t row, uint32_t column);
// "A1" for one cell, "A1:C3" otherwise.
std::string AreaName(const Area& area);
// "$A$1" or "$A$1:$C$3", as the Address property gives it.
std::string AbsoluteAreaName(const Area& area);

} // namespace vlm::excel
