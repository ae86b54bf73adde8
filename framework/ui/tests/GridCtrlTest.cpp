/*
 * Exercises a grid control through direct calls, with no page or sheet around it. The fixture
 * attaches the grid to a plain window, and the tests then set columns and rows and read widths,
 * states and counts back. Several of them follow one pending narrowing of the last column, which
 * is used up either by the first row count change or by a resize that has columns to share the
 * width. The others cover the starting flags, disabling, and the row that append mode adds when an
 * edit ends.
 */
#include "framework/ui/GridCtrl.h"
#include "framework/ui/GridVariableCell.h"

#include <gtest/gtest.h>

namespace {

using vlm::ui::GridCtrl;

// A grid over a window that is never shown, so only the calls below change its columns.
class KVBGridCtrlTest : public testing::Test {
protected:
    void SetUp() override {
        window.resize(420, 200);
        grid.SubclassWidget(&window);
    }
    // Declared ahead of grid, so it is still there when grid is destroyed.
    vlm::ui::GridWindow window;
    CKVBGridCtrl grid;
};

TEST_F(KVBGridCtrlTest, StartsEditableInListModeWithoutSelectionOrHorizontalScrollBar) {
    EXPECT_TRUE(grid.IsEditable());
    EXPECT_TRUE(grid.GetListMode());
    EXPECT_FALSE(grid.IsSelectable());
    EXPECT_TRUE(grid.IsAppendMode());
    EXPECT_TRUE(grid.IsGridEnabled());
    EXPECT_TRUE(grid.IsNarrowingPending());
    grid.SetColumnCount(1);
    // Far wider than the 420 pixels of the window, so a horizontal bar would be due if the grid
    // allowed one.
    grid.SetColumnWidth(0, 5000);
    EXPECT_FALSE(grid.IsScrollBarShown(vlm::ui::SB_HORZ));
}

TEST_F(KVBGridCtrlTest, TheFirstRowCountChangeNarrowsTheLastColumnOnceAndAResizeSharesTheWidth) {
    grid.SetColumnCount(4);
    for (int col = 0; col < 4; ++col)
        grid.SetColumnWidth(col, 120);
    const int bar = GridCtrl::GetVerticalScrollBarWidth();
    ASSERT_GT(bar, 0);
    grid.SetRowCount(3);
    EXPECT_EQ(grid.GetColumnWidth(3), 120 - bar);
    EXPECT_EQ(grid.GetColumnWidth(0), 120);
    grid.InsertRow("x");
    EXPECT_EQ(grid.GetColumnWidth(3), 120 - bar) << "only once";
    EXPECT_FALSE(grid.IsNarrowingPending());

    // 403 shared by 4 columns gives 100 each; the remainder of 3 is dropped.
    grid.OnSize(0, 403, 150);
    for (int col = 0; col < 4; ++col)
        EXPECT_EQ(grid.GetColumnWidth(col), 100) << col;
    grid.SetRowCount(6);
    EXPECT_EQ(grid.GetColumnWidth(3), 100) << "the client width already leaves the scroll bar out";
    grid.OnSize(0, 0, 150);
    EXPECT_EQ(grid.GetColumnWidth(0), 100) << "an empty size changes nothing";
}

TEST_F(KVBGridCtrlTest, AResizeBeforeAnyRowCountChangeLeavesNothingToNarrow) {
    grid.SetColumnCount(2);
    // The resize gives 300 / 2 = 150 to each column and uses up the narrowing, so the row count
    // change below must not take the bar's width off again.
    grid.OnSize(0, 300, 100);
    grid.SetRowCount(2);
    EXPECT_EQ(grid.GetColumnWidth(1), 150);
    CKVBGridCtrl empty;
    vlm::ui::GridWindow emptyWindow;
    empty.SubclassWidget(&emptyWindow);
    empty.OnSize(0, 300, 100);
    EXPECT_TRUE(empty.IsNarrowingPending()) << "no columns to share the width";
}

TEST_F(KVBGridCtrlTest, DisablingMarksEveryCellAndTheWindow) {
    grid.SetColumnCount(2);
    grid.SetRowCount(3);
    grid.SetFixedRowCount(1);
    grid.SetItemState(1, 1, KVB_CELL_FILE);
    EXPECT_EQ(grid.EnableGrid(FALSE), TRUE);
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 2; ++col)
            EXPECT_TRUE(grid.GetItemState(row, col) & KVB_CELL_DISABLED) << row << "," << col;
    EXPECT_FALSE(window.isEnabled());
    // The result is the state before the call, hence TRUE for the first disabling, then FALSE here
    // and for the enabling that follows.
    EXPECT_EQ(grid.EnableGrid(FALSE), FALSE);
    EXPECT_EQ(grid.EnableGrid(TRUE), FALSE);
    EXPECT_EQ(grid.GetItemState(1, 1), KVB_CELL_FILE);
    EXPECT_TRUE(window.isEnabled());
}

TEST_F(KVBGridCtrlTest, AppendModeAddsARowOfTheEditedRowsKinds) {
    grid.SetColumnCount(2);
    grid.SetRowCount(2);
    grid.SetFixedRowCount(1);
    grid.SetCellType(1, 0, CKVBGridVariableCell::runtimeClass);
    // The read-only bit is there to show that the appended row does not inherit it.
    grid.SetItemState(1, 0, KVB_CELL_VARIABLE | vlm::ui::GVIS_READONLY);
    grid.SetItemState(1, 1, KVB_CELL_FILE);
    grid.OnEndEditCell(1, 1, "");
    EXPECT_EQ(grid.GetRowCount(), 2) << "an empty text appends nothing";
    grid.OnEndEditCell(1, 1, "text");
    ASSERT_EQ(grid.GetRowCount(), 3);
    EXPECT_EQ(grid.GetItemText(1, 1), "text");
    EXPECT_EQ(&grid.GetCell(2, 0)->GetRuntimeClass(), &CKVBGridVariableCell::runtimeClass);
    EXPECT_EQ(grid.GetItemState(2, 0), KVB_CELL_VARIABLE) << "the kind bits only";
    EXPECT_EQ(grid.GetItemState(2, 1), KVB_CELL_FILE);
    grid.SetAppendMode(FALSE);
    // Row 2 is the last row and the text is not empty, so the switched-off append mode alone keeps
    // the count at 3.
    grid.OnEndEditCell(2, 0, "more");
    EXPECT_EQ(grid.GetRowCount(), 3);
}

} // namespace
