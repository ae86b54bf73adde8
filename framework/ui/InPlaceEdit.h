// The in-place editors of the grids: CInPlaceEdit (a plain edit, for the kit's own cells) and
// CInPlaceVariableEdit (a CKVBEdit with the variables context menu, for the variable cells), both
// from CInPlaceEditImpl.
//
// An editor is a line edit over the cell in the grid's client area with the cell's text alignment.
// A file cell (bit 0x1000) gets a " ... " button at its right end, as wide as nine tenths of its
// height; a variable cell (bit 0x4000) an 18 by 18 button with the variables icon at its
// bottom-right corner (a cell with both bits gets the variable button); the editor is narrowed by
// the button (control id 7501, which takes no focus). The first character decides the start: a
// click (VK_LBUTTON) or Enter puts the caret at the end, Backspace too and is then replayed; Tab
// selects all; a typed character (the grid passes navigation keys on to no editor, so every value
// from VK_SPACE up is a character, "$" and "(" included) selects all and is replayed.
//
// Tab and Enter end editing; Escape first restores the text the cell had. Page Up, Page Down and
// the arrows end it too, unless editing began with a click (then only with Ctrl held). Alt with a
// key does nothing. Typing widens the editor to fit its text and two blanks, up to the right edge
// of the grid's client area. Losing the focus ends editing, except to a popup menu or another
// window (a dialog the button opened). Ending gives the focus back to the grid, reports
// GVN_ENDLABELEDIT with the row, column, text and ending key (0 for none) to the grid, and closes
// the editor, which deletes itself with its window.
#pragma once

#include "framework/ui/Edit.h"
#include "framework/ui/GridCtrl.h"
#include "platform/ui/Edit.h"

#include <memory>
#include <string>

class CFileButton;

template <class Base> class CInPlaceEditImpl : public Base, public vlm::ui::InPlaceEditor {
public:
    CInPlaceEditImpl(CKVBGridCtrl& grid, QRect rect, DWORD style, UINT id, int row, int col, std::string text,
                     UINT firstChar);
    ~CInPlaceEditImpl() override;

    void EndEdit() override;

    int GetRow() const { return row_; }
    int GetColumn() const { return col_; }
    // The key that ended the editing, 0 when none did.
    UINT GetLastKey() const { return lastKey_; }
    // 0, KVB_CELL_FILE or KVB_CELL_VARIABLE.
    UINT GetButtonKind() const { return buttonKind_; }
    // The button beside the editor, or null.
    QWidget* GetButton() const;

protected:
    bool OnEvent(QEvent* event) override;

private:
    void CreateButton(QRect& rect, UINT cellState);
    void Begin(UINT firstChar);
    void FinishWith(UINT key);
    void Widen();

    CKVBGridCtrl& grid_;
    int row_;
    int col_;
    std::string initialText_;
    UINT lastKey_ = 0;
    bool exitOnArrows_;
    bool ended_ = false;
    QRect rect_;
    UINT buttonKind_ = 0;
    std::unique_ptr<CFileButton> button_;
};

class CInPlaceEdit final : public CInPlaceEditImpl<vlm::ui::Edit> {
public:
    using CInPlaceEditImpl::CInPlaceEditImpl;
};

class CInPlaceVariableEdit final : public CInPlaceEditImpl<CKVBEdit> {
public:
    using CInPlaceEditImpl::CInPlaceEditImpl;
};

// Ends the editing of the focused in-place editor, when the focus is in one.
void KVBEndInPlaceEditing();
