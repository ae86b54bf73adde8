/*
 * Starts editing in variable cells and supplies the factories by which their two classes are
 * created. One Edit serves both, with the virtual PlaceholderForm deciding what the editor
 * inserts.
 */
#include "framework/ui/GridVariableCell.h"

#include "framework/ui/InPlaceEdit.h"
#include "platform/ui/VirtualKeys.h"

const vlm::ui::GridCellClass CKVBGridVariableCell::runtimeClass{
    "CKVBGridVariableCell", [] { return std::unique_ptr<vlm::ui::GridCellBase>(new CKVBGridVariableCell); }};

const vlm::ui::GridCellClass CKVBGridVariableCell2::runtimeClass{
    "CKVBGridVariableCell2",
    [] { return std::unique_ptr<vlm::ui::GridCellBase>(new CKVBGridVariableCell2); }};

BOOL CKVBGridVariableCell::Edit(int row, int col, QRect rect, UINT id, UINT firstChar) {
    // A second request while editing must not open another editor; its character goes to the open
    // one instead.
    if (IsEditing()) {
        vlm::ui::ReplayCharacter(GetEditWnd(), firstChar);
        return TRUE;
    }
    // The editor needs a CKVBGridCtrl, so other grids get FALSE.
    auto* grid = dynamic_cast<CKVBGridCtrl*>(GetGrid());
    if (!grid)
        return FALSE;
    auto* editor = new CInPlaceVariableEdit(*grid, rect, vlm::ui::EditStyleOf(GetFormat()), id, row, col,
                                            GetText(), firstChar);
    editor->SetPlaceholderForm(PlaceholderForm());
    SetEditWnd(editor->GetWidget());
    return TRUE;
}
