// CGridCellCombo: a grid cell edited with a combo box of fixed options over the cell. Style 3
// (CBS_DROPDOWNLIST) offers only the options; any other style also takes typed text. Choosing an
// option, Enter, Tab or losing the focus ends editing and stores the text; Escape keeps the old one.
#pragma once

#include "platform/ui/GridCell.h"

#include <string>
#include <vector>

namespace vlm::ui {

inline constexpr DWORD CBS_DROPDOWN = 0x2;
inline constexpr DWORD CBS_DROPDOWNLIST = 0x3;

class CGridCellCombo : public GridCellBase {
public:
    static const GridCellClass runtimeClass;
    const GridCellClass& GetRuntimeClass() const override { return runtimeClass; }
    BOOL Edit(int row, int col, QRect rect, UINT id, UINT firstChar) override;

    void SetOptions(std::vector<std::string> options) { options_ = std::move(options); }
    const std::vector<std::string>& GetOptions() const { return options_; }
    void SetStyle(DWORD style) { style_ = style; }
    DWORD GetStyle() const { return style_; }

private:
    std::vector<std::string> options_;
    DWORD style_ = CBS_DROPDOWN;
};

} // namespace vlm::ui
