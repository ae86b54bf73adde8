// GridCtrl: the grid control kit over a GridWindow. Rows and columns of cells (GridCell.h), the
// first rows and columns fixed (headers that do not scroll), one focus cell, and in-place editing
// that the focus cell's class starts.
//
// The grid's data lives in the object and outlives its window; a page's template makes a
// GridWindow with a control id and the object attaches to it (SubclassDlgItem). Row and column
// counts include the fixed ones; rows scroll vertically under the fixed rows.
//
// Users of the grid: a click on a cell makes it the focus cell, a click on the focus cell, a double
// click, F2, Enter, Backspace or a typed character edits it (when the grid is editable and the
// cell is neither fixed nor read-only); the arrow and page keys move the focus cell. Each change of
// the focus cell is notified to the parent window (GridNotifyTarget, GVN_SELCHANGED). An in-place
// editor reports its end with GVN_ENDLABELEDIT (OnEndInPlaceEdit): the text goes to OnEndEditCell,
// and the key that ended the editing moves the focus cell (Tab one column on, wrapping to the next
// row; the arrows and page keys one cell their way); Enter and Escape leave it.
#pragma once

#include "platform/ui/GridCell.h"
#include "platform/ui/Window.h"

#include <QAbstractScrollArea>

#include <vector>

class QPainter;

namespace vlm::ui {

inline constexpr int GVN_SELCHANGED = -101;
inline constexpr int GVN_ENDLABELEDIT = -106;

inline constexpr int SB_HORZ = 0;
inline constexpr int SB_VERT = 1;

struct CellID {
    int row = -1;
    int col = -1;
    bool IsValid() const { return row >= 0 && col >= 0; }
    bool operator==(const CellID&) const = default;
};

// The item of an end-of-editing notification: the cell, the editor's text and, in lParam, the key
// that ended the editing (0 for none).
struct GV_ITEM {
    int row = -1;
    int col = -1;
    std::string strText;
    LPARAM lParam = 0;
};

struct GV_DISPINFO {
    int code = GVN_ENDLABELEDIT;
    GV_ITEM item;
};

class GridCtrl;

// The parent window of a grid receives its notifications through this interface when it has it.
class GridNotifyTarget {
public:
    virtual void OnGridNotify(GridCtrl& grid, int code, CellID cell) = 0;

protected:
    ~GridNotifyTarget() = default;
};

// The window of a grid: draws and feeds events to the GridCtrl attached to it.
class GridWindow final : public QAbstractScrollArea {
public:
    explicit GridWindow(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    GridCtrl* Grid() const;
};

class GridCtrl : public Window {
public:
    GridCtrl();
    ~GridCtrl() override;

    // Options of the kit.
    void SetEditable(BOOL editable) { editable_ = editable != FALSE; }
    BOOL IsEditable() const { return editable_; }
    // List mode: the focus row is drawn as a whole.
    void SetListMode(BOOL listMode);
    BOOL GetListMode() const { return listMode_; }
    void EnableSelection(BOOL selectable);
    BOOL IsSelectable() const { return selectable_; }

    // Counts; the fixed counts stay below the totals. New cells are GridCell.
    virtual BOOL SetRowCount(int rows);
    BOOL SetColumnCount(int columns);
    BOOL SetFixedRowCount(int rows);
    BOOL SetFixedColumnCount(int columns);
    int GetRowCount() const { return static_cast<int>(cells_.size()); }
    int GetColumnCount() const { return columns_; }
    int GetFixedRowCount() const { return fixedRows_; }
    int GetFixedColumnCount() const { return fixedColumns_; }
    // A new row of GridCell at row (-1: at the end) with heading as the text of its column 0;
    // answers its index, -1 when row is out of range.
    virtual int InsertRow(const char* heading, int row = -1);
    BOOL DeleteRow(int row);

    int GetRowHeight(int row) const;
    BOOL SetRowHeight(int row, int height);
    int GetColumnWidth(int col) const;
    BOOL SetColumnWidth(int col, int width);
    // The height a new row gets: the font's line and a margin.
    int DefaultRowHeight() const;

    // Cells; null, empty or 0 outside the grid.
    GridCellBase* GetCell(int row, int col) const;
    // Replaces the cell with a new one of the class, which takes over its content.
    BOOL SetCellType(int row, int col, const GridCellClass& cellClass);
    std::string GetItemText(int row, int col) const;
    BOOL SetItemText(int row, int col, std::string text);
    UINT GetItemState(int row, int col) const;
    BOOL SetItemState(int row, int col, UINT state);
    LPARAM GetItemData(int row, int col) const;
    BOOL SetItemData(int row, int col, LPARAM data);
    UINT GetItemFormat(int row, int col) const;
    BOOL SetItemFormat(int row, int col, UINT format);

    CellID GetFocusCell() const { return focus_; }
    // Moves the focus cell (an invalid one clears it) and notifies the parent of a change.
    void SetFocusCell(int row, int col);
    BOOL IsValid(int row, int col) const;

    // The cell's rectangle in the grid window's client (viewport) coordinates; FALSE outside the grid.
    BOOL GetCellRect(int row, int col, QRect* rect) const;
    // The cell under a point of the client area; invalid for none.
    CellID GetCellFromPt(QPoint point) const;
    // The client area's size: the window without its frame and scroll bars.
    QSize GetClientSize() const;
    // Scrolls the row into view under the fixed rows.
    void EnsureVisible(int row, int col);

    void Invalidate();
    void RedrawRow(int row);

    // SB_HORZ: shown when needed, or never. SB_VERT: the vertical scroll bar style (always shown),
    // or none.
    void ShowScrollBar(int bar, BOOL show);
    // Whether the bar is on screen now (SB_HORZ: allowed and the columns are wider than the client).
    BOOL IsScrollBarShown(int bar) const;
    BOOL HasVerticalScrollStyle() const { return verticalStyle_; }
    // The width of a vertical scroll bar (the system metric).
    static int GetVerticalScrollBarWidth();

    // Starts editing the cell (a valid, not fixed and not read-only cell of an editable grid that
    // has its window) with the key that asked for it.
    void EditCell(int row, int col, UINT firstChar);
    // Ends the editing of the focus cell, when it is being edited.
    void EndEditing();
    // The in-place editor of a GridCell; the kit has none of its own, so a grid whose plain cells
    // edit makes one here. TRUE when editing started.
    virtual BOOL CreateInPlaceEdit(GridCellBase& cell, int row, int col, QRect rect, DWORD style, UINT id,
                                   UINT firstChar);
    // The end-of-editing notification of an in-place editor.
    void OnEndInPlaceEdit(const GV_DISPINFO& info);
    // Stores the edited text; a changed text marks the cell GVIS_MODIFIED.
    virtual void OnEndEditCell(int row, int col, const std::string& text);

    // The client area changed size (type 0: restored).
    virtual void OnSize(UINT type, int cx, int cy);

protected:
    void PreSubclassWindow() override;

private:
    friend class GridWindow;

    std::unique_ptr<GridCellBase> NewCell(const GridCellClass& cellClass);
    std::vector<std::unique_ptr<GridCellBase>> NewRow();
    GridWindow* View() const;
    void ResetScrollBars();
    int TotalWidth() const;
    int FixedHeight() const;
    int ScrollableHeight() const;
    void Notify(int code, CellID cell);
    void Draw(QPainter& painter);
    void DrawCell(QPainter& painter, int row, int col, QRect rect);
    void OnLeftButtonDown(QPoint point);
    void OnLeftButtonDoubleClick(QPoint point);
    bool OnKeyDown(QKeyEvent& event);
    void MoveFocus(int rowStep, int colStep);

    std::vector<std::vector<std::unique_ptr<GridCellBase>>> cells_;
    std::vector<int> rowHeights_;
    std::vector<int> columnWidths_;
    int columns_ = 0;
    int fixedRows_ = 0;
    int fixedColumns_ = 0;
    CellID focus_;
    bool editable_ = true;
    bool listMode_ = false;
    bool selectable_ = true;
    bool horizontalAllowed_ = true;
    bool verticalStyle_ = true;
};

} // namespace vlm::ui
