// The block reader over the real spreadsheet stand-in: every value it gives, across its growing blocks, is
// the one the cell itself gives.
#include "zintar/ExcelAutomation.h"
#include "zintar/ExcelSheetAccess.h"
#include "zintar/tests/components/ExcelComponentTestSupport.h"

namespace excel_block_reader_test {

// Compares two ways of reading the same spreadsheet cells: through CKVBExcelBlockReader, and one
// cell at a time through KVBExcelCellValue, which serves as the reference. The test writes a
// workbook, opens it as a cache item, takes the sheet from that item and builds a fresh reader for
// each range it tries. Rows are asked for in rising order from 1, and a row's emptiness is checked
// against the cells just read.
class ExcelBlockReaderTest : public excel_component_test::ExcelComponentFixture {};

TEST_F(ExcelBlockReaderTest, ValuesAndEmptyRowsAreThoseOfTheCells) {
    // 70 rows from B3, their first cell a text, a number or nothing, every seventh row empty.
    excel_component_test::SheetRows rows;
    // Row i lands in sheet row i + 2: i = 1 gives 'r1', 1, 'x' in B3:D3, i = 3 leaves B5 empty,
    // and i = 7 leaves sheet row 9 empty. Row 70 is empty as well, so the last filled sheet row is
    // 71 and the larger cases read past it.
    for (int i = 1; i <= 70; ++i) {
        if (i % 7 == 0)
            rows.push_back({"None", "None", "None"});
        else
            rows.push_back({i % 3 == 0 ? "None" : "'r" + std::to_string(i) + "'", std::to_string(i), "'x'"});
    }
    const std::string path = Book("block.xlsx");
    WriteBook(path, rows, "B3");
    ComPtr<IKVBExcelCacheItem> item = KVBExcelOpenItem(nullptr, path, 0);
    ASSERT_TRUE(item);
    const CKVBExcelDriver sheet = KVBExcelSheetOf(item.Get());
    ASSERT_FALSE(sheet.Empty());
    struct Case {
        const char* what;
        bool useRange;
        const char* rangeText;
        int32_t firstColumn, columns, lastRow;
    };
    const Case cases[] = {
        {"the whole sheet, three columns past the blocks' first sizes", false, "", 2, 3, 75},
        {"a range, its first two columns", true, "B3:D80", 1, 2, 78},
        {"a range, one column beyond it", true, "B3:C80", 3, 1, 78},
        {"one cell", true, "C5:C5", 1, 1, 1},
        {"one row read as one block of several columns", true, "B4:D4", 1, 3, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CKVBExcelDriver range = KVBExcelChooseRange(sheet, c.useRange, c.rangeText);
        CKVBExcelBlockReader reader(sheet, range, c.firstColumn, c.columns, c.lastRow);
        for (int32_t row = 1; row <= c.lastRow; ++row) {
            bool empty = true;
            for (int32_t column = c.firstColumn; column < c.firstColumn + c.columns; ++column) {
                const vlm::Variant cell = KVBExcelCellValue(range, row, column);
                const vlm::Variant& read = reader.Value(row, column);
                ASSERT_EQ(read.Type(), cell.Type()) << row << "," << column;
                if (cell.Type() != VT_EMPTY) {
                    EXPECT_EQ(KVBExcelCellText(read), KVBExcelCellText(cell)) << row << "," << column;
                }
                empty = empty && cell.Type() == VT_EMPTY;
            }
            EXPECT_EQ(reader.RowEmpty(row), empty) << row;
        }
    }
    // A reader over zero columns has no cell that could fill a row, so the row has to count as
    // empty.
    CKVBExcelBlockReader none(sheet, KVBExcelCells(sheet), 1, 0, 10);
    EXPECT_TRUE(none.RowEmpty(1));
    KVBExcelCloseItem(item.Get());
}

} // namespace excel_block_reader_test
