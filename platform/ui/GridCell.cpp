/*
 * Copies cells and starts or ends their editing in place. Edit leaves the making of the editor to
 * the grid, and EndEdit reaches the editor through the widget the cell holds.
 */
#include "platform/ui/GridCell.h"

#include "platform/ui/GridCtrl.h"
#include "platform/ui/VirtualKeys.h"
#include "platform/ui/Window.h"

namespace vlm::ui {

void GridCellBase::CopyFrom(const GridCellBase& other) {
    // editor_ is not copied, so the target does not take over an edit under way in other.
    text_ = other.text_;
    state_ = other.state_;
    format_ = other.format_;
    data_ = other.data_;
    window_ = other.window_;
}

void GridCellBase::EndEdit() {
    if (auto* editor = dynamic_cast<InPlaceEditor*>(Window::FromWidget(editor_)))
        editor->EndEdit();
}

const GridCellClass GridCell::runtimeClass{"GridCell",
                                           [] { return std::unique_ptr<GridCellBase>(new GridCell); }};

BOOL GridCell::Edit(int row, int col, QRect rect, UINT id, UINT firstChar) {
    // A cell already being edited keeps its editor and passes it the typed character, so no second
    // editor is made.
    if (IsEditing()) {
        ReplayCharacter(GetEditWnd(), firstChar);
        return TRUE;
    }
    return GetGrid() &&
           GetGrid()->CreateInPlaceEdit(*this, row, col, rect, EditStyleOf(GetFormat()), id, firstChar);
}

DWORD EditStyleOf(UINT format) {
    // Right is tested before centre, so a format with both bits gives ES_RIGHT.
    if (format & DT_RIGHT)
        return ES_RIGHT;
    if (format & DT_CENTER)
        return ES_CENTER;
    return ES_LEFT;
}

} // namespace vlm::ui
