/*
 * Ties each row of a name grid to the text it had at loading, through a number kept as the row's
 * item data.
 */
#include "framework/ui/LoadedVariableNames.h"

#include "framework/ui/GridVariableCell.h"

void KVBLoadedVariableNames::Load(CKVBGridPage& grid) {
    names_.clear();
    for (int row = 1; row < grid.GetRowCount(); ++row) {
        grid.SetCellType(row, 0, CKVBGridVariableCell::runtimeClass);
        grid.SetItemState(row, 0, KVB_CELL_VARIABLE);
        std::string text = grid.GetItemText(row, 0);
        if (text.empty())
            continue;
        names_.push_back(std::move(text));
        // Read after the push: the first name gets 1, which Of turns back into names_[0].
        grid.SetItemData(row, 0, static_cast<LPARAM>(names_.size()));
    }
}

std::string KVBLoadedVariableNames::Of(CKVBGridPage& grid, int row) const {
    const LPARAM loaded = grid.GetItemData(row, 0);
    if (loaded > 0 && static_cast<std::size_t>(loaded) <= names_.size())
        return names_[static_cast<std::size_t>(loaded) - 1];
    return {};
}
