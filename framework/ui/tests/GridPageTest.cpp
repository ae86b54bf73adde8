/*
 * Drives a page with two grids and their toolbars as a user would, by button clicks, typed keys
 * and focus changes, and then reads the grids back. Show fills the grids from names and table, so
 * a test sets these beforehand. Row 0 holds the header and an empty row follows the data; Column
 * skips the header but keeps that last row, which is why most expected lists end in an empty
 * string. The toolbar commands work on the focus row, so the focus cell is set before a click, and
 * the command moves it on for the next one.
 */
#include "framework/ui/Resources.h"
#include "framework/ui/tests/GridTestPage.h"
#include "platform/ui/testing/UiDriving.h"

#include <QAbstractScrollArea>
#include <QToolBar>

using vlm::ui::CellID;
using vlm::ui::testing::Click;

namespace {

// Enabled looks at the first toolbar alone, while Command searches the whole sheet for the id and
// so serves both toolbars. A failed ASSERT inside Command leaves that helper but not the test that
// called it.
class GridPage : public GridPageFixture {
protected:
    bool Enabled(UINT id) { return page.GetToolBar().IsButtonEnabled(id); }
    void Command(UINT id) { ASSERT_TRUE(Click(sheet->GetWidget(), static_cast<int>(id))) << id; }
};

// Empty lines and rows are left out; a cell's blanks are its own (a replacement text " = ").
TEST_F(GridPage, TextFillsOneRowPerLineAndComesBackAsTyped) {
    // Both "\r\n" and "\n" end a line. The empty second line is dropped, while the last one, a
    // single blank, counts as text and gets a row.
    page.names = "a\r\n\r\n  b  \n = \n \n";
    Show();
    EXPECT_EQ(List().GetItemText(0, 0), "Header Names");
    EXPECT_EQ(Column(List()), (std::vector<std::string>{"a", "  b  ", " = ", " ", ""}));
    std::string text;
    // 6 equals the row count: the header, four texts and the empty last row. The text itself has
    // four lines, as header and empty row are not written.
    EXPECT_EQ(page.GridToText(text), 6);
    EXPECT_EQ(text, "a\n  b  \n = \n \n");
}

TEST_F(GridPage, LongLinesStayWhole) {
    const std::string longLine(5000, 'x');
    page.names = longLine + "\nshort";
    Show();
    EXPECT_EQ(Column(List()), (std::vector<std::string>{longLine, "short", ""}));
    ASSERT_TRUE(Click(sheet->GetWidget(), IDOK));
    EXPECT_EQ(page.names, longLine + "\nshort\n") << "OK writes the whole line back";
}

TEST_F(GridPage, EditingTheLastRowAppendsARowOfTheSameKinds) {
    page.table = {{"Total", "/tmp/a.txt"}};
    Show();
    // names is empty here, so row 1 is the first data row and the last one at once.
    EditTo(List(), 1, 0, "first");
    EXPECT_EQ(Column(List()), (std::vector<std::string>{"first", ""}))
        << "a text in the last row appends a row";
    EditTo(List(), 2, 0, "");
    EXPECT_EQ(Column(List()), (std::vector<std::string>{"first", ""})) << "an empty text does not";
    EditTo(List(), 1, 0, "changed");
    EXPECT_EQ(List().GetRowCount(), 3) << "nor does a row above the last";

    // With one table entry, row 2 is the empty last row. Ending the edit appends row 3 before Tab
    // moves the focus, so the focus finds a cell to go to.
    EditTo(Table(), 2, 1, "/tmp/b.txt", Qt::Key_Tab);
    ASSERT_EQ(Table().GetRowCount(), 4);
    EXPECT_EQ(&Table().GetCell(3, 0)->GetRuntimeClass(), &CKVBGridVariableCell2::runtimeClass);
    // The mask keeps the bits that tell the cell kinds apart, so other states the new row may have
    // by now do not upset the comparison.
    EXPECT_EQ(Table().GetItemState(3, 0) & 0xF000, KVB_CELL_VARIABLE);
    EXPECT_EQ(Table().GetItemState(3, 1) & 0xF000, KVB_CELL_FILE);
    EXPECT_EQ(Table().GetFocusCell(), (CellID{3, 0})) << "Tab went on into the new row";
}

TEST_F(GridPage, AddInsertsAtTheFocusRowAndEditsIt) {
    page.names = "a\nb\n";
    page.table = {{"Total", "/tmp/a.txt"}};
    Show();
    // An unusual height, so that finding it in the new row proves it was copied from the row
    // above.
    List().SetRowHeight(1, 31);
    // Row 2 holds "b". The new row takes its place and "b" moves down to row 3.
    List().SetFocusCell(2, 0);
    Command(ID_KVB_GRID_ADD);
    EXPECT_EQ(page.GetNewRow(), 2);
    EXPECT_EQ(List().GetRowHeight(2), 31) << "the height of row 1";
    EXPECT_EQ(List().GetFocusCell(), (CellID{2, 0}));
    QLineEdit* editor = Editor(List());
    ASSERT_NE(editor, nullptr) << "the new row is being edited";
    Type(editor, 0, "new");
    Type(editor, Qt::Key_Return);
    EXPECT_EQ(Column(List()), (std::vector<std::string>{"a", "new", "b", ""}));

    // Without a focus cell the new row goes first; it takes the kinds of the row below it.
    Table().SetFocusCell(-1, -1);
    Command(ID_KVB_GRID_ADD2);
    // Adding leaves an editor open on the new row; it is closed here, still empty, before the
    // cells are read.
    KVBEndInPlaceEditing();
    EXPECT_EQ(Column(Table()), (std::vector<std::string>{"", "Total", ""}));
    EXPECT_EQ(&Table().GetCell(1, 0)->GetRuntimeClass(), &CKVBGridVariableCell2::runtimeClass);
    EXPECT_EQ(Table().GetItemState(1, 1) & 0xF000, KVB_CELL_FILE);
}

TEST_F(GridPage, DeleteRemovesTheFocusRowButNeverTheLastDataRow) {
    page.names = "a\nb\nc\n";
    Show();
    // Three names fill rows 1 to 3, so row 4 is the empty last row. It can be deleted like the
    // others.
    List().SetFocusCell(4, 0);
    Command(ID_KVB_GRID_DELETE);
    EXPECT_EQ(Column(List()), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(List().GetFocusCell(), (CellID{3, 0})) << "the row above, when the last row went";
    List().SetFocusCell(1, 0);
    // The focus stays on row 1 while the rows below move up, so two clicks take "a" and then "b".
    Command(ID_KVB_GRID_DELETE);
    Command(ID_KVB_GRID_DELETE);
    EXPECT_EQ(Column(List()), (std::vector<std::string>{"c"}));
    Command(ID_KVB_GRID_DELETE);
    EXPECT_EQ(Column(List()), (std::vector<std::string>{""})) << "the only data row is cleared, not removed";
    EXPECT_EQ(List().GetFocusCell(), (CellID{1, 0}));
}

TEST_F(GridPage, MovesSwapTextsAndDataButKeepTheCellKinds) {
    page.table = {{"one", "/1"}, {"two", "/2"}};
    Show();
    Table().SetItemData(1, 1, 11);
    Table().SetItemData(2, 1, 22);
    // The extra bit marks row 2 alone. If states travelled with the texts, it would turn up in row
    // 1 after the move.
    Table().SetItemState(2, 1, KVB_CELL_FILE | 0x100);
    Table().SetFocusCell(1, 1);
    EXPECT_FALSE(page.GetSecondToolBar().IsButtonEnabled(ID_KVB_GRID_MOVE_UP2)) << "row 1 cannot move up";
    EXPECT_TRUE(page.GetSecondToolBar().IsButtonEnabled(ID_KVB_GRID_MOVE_DOWN2));
    Command(ID_KVB_GRID_MOVE_DOWN2);
    EXPECT_EQ(Column(Table(), 0), (std::vector<std::string>{"two", "one", ""}));
    EXPECT_EQ(Column(Table(), 1), (std::vector<std::string>{"/2", "/1", ""}));
    EXPECT_EQ(Table().GetItemData(2, 1), 11);
    EXPECT_EQ(Table().GetItemState(2, 1), KVB_CELL_FILE | 0x100) << "states stay in place";
    EXPECT_EQ(Table().GetFocusCell(), (CellID{2, 1}));
    EXPECT_FALSE(page.IsSecondRowsMoving()) << "only while the focus moves";
    // The second move carries "one" past the empty row into row 3, giving "two", "", "one". That
    // is the end of the grid, so the button goes off and a click on it reports failure. Two moves
    // up then restore the first order.
    Command(ID_KVB_GRID_MOVE_DOWN2);
    EXPECT_FALSE(page.GetSecondToolBar().IsButtonEnabled(ID_KVB_GRID_MOVE_DOWN2)) << "the last row cannot";
    EXPECT_FALSE(Click(sheet->GetWidget(), ID_KVB_GRID_MOVE_DOWN2));
    Command(ID_KVB_GRID_MOVE_UP2);
    Command(ID_KVB_GRID_MOVE_UP2);
    EXPECT_EQ(Column(Table(), 0), (std::vector<std::string>{"one", "two", ""}));
}

TEST_F(GridPage, AMoveIsToldFromAClickByTheRowsMovingFlag) {
    page.names = "a\nb\n";
    Show();
    // Filling and showing the page may have changed the focus already, so the record starts
    // afresh.
    page.rowsMovingSeen.clear();
    List().SetFocusCell(2, 0);
    Command(ID_KVB_GRID_MOVE_UP);
    EXPECT_EQ(Column(List()), (std::vector<std::string>{"b", "a", ""}));
    // FALSE comes from SetFocusCell above, TRUE from the focus change that the move itself makes.
    EXPECT_EQ(page.rowsMovingSeen, (std::vector<BOOL>{FALSE, TRUE}));
    EXPECT_FALSE(page.IsRowsMoving());
}

TEST_F(GridPage, MoveButtonsFollowTheFocusRowAndTheEnabledState) {
    page.names = "a\nb\n";
    Show();
    // Rows 1 and 2 hold "a" and "b", row 3 is the empty last row. That row may move up as well, so
    // "down" ends at row 3 and not at row 2.
    const struct Case {
        int row;
        bool up;
        bool down;
    } cases[] = {{1, false, true}, {2, true, true}, {3, true, false}};
    for (const Case& c : cases) {
        List().SetFocusCell(c.row, 0);
        EXPECT_EQ(Enabled(ID_KVB_GRID_MOVE_UP), c.up) << c.row;
        EXPECT_EQ(Enabled(ID_KVB_GRID_MOVE_DOWN), c.down) << c.row;
    }
    // From the middle row both moves are possible, so the buttons found off below are off because
    // of the disabling and not because of the row.
    List().SetFocusCell(2, 0);
    EXPECT_EQ(page.EnableGrid(FALSE), TRUE);
    for (const UINT id : {ID_KVB_GRID_ADD, ID_KVB_GRID_DELETE, ID_KVB_GRID_MOVE_UP, ID_KVB_GRID_MOVE_DOWN})
        EXPECT_FALSE(Enabled(id)) << id;
    for (int row = 0; row < List().GetRowCount(); ++row)
        EXPECT_TRUE(List().GetItemState(row, 0) & KVB_CELL_DISABLED) << "header included: " << row;
    EXPECT_FALSE(List().GetWidget()->isEnabled());
    EXPECT_FALSE(page.GetToolBar().GetWidget()->isEnabled());
    EXPECT_EQ(page.EnableGrid(FALSE), FALSE) << "unchanged";
    EXPECT_EQ(page.EnableGrid(TRUE), FALSE);
    EXPECT_EQ(List().GetItemState(0, 0) & KVB_CELL_DISABLED, 0u);
    EXPECT_TRUE(Enabled(ID_KVB_GRID_ADD));
    EXPECT_TRUE(Enabled(ID_KVB_GRID_MOVE_UP));
}

TEST_F(GridPage, TheToolbarSitsInTheHeaderRowWithItsTooltips) {
    Show();
    QWidget* toolbar = page.GetToolBar().GetWidget();
    ASSERT_NE(toolbar, nullptr);
    EXPECT_EQ(List().GetCell(0, 0)->GetWindow(), toolbar);
    EXPECT_EQ(List().GetRowHeight(0), 26);
    QRect header;
    List().GetCellRect(0, 0, &header);
    auto* view = static_cast<QAbstractScrollArea*>(List().GetWidget());
    // The toolbar is placed in page coordinates but the cell rectangle is relative to the grid's
    // viewport, so its corner is mapped before the two are compared.
    const QPoint cellTopLeft = view->viewport()->mapTo(page.GetWidget(), header.topLeft());
    EXPECT_EQ(toolbar->y(), cellTopLeft.y() + 2);
    // The right edge leaves room for a vertical scroll bar and one more pixel. With a cell at 10,
    // 300 wide, and a bar of 16, it lies at 10 + 300 - 16 - 1 = 293.
    EXPECT_EQ(toolbar->x() + toolbar->width(),
              cellTopLeft.x() + header.width() - vlm::ui::GridCtrl::GetVerticalScrollBarWidth() - 1);
    const std::vector<std::pair<UINT, const char*>> tips = {{ID_KVB_GRID_ADD, "Add"},
                                                            {ID_KVB_GRID_DELETE, "Delete"},
                                                            {ID_KVB_GRID_MOVE_UP, "Move Up"},
                                                            {ID_KVB_GRID_MOVE_DOWN, "Move Down"}};
    for (const auto& [id, tip] : tips)
        EXPECT_EQ(page.GetToolBar().GetButton(id)->toolTip(), tip);
    EXPECT_EQ(
        page.GetToolBar().GetCommands(),
        (std::vector<UINT>{ID_KVB_GRID_ADD, ID_KVB_GRID_DELETE, ID_KVB_GRID_MOVE_UP, ID_KVB_GRID_MOVE_DOWN}));

    // The toolbar keeps its place when the sheet grows.
    sheet->GetWidget()->resize(700, 600);
    // Lets the new layout take effect; the header rectangle is then read again, since its width
    // may have changed with the sheet.
    QApplication::processEvents();
    List().GetCellRect(0, 0, &header);
    EXPECT_EQ(toolbar->x() + toolbar->width(),
              view->viewport()->mapTo(page.GetWidget(), header.topLeft()).x() + header.width() -
                  vlm::ui::GridCtrl::GetVerticalScrollBarWidth() - 1);
}

} // namespace
