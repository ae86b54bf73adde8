#include "platform/excel/CellReference.h"

#include "platform/excel/Limits.h"

#include <algorithm>

namespace vlm::excel {
namespace {

bool IsLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Reads an optional "$" and column letters at text[i]; 0 when there are none or too many.
uint32_t ReadColumn(std::string_view text, std::size_t& i) {
    if (i < text.size() && text[i] == '$')
        ++i;
    uint32_t column = 0;
    std::size_t letters = 0;
    while (i < text.size() && IsLetter(text[i])) {
        column = column * 26 + static_cast<uint32_t>((text[i] | 0x20) - 'a' + 1);
        ++i;
        if (++letters > 3)
            return 0;
    }
    return column <= kMaxColumns ? column : 0;
}

// Reads an optional "$" and row digits at text[i]; 0 when there are none or the row is outside the grid.
uint32_t ReadRow(std::string_view text, std::size_t& i) {
    if (i < text.size() && text[i] == '$')
        ++i;
    uint64_t row = 0;
    std::size_t start = i;
    while (i < text.size() && IsDigit(text[i])) {
        row = row * 10 + static_cast<uint64_t>(text[i] - '0');
        if (row > kMaxRows)
            return 0;
        ++i;
    }
    return i > start ? static_cast<uint32_t>(row) : 0;
}

// One end of an area: a cell, a column or a row. A missing part is 0.
bool ParseEnd(std::string_view text, uint32_t& row, uint32_t& column) {
    std::size_t i = 0;
    const std::size_t dollar = i < text.size() && text[i] == '$' ? 1 : 0;
    if (dollar < text.size() && IsLetter(text[dollar])) {
        column = ReadColumn(text, i);
        if (column == 0)
            return false;
        if (i == text.size()) {
            row = 0;
            return true;
        }
        row = ReadRow(text, i);
        return row != 0 && i == text.size();
    }
    column = 0;
    row = ReadRow(text, i);
    return row != 0 && i == text.size();
}

} // namespace

Area WholeSheet() {
    return {1, 1, kMaxRows, kMaxColumns};
}

Area Enclose(const Area& a, const Area& b) {
    return {std::min(a.top, b.top), std::min(a.left, b.left), std::max(a.bottom, b.bottom),
            std::max(a.right, b.right)};
}

bool ParseCellName(std::string_view text, uint32_t& row, uint32_t& column) {
    std::size_t i = 0;
    column = ReadColumn(text, i);
    if (column == 0)
        return false;
    row = ReadRow(text, i);
    return row != 0 && i == text.size();
}

bool ParseArea(std::string_view text, Area& area) {
    const std::size_t colon = text.find(':');
    uint32_t row1 = 0, column1 = 0, row2 = 0, column2 = 0;
    if (colon == std::string_view::npos) {
        if (!ParseCellName(text, row1, column1))
            return false;
        area = {row1, column1, row1, column1};
        return true;
    }
    if (!ParseEnd(text.substr(0, colon), row1, column1) || !ParseEnd(text.substr(colon + 1), row2, column2))
        return false;
    const bool cells = row1 && column1 && row2 && column2;
    const bool columns = !row1 && !row2 && column1 && column2;
    const bool rows = row1 && row2 && !column1 && !column2;
    if (!cells && !columns && !rows)
        return false;
    if (columns) {
        row1 = 1;
        row2 = kMaxRows;
    }
    if (rows) {
        column1 = 1;
        column2 = kMaxColumns;
    }
    area = {std::min(row1, row2), std::min(column1, column2), std::max(row1, row2),
            std::max(column1, column2)};
    return true;
}

std::string ColumnName(uint32_t column) {
    std::string name;
    while (column > 0) {
        const uint32_t digit = (column - 1) % 26;
        name.insert(name.begin(), static_cast<char>('A' + digit));
        column = (column - 1) / 26;
    }
    return name;
}

std::string CellName(uint32_t row, uint32_t column) {
    return ColumnName(column) + std::to_string(row);
}

std::string AreaName(const Area& area) {
    std::string name = CellName(area.top, area.left);
    if (area.bottom != area.top || area.right != area.left)
        name += ":" + CellName(area.bottom, area.right);
    return name;
}

std::string AbsoluteAreaName(const Area& area) {
    auto absolute = [](uint32_t row, uint32_t column) {
        return "$" + ColumnName(column) + "$" + std::to_string(row);
    };
    std::string name = absolute(area.top, area.left);
    if (area.bottom != area.top || area.right != area.left)
        name += ":" + absolute(area.bottom, area.right);
    return name;
}

} // namespace vlm::excel
