#include "platform/excel/CellStore.h"

#include <gtest/gtest.h>

namespace cell_store_test {
using vlm::excel::Area;
using vlm::excel::CellKind;
using vlm::excel::CellStore;

void Fill(CellStore& cells, uint32_t row, uint32_t column) {
    cells.Upsert(row, column).kind = CellKind::Number;
}

void Clear(CellStore& cells, uint32_t row, uint32_t column) {
    cells.Upsert(row, column).ClearContents();
    cells.DropIfBare(row, column);
}

// The last cell and the used area follow every write and clear, the last column's too.
TEST(CellStoreTest, TheUsedAreaFollowsWritesAndClears) {
    CellStore cells;
    EXPECT_EQ(cells.UsedArea(), Area{});
    EXPECT_EQ(cells.LastColumn(), 0u);
    Fill(cells, 5, 3);
    Fill(cells, 2, 5);
    Fill(cells, 9, 2);
    EXPECT_EQ(cells.UsedArea(), (Area{2, 2, 9, 5}));
    Fill(cells, 4, 5); // a second cell in the last column
    Clear(cells, 2, 5);
    EXPECT_EQ(cells.LastColumn(), 5u);
    Clear(cells, 4, 5);
    EXPECT_EQ(cells.UsedArea(), (Area{5, 2, 9, 3}));
    Clear(cells, 9, 2);
    EXPECT_EQ(cells.UsedArea(), (Area{5, 3, 5, 3}));
    Clear(cells, 5, 3);
    EXPECT_EQ(cells.UsedArea(), Area{});
    EXPECT_EQ(cells.LastColumn(), 0u);
    // Clearing a cell that was never there changes nothing.
    Clear(cells, 7, 7);
    EXPECT_EQ(cells.LastColumn(), 0u);
}

TEST(CellStoreTest, CellsReadInAnyOrderAreCountedOnceSorted) {
    CellStore cells;
    cells.Add(3, 4);
    cells.Add(1, 2);
    cells.Add(3, 4); // the same cell again: the later one stays
    cells.Add(2, 6);
    cells.FinishAdding();
    EXPECT_EQ(cells.Cells().size(), 3u);
    EXPECT_EQ(cells.UsedArea(), (Area{1, 2, 3, 6}));
    Clear(cells, 2, 6);
    EXPECT_EQ(cells.UsedArea(), (Area{1, 2, 3, 4}));
    Fill(cells, 3, 1);
    EXPECT_EQ(cells.UsedArea(), (Area{1, 1, 3, 4}));
}

} // namespace cell_store_test
