// The cells of the grid control kit (GridCtrl.h): text, a state word, a text format, item data and
// an attached window per cell, and the cell class that decides how the cell is edited.
#pragma once

#include "platform/com/Types.h"
#include "platform/win32/WindowTypes.h"

#include <QPointer>
#include <QRect>
#include <QWidget>

#include <memory>
#include <string>

namespace vlm::ui {

// The kit's own cell state bits; a user of the kit may add bits from 0x100 up.
inline constexpr UINT GVIS_FOCUSED = 0x01;
inline constexpr UINT GVIS_SELECTED = 0x02;
inline constexpr UINT GVIS_DROPHILITED = 0x04;
inline constexpr UINT GVIS_READONLY = 0x08;
inline constexpr UINT GVIS_FIXED = 0x10;
inline constexpr UINT GVIS_FIXEDROW = 0x20;
inline constexpr UINT GVIS_FIXEDCOL = 0x40;
inline constexpr UINT GVIS_MODIFIED = 0x80;

// Text formats of a cell (as DrawText takes them).
inline constexpr UINT DT_LEFT = 0x0;
inline constexpr UINT DT_CENTER = 0x1;
inline constexpr UINT DT_RIGHT = 0x2;
inline constexpr UINT DT_VCENTER = 0x4;
inline constexpr UINT DT_SINGLELINE = 0x20;
inline constexpr UINT DT_NOPREFIX = 0x800;
inline constexpr UINT DT_END_ELLIPSIS = 0x8000;

// Styles of an in-place edit.
inline constexpr DWORD ES_LEFT = 0x0;
inline constexpr DWORD ES_CENTER = 0x1;
inline constexpr DWORD ES_RIGHT = 0x2;
inline constexpr DWORD ES_AUTOHSCROLL = 0x80;

// The control id the grid gives an in-place editor.
inline constexpr UINT IDC_INPLACE_CONTROL = 8;

class GridCtrl;
class GridCellBase;

// A cell class as the kit names one (the grid makes its cells from it).
struct GridCellClass {
    const char* name;
    std::unique_ptr<GridCellBase> (*create)();
};

// Ends the editing of an in-place editor; the grid reaches an editor window's object through it.
class InPlaceEditor {
public:
    virtual void EndEdit() = 0;

protected:
    ~InPlaceEditor() = default;
};

class GridCellBase {
public:
    GridCellBase() = default;
    virtual ~GridCellBase() = default;
    GridCellBase(const GridCellBase&) = delete;
    GridCellBase& operator=(const GridCellBase&) = delete;

    virtual const GridCellClass& GetRuntimeClass() const = 0;

    const std::string& GetText() const { return text_; }
    void SetText(std::string text) { text_ = std::move(text); }
    UINT GetState() const { return state_; }
    void SetState(UINT state) { state_ = state; }
    UINT GetFormat() const { return format_; }
    void SetFormat(UINT format) { format_ = format; }
    LPARAM GetData() const { return data_; }
    void SetData(LPARAM data) { data_ = data; }
    // A window the grid keeps with the cell; the cell does not own it.
    QWidget* GetWindow() const { return window_; }
    void SetWindow(QWidget* window) { window_ = window; }
    GridCtrl* GetGrid() const { return grid_; }

    // Takes over text, state, format, item data and window of other (a cell whose class changes).
    void CopyFrom(const GridCellBase& other);

    // Starts editing the cell in rect (the grid window's coordinates) with an in-place editor whose
    // control id is id; firstChar is the key that started editing (VK_LBUTTON for a click). TRUE
    // when the cell edits.
    virtual BOOL Edit(int row, int col, QRect rect, UINT id, UINT firstChar) = 0;
    // Ends the editing of the cell's editor, when it has one.
    void EndEdit();
    // The editor ended: the cell forgets it.
    void OnEndEdit() { editor_ = nullptr; }
    bool IsEditing() const { return editor_ != nullptr; }
    QWidget* GetEditWnd() const { return editor_; }
    // Remembers the window of the editor that now edits the cell.
    void SetEditWnd(QWidget* editor) { editor_ = editor; }

private:
    friend class GridCtrl;

    std::string text_;
    UINT state_ = 0;
    UINT format_ = DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS;
    LPARAM data_ = 0;
    QPointer<QWidget> window_;
    QPointer<QWidget> editor_;
    GridCtrl* grid_ = nullptr;
};

// The kit's text cell: it edits with the in-place editor that its grid makes
// (GridCtrl::CreateInPlaceEdit).
class GridCell : public GridCellBase {
public:
    static const GridCellClass runtimeClass;
    const GridCellClass& GetRuntimeClass() const override { return runtimeClass; }
    BOOL Edit(int row, int col, QRect rect, UINT id, UINT firstChar) override;
};

// The in-place edit style of a cell's text format: its horizontal alignment.
DWORD EditStyleOf(UINT format);

} // namespace vlm::ui
