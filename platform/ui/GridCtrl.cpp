/*
 * Keeps a table of cells with row heights and column widths, draws it into a scrolling window and
 * turns mouse and key events into focus moves and cell editing. GridWindow forwards its events to
 * the GridCtrl attached to it; without a window the table still works, and scroll bar updates and
 * repaints are skipped. Editors report by row and column, so changing the row or column count
 * first ends editing, then alters the vectors, corrects the focus and resets the scroll bars. An
 * ended editor comes back through OnEndInPlaceEdit, which stores the text and may move the focus.
 */
#include "platform/ui/GridCtrl.h"

#include "platform/ui/Text.h"
#include "platform/ui/VirtualKeys.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>
#include <numeric>

namespace vlm::ui {

namespace {
constexpr int kDefaultColumnWidth = 64;
constexpr int kRowMargin = 6;
constexpr int kTextMargin = 3;

// DT_LEFT is 0 and cannot be tested for, so left is what remains when neither other bit is set;
// DT_RIGHT wins over DT_CENTER. The default cell format gives left and vertically centred.
Qt::Alignment AlignmentOf(UINT format) {
    Qt::Alignment alignment = (format & DT_RIGHT)    ? Qt::AlignRight
                              : (format & DT_CENTER) ? Qt::AlignHCenter
                                                     : Qt::AlignLeft;
    return alignment | ((format & DT_VCENTER) ? Qt::AlignVCenter : Qt::AlignTop);
}
} // namespace

GridWindow::GridWindow(QWidget* parent) : QAbstractScrollArea(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setBackgroundRole(QPalette::Base);
}

// Null while no GridCtrl is attached, so the event handlers test the result before using it.
GridCtrl* GridWindow::Grid() const {
    return dynamic_cast<GridCtrl*>(Window::FromWidget(this));
}

void GridWindow::paintEvent(QPaintEvent*) {
    if (GridCtrl* grid = Grid()) {
        QPainter painter(viewport());
        grid->Draw(painter);
    }
}

void GridWindow::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    if (GridCtrl* grid = Grid())
        grid->OnSize(0, viewport()->width(), viewport()->height());
}

void GridWindow::mousePressEvent(QMouseEvent* event) {
    // Taking the focus comes first: an open combo editor loses it and stores its text before the
    // click is handled.
    setFocus(Qt::MouseFocusReason);
    if (GridCtrl* grid = Grid(); grid && event->button() == Qt::LeftButton)
        grid->OnLeftButtonDown(event->position().toPoint());
}

void GridWindow::mouseDoubleClickEvent(QMouseEvent* event) {
    if (GridCtrl* grid = Grid(); grid && event->button() == Qt::LeftButton)
        grid->OnLeftButtonDoubleClick(event->position().toPoint());
}

void GridWindow::keyPressEvent(QKeyEvent* event) {
    GridCtrl* grid = Grid();
    if (!grid || !grid->OnKeyDown(*event))
        QAbstractScrollArea::keyPressEvent(event);
}

// The base class is not called and the whole viewport is repainted, because the fixed rows stay
// put while the others move. An open editor would not follow its cell, so editing ends first.
void GridWindow::scrollContentsBy(int, int) {
    if (GridCtrl* grid = Grid())
        grid->EndEditing();
    viewport()->update();
}

GridCtrl::GridCtrl() = default;

// Editors hold a reference to the grid, so they have to report while the cells still exist. At
// this point virtual calls reach GridCtrl's own versions: an OnEndEditCell override in a derived
// class no longer runs.
GridCtrl::~GridCtrl() {
    EndEditing();
}

GridWindow* GridCtrl::View() const {
    return dynamic_cast<GridWindow*>(GetWidget());
}

// The scroll bar choices live in the object and may have been made before there was a window; here
// they replace the policies set by the GridWindow constructor.
void GridCtrl::PreSubclassWindow() {
    ShowScrollBar(SB_HORZ, horizontalAllowed_);
    ShowScrollBar(SB_VERT, verticalStyle_);
    ResetScrollBars();
}

void GridCtrl::SetListMode(BOOL listMode) {
    listMode_ = listMode != FALSE;
    Invalidate();
}

void GridCtrl::EnableSelection(BOOL selectable) {
    selectable_ = selectable != FALSE;
    Invalidate();
}

// Sets the back pointer that a cell's Edit needs to reach the grid and its window, so new cells
// have to be made through here.
std::unique_ptr<GridCellBase> GridCtrl::NewCell(const GridCellClass& cellClass) {
    std::unique_ptr<GridCellBase> cell = cellClass.create();
    cell->grid_ = this;
    return cell;
}

std::vector<std::unique_ptr<GridCellBase>> GridCtrl::NewRow() {
    std::vector<std::unique_ptr<GridCellBase>> row;
    for (int col = 0; col < columns_; ++col)
        row.push_back(NewCell(GridCell::runtimeClass));
    return row;
}

BOOL GridCtrl::SetRowCount(int rows) {
    if (rows < 0)
        return FALSE;
    // Has to precede the removal: a running editor reports by row and column, and its text would
    // be lost with the row.
    EndEditing();
    while (GetRowCount() > rows) {
        cells_.pop_back();
        rowHeights_.pop_back();
    }
    while (GetRowCount() < rows) {
        cells_.push_back(NewRow());
        rowHeights_.push_back(DefaultRowHeight());
    }
    // FixedHeight and ScrollableHeight step fixedRows_ entries into rowHeights_, so the count has
    // to be cut back before ResetScrollBars uses them. A focus cell in a removed row is cleared
    // without a GVN_SELCHANGED.
    fixedRows_ = std::min(fixedRows_, rows);
    if (focus_.row >= rows)
        focus_ = CellID();
    ResetScrollBars();
    Invalidate();
    return TRUE;
}

BOOL GridCtrl::SetColumnCount(int columns) {
    if (columns < 0)
        return FALSE;
    EndEditing();
    for (auto& row : cells_) {
        // This resize can shrink but not grow: growing would add null pointers, whereas GetCell's
        // callers count on a real cell at each valid position. The loop below adds the missing
        // cells.
        row.resize(std::min<std::size_t>(row.size(), static_cast<std::size_t>(columns)));
        while (static_cast<int>(row.size()) < columns)
            row.push_back(NewCell(GridCell::runtimeClass));
    }
    // Columns that remain keep their widths; the new ones get the default.
    columnWidths_.resize(static_cast<std::size_t>(columns), kDefaultColumnWidth);
    columns_ = columns;
    fixedColumns_ = std::min(fixedColumns_, columns);
    if (focus_.col >= columns)
        focus_ = CellID();
    ResetScrollBars();
    Invalidate();
    return TRUE;
}

BOOL GridCtrl::SetFixedRowCount(int rows) {
    if (rows < 0)
        return FALSE;
    // Asking for more fixed rows than there are enlarges the grid, so the fixed count may equal
    // the total but not exceed it.
    if (rows > GetRowCount())
        SetRowCount(rows);
    fixedRows_ = rows;
    Invalidate();
    return TRUE;
}

BOOL GridCtrl::SetFixedColumnCount(int columns) {
    if (columns < 0)
        return FALSE;
    if (columns > columns_)
        SetColumnCount(columns);
    fixedColumns_ = columns;
    Invalidate();
    return TRUE;
}

int GridCtrl::InsertRow(const char* heading, int row) {
    if (row < -1 || row > GetRowCount())
        return -1;
    EndEditing();
    // Row -1 and the row count both append. The fixed count stays as it is, so a row inserted at 0
    // above one fixed row becomes the fixed row itself.
    const int index = row == -1 ? GetRowCount() : row;
    cells_.insert(cells_.begin() + index, NewRow());
    rowHeights_.insert(rowHeights_.begin() + index, DefaultRowHeight());
    if (columns_ > 0 && heading)
        cells_[static_cast<std::size_t>(index)][0]->SetText(heading);
    // Keeps the focus on the same cell: with the focus in row 3, an insert at row 2 makes it row
    // 4. The parent is not notified, since the cell itself has not changed.
    if (focus_.IsValid() && focus_.row >= index)
        ++focus_.row;
    ResetScrollBars();
    Invalidate();
    return index;
}

BOOL GridCtrl::DeleteRow(int row) {
    if (row < 0 || row >= GetRowCount())
        return FALSE;
    EndEditing();
    cells_.erase(cells_.begin() + row);
    rowHeights_.erase(rowHeights_.begin() + row);
    // The fixed count drops only when it exceeds the remaining rows. Otherwise deleting a fixed
    // row moves the next row into the fixed band.
    fixedRows_ = std::min(fixedRows_, GetRowCount());
    // Without a focus cell focus_.row is -1 and neither branch applies, because row is at least 0
    // here.
    if (focus_.row == row)
        focus_ = CellID();
    else if (focus_.row > row)
        --focus_.row;
    ResetScrollBars();
    Invalidate();
    return TRUE;
}

int GridCtrl::GetRowHeight(int row) const {
    return row >= 0 && row < GetRowCount() ? rowHeights_[static_cast<std::size_t>(row)] : 0;
}

BOOL GridCtrl::SetRowHeight(int row, int height) {
    if (row < 0 || row >= GetRowCount() || height < 0)
        return FALSE;
    rowHeights_[static_cast<std::size_t>(row)] = height;
    ResetScrollBars();
    Invalidate();
    return TRUE;
}

int GridCtrl::GetColumnWidth(int col) const {
    return col >= 0 && col < columns_ ? columnWidths_[static_cast<std::size_t>(col)] : 0;
}

BOOL GridCtrl::SetColumnWidth(int col, int width) {
    if (col < 0 || col >= columns_ || width < 0)
        return FALSE;
    columnWidths_[static_cast<std::size_t>(col)] = width;
    ResetScrollBars();
    Invalidate();
    return TRUE;
}

// Before a window is attached the application font counts. The result is stored per row, so rows
// made earlier keep their height when the window brings another font. A font height of 16 gives
// 22.
int GridCtrl::DefaultRowHeight() const {
    const QFont font = GetWidget() ? GetWidget()->font() : QApplication::font();
    return QFontMetrics(font).height() + kRowMargin;
}

BOOL GridCtrl::IsValid(int row, int col) const {
    return row >= 0 && row < GetRowCount() && col >= 0 && col < columns_;
}

// The bounds check behind the cell accessors; the casts to an unsigned index are valid only after
// it.
GridCellBase* GridCtrl::GetCell(int row, int col) const {
    return IsValid(row, col) ? cells_[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)].get()
                             : nullptr;
}

BOOL GridCtrl::SetCellType(int row, int col, const GridCellClass& cellClass) {
    GridCellBase* old = GetCell(row, col);
    if (!old)
        return FALSE;
    // Classes are compared by the address of their descriptor, not by name, so each cell class
    // needs a single static one.
    if (&old->GetRuntimeClass() == &cellClass)
        return TRUE;
    // Ends editing before the copy, so that the typed text is already in the old cell when
    // CopyFrom reads it. The assignment below destroys the old cell, and pointers from an earlier
    // GetCell then dangle.
    old->EndEdit();
    std::unique_ptr<GridCellBase> cell = NewCell(cellClass);
    cell->CopyFrom(*old);
    cells_[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)] = std::move(cell);
    return TRUE;
}

std::string GridCtrl::GetItemText(int row, int col) const {
    const GridCellBase* cell = GetCell(row, col);
    return cell ? cell->GetText() : std::string();
}

// Changes the cell alone, as the other item setters do: no repaint is requested and GVIS_MODIFIED
// is not set. A caller that wants the change on screen calls Invalidate or RedrawRow.
BOOL GridCtrl::SetItemText(int row, int col, std::string text) {
    GridCellBase* cell = GetCell(row, col);
    if (!cell)
        return FALSE;
    cell->SetText(std::move(text));
    return TRUE;
}

UINT GridCtrl::GetItemState(int row, int col) const {
    const GridCellBase* cell = GetCell(row, col);
    return cell ? cell->GetState() : 0;
}

BOOL GridCtrl::SetItemState(int row, int col, UINT state) {
    GridCellBase* cell = GetCell(row, col);
    if (!cell)
        return FALSE;
    cell->SetState(state);
    return TRUE;
}

LPARAM GridCtrl::GetItemData(int row, int col) const {
    const GridCellBase* cell = GetCell(row, col);
    return cell ? cell->GetData() : 0;
}

BOOL GridCtrl::SetItemData(int row, int col, LPARAM data) {
    GridCellBase* cell = GetCell(row, col);
    if (!cell)
        return FALSE;
    cell->SetData(data);
    return TRUE;
}

UINT GridCtrl::GetItemFormat(int row, int col) const {
    const GridCellBase* cell = GetCell(row, col);
    return cell ? cell->GetFormat() : 0;
}

BOOL GridCtrl::SetItemFormat(int row, int col, UINT format) {
    GridCellBase* cell = GetCell(row, col);
    if (!cell)
        return FALSE;
    cell->SetFormat(format);
    return TRUE;
}

// Checks only that the cell exists; keeping the focus out of the fixed cells is left to the mouse
// and key handlers.
void GridCtrl::SetFocusCell(int row, int col) {
    const CellID cell = IsValid(row, col) ? CellID{row, col} : CellID();
    if (cell == focus_)
        return;
    // The old cell stores its text before the focus moves. An editor ended this way reports key 0,
    // so OnEndInPlaceEdit does not move the focus in turn.
    if (GridCellBase* old = GetCell(focus_.row, focus_.col))
        old->EndEdit();
    focus_ = cell;
    if (focus_.IsValid())
        EnsureVisible(focus_.row, focus_.col);
    Invalidate();
    // Sent last, so that the parent finds the new focus cell in place and the old cell's text
    // stored.
    Notify(GVN_SELCHANGED, focus_);
}

void GridCtrl::Notify(int code, CellID cell) {
    // A parent that does not implement GridNotifyTarget simply gets no notification.
    if (auto* target = dynamic_cast<GridNotifyTarget*>(GetParentWindow()))
        target->OnGridNotify(*this, code, cell);
}

int GridCtrl::TotalWidth() const {
    return std::accumulate(columnWidths_.begin(), columnWidths_.end(), 0);
}

int GridCtrl::FixedHeight() const {
    return std::accumulate(rowHeights_.begin(), rowHeights_.begin() + fixedRows_, 0);
}

int GridCtrl::ScrollableHeight() const {
    return std::accumulate(rowHeights_.begin() + fixedRows_, rowHeights_.end(), 0);
}

// Fixed rows ignore the vertical scroll position and fixed columns the horizontal one. With rows
// of 20, one of them fixed, and the bar at 30, row 0 stays at 0 and row 3 lands at 60 - 30 = 30.
BOOL GridCtrl::GetCellRect(int row, int col, QRect* rect) const {
    if (!IsValid(row, col) || !rect)
        return FALSE;
    const GridWindow* view = View();
    const int dx = view && col >= fixedColumns_ ? view->horizontalScrollBar()->value() : 0;
    const int dy = view && row >= fixedRows_ ? view->verticalScrollBar()->value() : 0;
    const int x = std::accumulate(columnWidths_.begin(), columnWidths_.begin() + col, 0) - dx;
    const int y = std::accumulate(rowHeights_.begin(), rowHeights_.begin() + row, 0) - dy;
    *rect = QRect(x, y, GetColumnWidth(col), GetRowHeight(row));
    return TRUE;
}

CellID GridCtrl::GetCellFromPt(QPoint point) const {
    for (int row = 0; row < GetRowCount(); ++row)
        for (int col = 0; col < columns_; ++col) {
            QRect rect;
            GetCellRect(row, col, &rect);
            // A scrolled row whose top lies above the lower edge of the fixed rows counts as
            // covered. With a fixed height of 20, a row starting at 10 is not hit.
            const bool hidden = row >= fixedRows_ && rect.top() < FixedHeight();
            if (rect.contains(point) && !hidden)
                return {row, col};
        }
    return {};
}

// Without a window this is the invalid QSize, -1 by -1, not 0 by 0.
QSize GridCtrl::GetClientSize() const {
    const GridWindow* view = View();
    return view ? view->viewport()->size() : QSize();
}

// Measures from the first scrolling row, as the bar does, and scrolls no further than needed; the
// column is ignored. With rows of 20, one fixed, and a client height of 100, 80 is visible. Row 6
// spans 100 to 120, so from 0 the bar goes to 120 - 80 = 40. Moving the bar ends editing through
// scrollContentsBy.
void GridCtrl::EnsureVisible(int row, int) {
    GridWindow* view = View();
    if (!view || row < fixedRows_ || row >= GetRowCount())
        return;
    QScrollBar* bar = view->verticalScrollBar();
    const int top = std::accumulate(rowHeights_.begin() + fixedRows_, rowHeights_.begin() + row, 0);
    const int visible = std::max(0, GetClientSize().height() - FixedHeight());
    if (top < bar->value())
        bar->setValue(top);
    else if (top + GetRowHeight(row) > bar->value() + visible)
        bar->setValue(top + GetRowHeight(row) - visible);
}

void GridCtrl::Invalidate() {
    if (const GridWindow* view = View())
        view->viewport()->update();
}

// Repaints the whole viewport, whichever row is given.
void GridCtrl::RedrawRow(int) {
    Invalidate();
}

// A value other than SB_HORZ is taken as the vertical bar. The choice is kept even without a
// window, and PreSubclassWindow applies it later.
void GridCtrl::ShowScrollBar(int bar, BOOL show) {
    if (bar == SB_HORZ)
        horizontalAllowed_ = show != FALSE;
    else
        verticalStyle_ = show != FALSE;
    if (GridWindow* view = View()) {
        view->setHorizontalScrollBarPolicy(horizontalAllowed_ ? Qt::ScrollBarAsNeeded
                                                              : Qt::ScrollBarAlwaysOff);
        view->setVerticalScrollBarPolicy(verticalStyle_ ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    }
}

BOOL GridCtrl::IsScrollBarShown(int bar) const {
    if (bar == SB_VERT)
        return verticalStyle_;
    // Worked out from the widths rather than asked of the bar.
    return horizontalAllowed_ && TotalWidth() > GetClientSize().width();
}

int GridCtrl::GetVerticalScrollBarWidth() {
    return QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
}

// To be called after a change of row heights, column widths or client size. Ten rows of 20, one
// fixed, in a client height of 100 leave 80 visible of 180 scrolling, so the range is 0 to 100. A
// shorter range can pull the bar's position back, which scrolls the grid and so ends editing.
void GridCtrl::ResetScrollBars() {
    GridWindow* view = View();
    if (!view)
        return;
    const QSize client = GetClientSize();
    const int visible = std::max(0, client.height() - FixedHeight());
    QScrollBar* vertical = view->verticalScrollBar();
    vertical->setRange(0, std::max(0, ScrollableHeight() - visible));
    vertical->setPageStep(std::max(1, visible));
    vertical->setSingleStep(DefaultRowHeight());
    QScrollBar* horizontal = view->horizontalScrollBar();
    horizontal->setRange(0, std::max(0, TotalWidth() - client.width()));
    horizontal->setPageStep(std::max(1, client.width()));
}

void GridCtrl::EditCell(int row, int col, UINT firstChar) {
    // With no focus cell the key handler passes -1, -1; GetCell then answers null and nothing
    // happens.
    GridCellBase* cell = GetCell(row, col);
    if (!cell || !GetWidget() || !editable_ || row < fixedRows_ || col < fixedColumns_ ||
        (cell->GetState() & GVIS_READONLY))
        return;
    // Scrolling has to come before the rectangle is taken and the editor opened: it shifts the
    // cell and ends any editing in progress.
    EnsureVisible(row, col);
    QRect rect;
    GetCellRect(row, col, &rect);
    cell->Edit(row, col, rect, IDC_INPLACE_CONTROL, firstChar);
}

// Looks at all cells, not only the focus cell. The loops hold iterators into cells_ while the
// editors report, so code reached from there, such as an OnEndEditCell override, must not add or
// remove rows or columns.
void GridCtrl::EndEditing() {
    for (auto& row : cells_)
        for (auto& cell : row)
            if (cell->IsEditing())
                cell->EndEdit();
}

BOOL GridCtrl::CreateInPlaceEdit(GridCellBase&, int, int, QRect, DWORD, UINT, UINT) {
    return FALSE;
}

void GridCtrl::OnEndInPlaceEdit(const GV_DISPINFO& info) {
    if (info.code != GVN_ENDLABELEDIT)
        return;
    const GV_ITEM& item = info.item;
    GridCellBase* cell = GetCell(item.row, item.col);
    if (!cell)
        return;
    // The cell forgets its editor first, so that the focus change below does not try to end it
    // again. The text is stored next, before the parent hears of the new focus cell.
    cell->OnEndEdit();
    OnEndEditCell(item.row, item.col, item.strText);
    switch (static_cast<UINT>(item.lParam)) {
    // With four columns, one fixed, Tab in column 3 of row 2 goes to column 1 of row 3. In the
    // last cell of the last row the focus stays.
    case VK_TAB:
        if (item.col + 1 < columns_)
            SetFocusCell(item.row, item.col + 1);
        else if (item.row + 1 < GetRowCount())
            SetFocusCell(item.row + 1, fixedColumns_);
        break;
    case VK_DOWN:
    case VK_NEXT:
        MoveFocus(1, 0);
        break;
    case VK_UP:
    case VK_PRIOR:
        MoveFocus(-1, 0);
        break;
    case VK_RIGHT:
        MoveFocus(0, 1);
        break;
    case VK_LEFT:
        MoveFocus(0, -1);
        break;
    default:
        break;
    }
    Invalidate();
}

void GridCtrl::OnEndEditCell(int row, int col, const std::string& text) {
    GridCellBase* cell = GetCell(row, col);
    // Unchanged text leaves the cell unmarked, so an editor that hands back the old text on Escape
    // does not set GVIS_MODIFIED.
    if (!cell || cell->GetText() == text)
        return;
    cell->SetText(text);
    cell->SetState(cell->GetState() | GVIS_MODIFIED);
}

// The arguments are not used; ResetScrollBars reads the size from the viewport.
void GridCtrl::OnSize(UINT, int, int) {
    EndEditing();
    ResetScrollBars();
}

void GridCtrl::MoveFocus(int rowStep, int colStep) {
    if (!focus_.IsValid())
        return;
    // std::clamp requires a lower bound no greater than the upper one. When all rows are fixed,
    // the row count less 1 falls below fixedRows_, hence the inner max.
    const int row = std::clamp(focus_.row + rowStep, fixedRows_, std::max(fixedRows_, GetRowCount() - 1));
    const int col = std::clamp(focus_.col + colStep, fixedColumns_, std::max(fixedColumns_, columns_ - 1));
    SetFocusCell(row, col);
}

void GridCtrl::OnLeftButtonDown(QPoint point) {
    const CellID cell = GetCellFromPt(point);
    if (!cell.IsValid() || cell.row < fixedRows_ || cell.col < fixedColumns_)
        return;
    // Compared before the focus moves, so the first click on a cell only selects it and the next
    // one edits it.
    if (cell == focus_)
        EditCell(cell.row, cell.col, VK_LBUTTON);
    else
        SetFocusCell(cell.row, cell.col);
}

void GridCtrl::OnLeftButtonDoubleClick(QPoint point) {
    const CellID cell = GetCellFromPt(point);
    // Fixed and read-only cells are not filtered here, because EditCell refuses them.
    if (cell.IsValid())
        EditCell(cell.row, cell.col, VK_LBUTTON);
}

// True means the key is used up; on false GridWindow passes it to the base class. Arrow, page,
// Home and End keys count as used even when the focus cannot move.
bool GridCtrl::OnKeyDown(QKeyEvent& event) {
    const UINT key = VirtualKeyOf(event);
    switch (key) {
    case VK_UP:
        MoveFocus(-1, 0);
        return true;
    case VK_DOWN:
        MoveFocus(1, 0);
        return true;
    case VK_LEFT:
        MoveFocus(0, -1);
        return true;
    case VK_RIGHT:
        MoveFocus(0, 1);
        return true;
    case VK_PRIOR:
    case VK_NEXT: {
        // As many default-height rows as fit under the fixed rows, but at least one: 180 free
        // pixels and a height of 22 give 8.
        const int page =
            std::max(1, (GetClientSize().height() - FixedHeight()) / std::max(1, DefaultRowHeight()));
        MoveFocus(key == VK_PRIOR ? -page : page, 0);
        return true;
    }
    case VK_HOME:
    case VK_END:
        // Steps by the full row count and lets MoveFocus clamp it. With ten rows, one fixed, and
        // the focus in row 4, Home aims at -6 and gets 1; End aims at 14 and gets 9.
        MoveFocus(key == VK_HOME ? -GetRowCount() : GetRowCount(), 0);
        return true;
    case VK_F2:
    case VK_RETURN:
    case VK_BACK:
        // F2 is handed on as Enter, so an editor does not have to know it.
        EditCell(focus_.row, focus_.col, key == VK_F2 ? VK_RETURN : key);
        return focus_.IsValid();
    case VK_TAB:
        return false;
    default:
        break;
    }
    const QString text = event.text();
    // Control characters and Ctrl combinations are not typed text, so they start no editing and
    // stay available to the base class.
    if (text.isEmpty() || text.at(0).unicode() < VK_SPACE || (event.modifiers() & Qt::ControlModifier))
        return false;
    EditCell(focus_.row, focus_.col, text.at(0).unicode());
    return focus_.IsValid();
}

void GridCtrl::Draw(QPainter& painter) {
    const QSize client = GetClientSize();
    const int fixedHeight = FixedHeight();
    for (int pass = 0; pass < 2; ++pass) {
        // The scrolling rows first, then the fixed rows over them.
        const int first = pass == 0 ? fixedRows_ : 0;
        const int last = pass == 0 ? GetRowCount() : fixedRows_;
        painter.save();
        // The clip keeps a half-scrolled row from painting into the band of the fixed rows;
        // restore lifts it again for the second pass.
        if (pass == 0)
            painter.setClipRect(
                QRect(0, fixedHeight, client.width(), std::max(0, client.height() - fixedHeight)));
        for (int row = first; row < last; ++row)
            for (int col = 0; col < columns_; ++col) {
                QRect rect;
                GetCellRect(row, col, &rect);
                // Skips rows wholly above or below the viewport; columns are not tested.
                if (rect.bottom() >= 0 && rect.top() < client.height())
                    DrawCell(painter, row, col, rect);
            }
        painter.restore();
    }
}

// Dereferences the cell and the window unchecked, so it may be called only for a valid cell while
// a window is attached, as Draw does.
void GridCtrl::DrawCell(QPainter& painter, int row, int col, QRect rect) {
    const GridCellBase& cell = *GetCell(row, col);
    const QWidget* view = GetWidget();
    const QPalette palette = view->palette();
    const QPalette::ColorGroup group = view->isEnabled() ? QPalette::Active : QPalette::Disabled;
    const bool fixed = row < fixedRows_ || col < fixedColumns_;
    // In list mode the whole focus row takes the highlight, but the dotted frame below still marks
    // the single focus cell. Fixed cells are not highlighted, and switching selection off removes
    // the highlight but not the frame.
    const bool focused = focus_.row == row && (focus_.col == col || listMode_);
    QColor background = palette.color(group, fixed ? QPalette::Button : QPalette::Base);
    QColor foreground = palette.color(group, fixed ? QPalette::ButtonText : QPalette::Text);
    if (focused && selectable_ && !fixed) {
        background = palette.color(group, QPalette::Highlight);
        foreground = palette.color(group, QPalette::HighlightedText);
    }
    painter.fillRect(rect, background);
    painter.setPen(palette.color(group, QPalette::Mid));
    painter.drawLine(rect.topRight(), rect.bottomRight());
    painter.drawLine(rect.bottomLeft(), rect.bottomRight());
    if (focus_.row == row && focus_.col == col && !cell.IsEditing()) {
        painter.setPen(QPen(palette.color(group, QPalette::Dark), 1, Qt::DotLine));
        // A one-pixel pen draws a rectangle one pixel wider and higher than its size. A cell 64
        // wide at x 0 gets a frame from 1 to 62, just inside the grid line at 63.
        painter.drawRect(rect.adjusted(1, 1, -2, -2));
    }
    // The editor covers the cell, so neither text nor frame is drawn beneath it.
    if (cell.IsEditing())
        return;
    painter.setPen(foreground);
    const QRect textRect = rect.adjusted(kTextMargin, 0, -kTextMargin, 0);
    const QString text = ToQString(cell.GetText());
    // Shortens only what is painted; the cell keeps its full text. A column of 64 leaves 58 pixels
    // for it.
    const QString shown = (cell.GetFormat() & DT_END_ELLIPSIS)
                              ? painter.fontMetrics().elidedText(text, Qt::ElideRight, textRect.width())
                              : text;
    painter.drawText(textRect, static_cast<int>(AlignmentOf(cell.GetFormat())) | Qt::TextSingleLine, shown);
}

} // namespace vlm::ui
