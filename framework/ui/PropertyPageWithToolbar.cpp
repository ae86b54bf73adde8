/*
 * Runs one or two editable list grids, each with a toolbar laid over its header row. A GridBar
 * holds all that belongs to one grid, and the shared helpers (AddRow, DeleteFocusRow,
 * MoveFocusRow, UpdateMoveButton) take it as a parameter, so both toolbars behave alike. A
 * button's command arrives in OnCmdMsg, goes to a virtual handler and from there to a helper;
 * focus changes arrive in OnGridNotify and refresh the buttons. A grid must be set up before
 * CreateToolbar, which does nothing without the grid's window.
 */
#include "framework/ui/PropertyPageWithToolbar.h"

#include "framework/ui/InPlaceEdit.h"
#include "framework/ui/Resources.h"
#include "platform/ui/VirtualKeys.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QMetaObject>

#include <functional>

namespace {
constexpr int kHeaderRowHeight = 26;
constexpr int kToolbarTopMargin = 2;

// Places a toolbar again, once the layout has settled, whenever its grid is moved or resized.
class ToolbarFollower final : public QObject {
public:
    explicit ToolbarFollower(std::function<void()> place) : place_(std::move(place)) {}
    bool eventFilter(QObject*, QEvent* event) override {
        // The call is queued with this object as its context, so Qt drops it if the follower is
        // destroyed before it runs.
        if (event->type() == QEvent::Resize || event->type() == QEvent::Move)
            QMetaObject::invokeMethod(this, place_, Qt::QueuedConnection);
        // False lets the grid handle the event as well; the filter only watches.
        return false;
    }

private:
    std::function<void()> place_;
};
} // namespace

CKVBPropertyPageWithToolbar::CKVBPropertyPageWithToolbar() = default;

CKVBPropertyPageWithToolbar::CKVBPropertyPageWithToolbar(std::string caption)
    : CKVBVariablePage(std::move(caption)) {
    first_.rowsMoving = TRUE;
}

void CKVBPropertyPageWithToolbar::SetupGrid(CKVBGridPage& grid, const char* title, int gridId) {
    // Attaches the window only once, so a page may set up the same grid again.
    if (!grid.GetWidget())
        grid.SubclassDlgItem(gridId, this);
    QWidget* window = grid.GetWidget();
    if (!window)
        return;
    window->setFont(GetWidget()->font());
    grid.SetEditable(TRUE);
    grid.SetListMode(TRUE);
    grid.EnableSelection(FALSE);
    grid.SetRowCount(1);
    grid.SetColumnCount(1);
    grid.SetFixedRowCount(1);
    grid.SetFixedColumnCount(0);
    grid.SetColumnWidth(0, grid.GetClientSize().width());
    grid.SetItemText(0, 0, title ? title : "");
    grid.SetItemFormat(0, 0, vlm::ui::DT_VCENTER | vlm::ui::DT_SINGLELINE);
}

void CKVBPropertyPageWithToolbar::InitGrid(const char* title, int gridId, int followId) {
    InitGridControl(title, gridId);
    CreateToolbar(first_, IDR_KVB_GRID_TOOLBAR, followId);
}

void CKVBPropertyPageWithToolbar::InitGridFromText(std::string_view text, const char* title, int gridId,
                                                   int followId) {
    InitGridControl(title, gridId);
    CKVBGridPage& grid = first_.grid;
    // The text "a\r\n\nb" gives the rows "a" and "b": the CR is erased, the blank line is skipped,
    // and the last line needs no LF because substr and remove_prefix then take all that is left.
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string line(text.substr(0, end));
        std::erase(line, '\r');
        if (!line.empty())
            grid.InsertRow(line.c_str());
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    // The empty row gives the user a place to type and gives CreateToolbar a row 1 to focus.
    // GridToText skips it when the list is read back.
    grid.InsertRow("");
    CreateToolbar(first_, IDR_KVB_GRID_TOOLBAR, followId);
}

int CKVBPropertyPageWithToolbar::GridToText(std::string& out) {
    out.clear();
    CKVBGridPage& grid = first_.grid;
    // Row 0 is the header and not part of the list.
    for (int row = 1; row < grid.GetRowCount(); ++row) {
        // Blanks are part of a text (a replacement " = "), so a cell goes back as typed.
        const std::string text = grid.GetItemText(row, 0);
        if (!text.empty())
            out.append(text).append("\n");
    }
    // The count includes the header and empty rows, so it is not the number of lines written to
    // out.
    return grid.GetRowCount();
}

void CKVBPropertyPageWithToolbar::CreateToolbar(GridBar& bar, int resource, int followId) {
    if (!bar.grid.GetWidget() || !bar.toolbar.Create(*this))
        return;
    const vlm::ui::ToolbarResource images = KVBGridToolbar(resource);
    bar.toolbar.LoadToolBar(images);
    for (const vlm::ui::ToolbarResource::Button& button : images.buttons)
        bar.toolTip.AddTool(bar.toolbar.GetButton(button.id), KVBGridCommandText(button.id));
    bar.toolTip.Activate(true);
    // setTabOrder puts the toolbar directly after the control followId; with 0 or an unknown id
    // the order stays as it is.
    if (QWidget* follow = followId != 0 ? GetDlgItem(followId) : nullptr)
        QWidget::setTabOrder(follow, bar.toolbar.GetWidget());
    if (vlm::ui::GridCellBase* header = bar.grid.GetCell(0, bar.headerColumn))
        header->SetWindow(bar.toolbar.GetWidget());
    bar.grid.SetRowHeight(0, kHeaderRowHeight);
    PlaceToolbar(bar);
    // The lambda keeps a reference to bar, so bar must not move or die before the follower. The
    // follower is the last member of GridBar and is therefore destroyed first, ahead of the grid
    // and toolbar it uses.
    bar.follower = std::make_unique<ToolbarFollower>([this, &bar] { PlaceToolbar(bar); });
    bar.grid.GetWidget()->installEventFilter(bar.follower.get());
    bar.grid.Invalidate();
    // The focus is set before the update handlers run, since they derive the state of the move
    // buttons from the focus row.
    bar.grid.SetFocusCell(1, 0);
    RunUpdateHandlers(bar);
}

void CKVBPropertyPageWithToolbar::PlaceToolbar(GridBar& bar) {
    QWidget* toolbar = bar.toolbar.GetWidget();
    auto* view = dynamic_cast<QAbstractScrollArea*>(bar.grid.GetWidget());
    QRect cell;
    if (!toolbar || !view || !bar.grid.GetCellRect(0, bar.headerColumn, &cell))
        return;
    // The cell's rectangle is relative to the grid's viewport while the toolbar is placed in page
    // coordinates, hence the mapping.
    const QPoint topLeft = view->viewport()->mapTo(GetWidget(), cell.topLeft());
    const QSize size = toolbar->sizeHint();
    // Room for the vertical scroll bar is always left free, plus one pixel. A cell starting at 10
    // and 300 wide, a toolbar 92 wide and a bar of 17 give 10 + 300 - 92 - 17 - 1 = 200.
    const int left =
        topLeft.x() + cell.width() - size.width() - vlm::ui::GridCtrl::GetVerticalScrollBarWidth() - 1;
    toolbar->setGeometry(left, topLeft.y() + kToolbarTopMargin, size.width(), size.height());
    toolbar->raise();
}

void CKVBPropertyPageWithToolbar::RunUpdateHandlers(GridBar& bar) {
    // Going through the virtual OnCmdMsg lets a derived page decide the state of its own buttons
    // too.
    for (const UINT id : bar.toolbar.GetCommands()) {
        vlm::ui::CommandState state{id};
        OnCmdMsg(id, vlm::ui::CN_UPDATE_COMMAND_UI, &state);
    }
}

void CKVBPropertyPageWithToolbar::UpdateToolbarButtons() {
    RunUpdateHandlers(first_);
}

BOOL CKVBPropertyPageWithToolbar::EnableGrid(BOOL enable) {
    const BOOL previous = gridEnabled_;
    // Both sides are reduced to true or false, so any non-zero value counts as enabled and a call
    // without a change does no work.
    if ((enable != FALSE) == (previous != FALSE))
        return previous;
    gridEnabled_ = enable != FALSE;
    first_.grid.EnableGrid(gridEnabled_);
    if (QWidget* toolbar = first_.toolbar.GetWidget())
        toolbar->setEnabled(gridEnabled_);
    first_.toolbar.EnableButton(ID_KVB_GRID_ADD, gridEnabled_);
    first_.toolbar.EnableButton(ID_KVB_GRID_DELETE, gridEnabled_);
    // The move buttons also depend on the focus row, so they are worked out again here rather than
    // simply switched like Add and Delete.
    UpdateToolbarButtons();
    return previous;
}

void CKVBPropertyPageWithToolbar::AddRow(GridBar& bar) {
    KVBEndInPlaceEditing();
    CKVBGridPage& grid = bar.grid;
    const vlm::ui::CellID focus = grid.GetFocusCell();
    // With the focus on row 3 the new row becomes row 3 and the old one row 4. A focus in the
    // header, or none (-1), falls back to the first data row.
    const int at = focus.row >= grid.GetFixedRowCount() ? focus.row : grid.GetFixedRowCount();
    const int row = grid.InsertRow("", at);
    if (row < 0)
        return;
    // After the insertion the row that stood at this place is at row + 1, so that one serves as
    // the pattern.
    grid.CopyCellKinds(row, row + 1);
    grid.SetRowHeight(row, grid.GetRowHeight(1));
    // Recorded before the focus moves, so that a focus-change handler already sees the new row's
    // number.
    bar.newRow = row;
    grid.SetFocusCell(row, 0);
    grid.Invalidate();
    grid.EditCell(row, 0, vlm::ui::VK_LBUTTON);
}

void CKVBPropertyPageWithToolbar::DeleteFocusRow(GridBar& bar) {
    KVBEndInPlaceEditing();
    CKVBGridPage& grid = bar.grid;
    // Two rows are the header and a single data row. That row is kept so the grid still has one to
    // focus and edit.
    if (grid.GetRowCount() == 2) {
        grid.SetItemText(1, 0, "");
        grid.SetFocusCell(1, grid.GetFocusCell().IsValid() ? grid.GetFocusCell().col : 0);
        grid.RedrawRow(1);
        return;
    }
    const vlm::ui::CellID focus = grid.GetFocusCell();
    if (focus.row < grid.GetFixedRowCount())
        return;
    grid.DeleteRow(focus.row);
    grid.AdjustScrollBars();
    // The focus keeps its index and so lands on the row that moved up. If the last row went, it
    // steps back: deleting row 4 of 5 leaves 4 rows, and min(4, 3) gives row 3.
    grid.SetFocusCell(std::min(focus.row, grid.GetRowCount() - 1), focus.col);
    grid.Invalidate();
}

void CKVBPropertyPageWithToolbar::MoveFocusRow(GridBar& bar, int step) {
    CKVBGridPage& grid = bar.grid;
    const vlm::ui::CellID focus = grid.GetFocusCell();
    const int other = focus.row + step;
    // The neighbour must be a data row: moving up from the first one or down from the last one
    // does nothing, and neither does a missing focus.
    if (focus.row == -1 || other < grid.GetFixedRowCount() || other >= grid.GetRowCount())
        return;
    KVBEndInPlaceEditing();
    // The rows stay in place and only their contents change over, column by column; the focus
    // row's values are saved first because the next calls overwrite them.
    for (int col = 0; col < grid.GetColumnCount(); ++col) {
        const std::string text = grid.GetItemText(focus.row, col);
        const LPARAM data = grid.GetItemData(focus.row, col);
        grid.SetItemText(focus.row, col, grid.GetItemText(other, col));
        grid.SetItemData(focus.row, col, grid.GetItemData(other, col));
        grid.SetItemText(other, col, text);
        grid.SetItemData(other, col, data);
    }
    grid.Invalidate();
    // The flag covers only the focus change, so handlers called during it can recognise a move. It
    // ends as FALSE whatever it was before.
    bar.rowsMoving = TRUE;
    grid.SetFocusCell(other, focus.col);
    bar.rowsMoving = FALSE;
    // Refreshes the buttons for the new position, for example turning Move Up off when the row has
    // reached row 1.
    RunUpdateHandlers(bar);
}

void CKVBPropertyPageWithToolbar::UpdateMoveButton(GridBar& bar, UINT id, int step, bool checkEnabled) {
    const int row = bar.grid.GetFocusCell().row;
    // In a grid of 4 rows (data rows 1 to 3), Move Up is possible from rows 2 and 3 and Move Down
    // from rows 1 and 2. The test row > 1 also rules out a missing focus, -1.
    const bool possible = step < 0 ? row > 1 : row != -1 && row + 1 < bar.grid.GetRowCount();
    bar.toolbar.EnableButton(id, possible && (!checkEnabled || gridEnabled_));
}

void CKVBPropertyPageWithToolbar::OnAdd() {
    AddRow(first_);
}

void CKVBPropertyPageWithToolbar::OnDelete() {
    DeleteFocusRow(first_);
}

void CKVBPropertyPageWithToolbar::OnMoveUp() {
    MoveFocusRow(first_, -1);
}

void CKVBPropertyPageWithToolbar::OnMoveDown() {
    MoveFocusRow(first_, 1);
}

void CKVBPropertyPageWithToolbar::OnUpdateMoveDown() {
    UpdateMoveButton(first_, ID_KVB_GRID_MOVE_DOWN, 1, true);
}

void CKVBPropertyPageWithToolbar::OnUpdateMoveUp() {
    UpdateMoveButton(first_, ID_KVB_GRID_MOVE_UP, -1, true);
}

// The four commands and the two move updates end here. Update requests for Add and Delete go on to
// the base class, as EnableGrid sets those two buttons directly.
BOOL CKVBPropertyPageWithToolbar::OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) {
    if (code == vlm::ui::CN_COMMAND) {
        switch (id) {
        case ID_KVB_GRID_ADD:
            OnAdd();
            return TRUE;
        case ID_KVB_GRID_DELETE:
            OnDelete();
            return TRUE;
        case ID_KVB_GRID_MOVE_UP:
            OnMoveUp();
            return TRUE;
        case ID_KVB_GRID_MOVE_DOWN:
            OnMoveDown();
            return TRUE;
        default:
            break;
        }
    } else if (code == vlm::ui::CN_UPDATE_COMMAND_UI) {
        if (id == ID_KVB_GRID_MOVE_UP) {
            OnUpdateMoveUp();
            return TRUE;
        }
        if (id == ID_KVB_GRID_MOVE_DOWN) {
            OnUpdateMoveDown();
            return TRUE;
        }
    }
    return CKVBVariablePage::OnCmdMsg(id, code, state);
}

void CKVBPropertyPageWithToolbar::OnGridNotify(vlm::ui::GridCtrl& grid, int code, vlm::ui::CellID) {
    // Compares addresses, so a notification from another grid on the page does not touch this
    // toolbar.
    if (code == vlm::ui::GVN_SELCHANGED && &grid == &first_.grid)
        UpdateToolbarButtons();
}

// A derived page with more grids has to extend this, as only the base page's groups and those of
// the first grid are merged here.
void CKVBPropertyPageWithToolbar::MergePendingGroups(CKVBVariablePageImpl& target) const {
    CKVBVariablePage::MergePendingGroups(target);
    first_.grid.MergePendingGroups(target);
}

BOOL CKVBPropertyPageWithToolbar::OnKillActive() {
    // The in-place editor is closed before the base class handles leaving the page.
    first_.grid.EndEditing();
    return CKVBVariablePage::OnKillActive();
}

void CKVBPropertyPageWithToolbar::OnDestroy() {
    first_.grid.ClearVariableMenu();
    CKVBVariablePage::OnDestroy();
}

void CKVBPropertyPageWithToolbar2::CreateSecondToolbar(int resource, int followId) {
    // Must be set before CreateToolbar, which places the toolbar by it; the grid's columns must
    // therefore exist before this method is called.
    second_.headerColumn = second_.grid.GetColumnCount() > 1 ? 1 : 0;
    CreateToolbar(second_, resource, followId);
}

void CKVBPropertyPageWithToolbar2::UpdateSecondToolbarButtons() {
    RunUpdateHandlers(second_);
}

void CKVBPropertyPageWithToolbar2::OnAdd2() {
    AddRow(second_);
    second_.grid.AdjustScrollBars();
}

void CKVBPropertyPageWithToolbar2::OnDelete2() {
    DeleteFocusRow(second_);
}

void CKVBPropertyPageWithToolbar2::OnMoveUp2() {
    MoveFocusRow(second_, -1);
}

void CKVBPropertyPageWithToolbar2::OnMoveDown2() {
    MoveFocusRow(second_, 1);
}

void CKVBPropertyPageWithToolbar2::OnUpdateMoveDown2() {
    // Passes false because EnableGrid governs only the first grid; its state must not switch off
    // the buttons of the second.
    UpdateMoveButton(second_, ID_KVB_GRID_MOVE_DOWN2, 1, false);
}

void CKVBPropertyPageWithToolbar2::OnUpdateMoveUp2() {
    UpdateMoveButton(second_, ID_KVB_GRID_MOVE_UP2, -1, false);
}

BOOL CKVBPropertyPageWithToolbar2::OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) {
    if (code == vlm::ui::CN_COMMAND) {
        switch (id) {
        case ID_KVB_GRID_ADD2:
            OnAdd2();
            return TRUE;
        case ID_KVB_GRID_DELETE2:
            OnDelete2();
            return TRUE;
        case ID_KVB_GRID_MOVE_UP2:
            OnMoveUp2();
            return TRUE;
        case ID_KVB_GRID_MOVE_DOWN2:
            OnMoveDown2();
            return TRUE;
        default:
            break;
        }
    } else if (code == vlm::ui::CN_UPDATE_COMMAND_UI) {
        if (id == ID_KVB_GRID_MOVE_UP2) {
            OnUpdateMoveUp2();
            return TRUE;
        }
        if (id == ID_KVB_GRID_MOVE_DOWN2) {
            OnUpdateMoveDown2();
            return TRUE;
        }
    }
    // The first toolbar's commands are left to the base class, which handles them for first_.
    return CKVBPropertyPageWithToolbar::OnCmdMsg(id, code, state);
}

void CKVBPropertyPageWithToolbar2::OnGridNotify(vlm::ui::GridCtrl& grid, int code, vlm::ui::CellID cell) {
    // Notifications of the first grid, and other codes, go to the base class, which makes its own
    // check of the grid.
    if (code == vlm::ui::GVN_SELCHANGED && &grid == &second_.grid)
        UpdateSecondToolbarButtons();
    else
        CKVBPropertyPageWithToolbar::OnGridNotify(grid, code, cell);
}

void CKVBPropertyPageWithToolbar2::MergePendingGroups(CKVBVariablePageImpl& target) const {
    CKVBPropertyPageWithToolbar::MergePendingGroups(target);
    second_.grid.MergePendingGroups(target);
}

BOOL CKVBPropertyPageWithToolbar2::OnKillActive() {
    // Both grids can hold an open editor; the second is closed here, the first by the base class.
    second_.grid.EndEditing();
    return CKVBPropertyPageWithToolbar::OnKillActive();
}

void CKVBPropertyPageWithToolbar2::OnDestroy() {
    second_.grid.ClearVariableMenu();
    CKVBPropertyPageWithToolbar::OnDestroy();
}
