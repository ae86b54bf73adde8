// CKVBGridCtrl: the grid of the configuration pages over the grid kit. It is editable, in list
// mode, without selection and without horizontal scroll bar: its columns share the client width.
//
// Append mode (on from the start): editing the last row into a non-empty text adds an empty row
// below it, whose cells take the edited row's kinds (the cell bits 0x1000 and 0x4000 and the cell
// class). Plain cells edit with CInPlaceEdit (InPlaceEdit.h), which stands in for the kit's own
// editor.
//
// The cell bits the system adds to the kit's:
//   0x1000 a file cell: its editor has a " ... " button that chooses a file;
//   0x2000 a disabled cell (every cell while the grid is disabled);
//   0x4000 a variable cell: its editor has a button that opens the variable-group menu.
#pragma once

#include "platform/ui/GridCtrl.h"

inline constexpr UINT KVB_CELL_FILE = 0x1000;
inline constexpr UINT KVB_CELL_DISABLED = 0x2000;
inline constexpr UINT KVB_CELL_VARIABLE = 0x4000;

class CKVBGridCtrl : public vlm::ui::GridCtrl {
public:
    CKVBGridCtrl();

    void SetAppendMode(BOOL append) { appendMode_ = append != FALSE; }
    BOOL IsAppendMode() const { return appendMode_; }
    BOOL IsGridEnabled() const { return enabled_; }
    BOOL IsNarrowingPending() const { return narrowPending_; }

    // Sets (enable FALSE) or clears bit 0x2000 on every cell, headers included, and enables or
    // disables the window; the previous state. An unchanged state changes nothing.
    BOOL EnableGrid(BOOL enable);
    // Narrows the last column by the vertical scroll bar's width once, while that is pending and
    // the grid has the vertical scroll bar style, and hides a shown horizontal scroll bar.
    void AdjustScrollBars();
    // Gives every cell of row to the state bits 0x1000 and 0x4000 and the cell class of the cell of
    // row from in its column.
    void CopyCellKinds(int to, int from);

    BOOL SetRowCount(int rows) override;
    int InsertRow(const char* heading, int row = -1) override;
    BOOL CreateInPlaceEdit(vlm::ui::GridCellBase& cell, int row, int col, QRect rect, DWORD style, UINT id,
                           UINT firstChar) override;
    void OnEndEditCell(int row, int col, const std::string& text) override;
    // Every column gets the client width divided by the column count (none without columns).
    void OnSize(UINT type, int cx, int cy) override;

private:
    bool appendMode_ = true;
    bool enabled_ = true;
    bool narrowPending_ = true;
};
