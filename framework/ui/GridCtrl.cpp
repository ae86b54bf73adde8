/*
 * Keeps the grid's columns, scroll bars, enabled state and trailing empty row in step as it is
 * resized, edited and filled. Row-count changes and non-empty resizes end in AdjustScrollBars, and
 * finishing an edit in the last row can grow the grid through SetRowCount and CopyCellKinds. Three
 * flags carry the state between calls: append mode, enabled, and a pending one-time narrowing of
 * the last column that a resize cancels.
 */
#include "framework/ui/GridCtrl.h"

#include "framework/ui/InPlaceEdit.h"

#include <QWidget>

#include <algorithm>

namespace {
constexpr UINT kCellKindBits = KVB_CELL_FILE | KVB_CELL_VARIABLE;
}

CKVBGridCtrl::CKVBGridCtrl() {
    SetEditable(TRUE);
    SetListMode(TRUE);
    EnableSelection(FALSE);
    ShowScrollBar(vlm::ui::SB_HORZ, FALSE);
}

BOOL CKVBGridCtrl::EnableGrid(BOOL enable) {
    const bool enabled = enable != FALSE;
    if (enabled == enabled_)
        return enabled_;
    for (int row = 0; row < GetRowCount(); ++row)
        for (int col = 0; col < GetColumnCount(); ++col) {
            const UINT state = GetItemState(row, col);
            // Only the disabled bit changes, so the file and variable kinds survive.
            SetItemState(row, col, enabled ? state & ~KVB_CELL_DISABLED : state | KVB_CELL_DISABLED);
        }
    enabled_ = enabled;
    if (QWidget* window = GetWidget())
        window->setEnabled(enabled);
    Invalidate();
    return !enabled;
}

void CKVBGridCtrl::AdjustScrollBars() {
    if (narrowPending_ && HasVerticalScrollStyle() && GetColumnCount() > 0) {
        const int last = GetColumnCount() - 1;
        SetColumnWidth(last, std::max(0, GetColumnWidth(last) - GetVerticalScrollBarWidth()));
        narrowPending_ = false;
    }
    if (IsScrollBarShown(vlm::ui::SB_HORZ))
        ShowScrollBar(vlm::ui::SB_HORZ, FALSE);
}

void CKVBGridCtrl::CopyCellKinds(int to, int from) {
    for (int col = 0; col < GetColumnCount(); ++col) {
        const vlm::ui::GridCellBase* source = GetCell(from, col);
        if (!source || !GetCell(to, col))
            continue;
        SetCellType(to, col, source->GetRuntimeClass());
        SetItemState(to, col,
                     (GetItemState(to, col) & ~kCellKindBits) | (source->GetState() & kCellKindBits));
    }
}

BOOL CKVBGridCtrl::SetRowCount(int rows) {
    const BOOL result = GridCtrl::SetRowCount(rows);
    AdjustScrollBars();
    return result;
}

int CKVBGridCtrl::InsertRow(const char* heading, int row) {
    const int result = GridCtrl::InsertRow(heading, row);
    AdjustScrollBars();
    return result;
}

BOOL CKVBGridCtrl::CreateInPlaceEdit(vlm::ui::GridCellBase& cell, int row, int col, QRect rect, DWORD style,
                                     UINT id, UINT firstChar) {
    // The editor deletes itself with its widget, so the raw pointer needs no owner here.
    auto* editor = new CInPlaceEdit(*this, rect, style, id, row, col, cell.GetText(), firstChar);
    cell.SetEditWnd(editor->GetWidget());
    return TRUE;
}

void CKVBGridCtrl::OnEndEditCell(int row, int col, const std::string& text) {
    GridCtrl::OnEndEditCell(row, col, text);
    // With 4 rows, a non-empty text in row 3 adds row 4; row 3 is then no longer last, so editing
    // it again adds nothing.
    if (!appendMode_ || text.empty() || row != GetRowCount() - 1)
        return;
    SetRowCount(GetRowCount() + 1);
    CopyCellKinds(GetRowCount() - 1, row);
}

void CKVBGridCtrl::OnSize(UINT type, int cx, int cy) {
    GridCtrl::OnSize(type, cx, cy);
    if (cx == 0 || cy == 0 || GetColumnCount() == 0)
        return;
    // Integer division drops the remainder: 300 across 7 columns gives 42 each and leaves 6
    // unused.
    for (int col = 0; col < GetColumnCount(); ++col)
        SetColumnWidth(col, cx / GetColumnCount());
    // The widths now come from the client width, so a later narrowing would subtract the scroll
    // bar again.
    narrowPending_ = false;
    AdjustScrollBars();
    Invalidate();
}
