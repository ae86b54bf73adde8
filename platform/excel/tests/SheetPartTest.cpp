// Reading a worksheet part's rows without a tree of the whole part: prefixed names, markup inside comments
// and CDATA, implied positions, and the same cells read back from what is written.
#include "platform/excel/SheetPart.h"
#include "platform/com/ComError.h"

#include <gtest/gtest.h>

namespace sheet_part_test {
using vlm::excel::Cell;
using vlm::excel::CellKind;
using vlm::excel::SheetPart;

std::string Describe(const SheetPart& part) {
    std::string out;
    for (const Cell& cell : part.Cells().Cells()) {
        out += vlm::excel::CellName(cell.row, cell.column) + "=";
        switch (cell.kind) {
        case CellKind::Empty:
            out += "(empty)";
            break;
        case CellKind::Number:
        case CellKind::Boolean:
        case CellKind::SharedText:
            out += std::to_string(cell.number);
            break;
        default:
            out += "'" + cell.text + "'";
        }
        if (cell.HasFormula())
            out += " f:" + cell.extras->formula;
        out += ";";
    }
    return out;
}

TEST(SheetPartTest, ReadsRowsAndWritesThemBack) {
    struct Case {
        const char* xml;
        const char* cells;
    };
    const Case cases[] = {
        {"<x:worksheet xmlns:x=\"s\"><!-- <x:sheetData><x:row> --><x:sheetData><x:row><x:c><x:v>1</x:v></x:c>"
         "<x:c t=\"inlineStr\"><x:is><x:t><![CDATA[</x:row> & <]]></x:t></x:is></x:c></x:row><x:row>"
         "<x:c r=\"C2\" t=\"d\"><x:v>2024-05-01T12:00:00</x:v></x:c></x:row></x:sheetData></x:worksheet>",
         "A1=1.000000;B1='</x:row> & <';C2=45413.500000;"},
        {"<worksheet><sheetData><row r=\"4\"><c r=\"B4\" t=\"str\"><f>A1&amp;\"x\"</f><v>1x</v></c>"
         "<c r=\"A4\" t=\"e\"><v>#N/A</v></c></row></sheetData></worksheet>",
         "A4='#N/A';B4='1x' f:A1&\"x\";"},
        {"<worksheet><sheetData><row r=\"1\"><c r=\"A1\" "
         "t=\"inlineStr\"><is><t>a_x0001_b_x005F_x0041_\r\nc</t>"
         "</is></c></row></sheetData></worksheet>",
         "A1='a\x01"
         "b_x0041_\nc';"},
        {"<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>_x000D_x001C__x0041</t>"
         "</is></c></row></sheetData></worksheet>",
         "A1='\rx001C__x0041';"},
        {"<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>t_x000D\x1C</t>"
         "</is></c></row></sheetData></worksheet>",
         "A1='t_x000D\x1C';"},
        {"<worksheet><sheetData><row r=\"3\"><c r=\"B3\"><v>1</v></c><c r=\"A3\"><v>2</v></c></row>"
         "<row r=\"1\"><c r=\"A1\"><v>3</v></c><c r=\"A1\"><v>4</v></c></row></sheetData></worksheet>",
         "A1=4.000000;A3=2.000000;B3=1.000000;"},
        {"<worksheet><sheetData><row r=\"1\"><c r=\"A1\"><v>3</v></c><c r=\"A1\"><v>4</v></c><c "
         "r=\"B1\"><v>5</v>"
         "</c></row></sheetData></worksheet>",
         "A1=4.000000;B1=5.000000;"},
        {"<worksheet><sheetData/><mergeCells/></worksheet>", ""},
        // A formula without its result holds no value, whichever type the cell names.
        {"<worksheet><sheetData><row><c t=\"inlineStr\"><f>A2</f></c><c "
         "t=\"inlineStr\"><f>A2</f><is><t/></is>"
         "</c><c t=\"str\"><f>A2</f><v></v></c><c "
         "t=\"inlineStr\"><is><t/></is></c></row></sheetData></worksheet>",
         "A1=(empty) f:A2;B1=(empty) f:A2;C1=(empty) f:A2;D1='';"},
        {"<worksheet><sheetData><row r=\"2\"><c><v>5</v></c></row>\n<!-- </worksheet> --></sheetData>"
         "<mergeCells/></worksheet>",
         "A2=5.000000;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        SheetPart part = SheetPart::Parse(c.xml, "sheet", 0);
        EXPECT_EQ(Describe(part), c.cells);
        const std::string written = part.Write();
        EXPECT_EQ(Describe(SheetPart::Parse(written, "sheet", 0)), c.cells) << written;
    }
}

TEST(SheetPartTest, BrokenRowsAreRefused) {
    const char* cases[] = {
        "<worksheet><sheetData><row><c><v>1</v></c></sheetData></worksheet>",
        "<worksheet><sheetData><row><c><v>1</v></c></row></worksheet>",
        "<worksheet><sheetData><row><c><v>1<!-- </v></c></row></sheetData></worksheet>",
        "<worksheet><sheetData><row><c t=\"q\"><v>1</v></c></row></sheetData></worksheet>",
        "<worksheet><sheetData><row><c><v>nan</v></c></row></sheetData></worksheet>",
        // The markup around the rows, the worksheet's own end included.
        "<worksheet><sheetData><row><c><v>1</v></c></row></sheetData>",
        "<worksheet><sheetData/>",
        "<worksheet><sheetData><row/></worksheet>",
        "<worksheet><sheetData><row></row>",
        "<worksheet><sheetData></sheetData></sheet>",
        "<worksheet><dimension ref=\"A1\"></sheetData><sheetData/></worksheet>",
        "</worksheet>",
    };
    for (const char* xml : cases)
        EXPECT_THROW(SheetPart::Parse(xml, "sheet", 0), vlm::ComError) << xml;
    // XML has no NUL character: one ends neither the markup around the rows nor a batch of rows.
    using namespace std::string_literals;
    for (
        const std::string& xml :
        {"<?xml /><s?>\0<worksheet>"s,
         "<worksheet><sheetData><row><c><v>1</v></c></row>\0<row><c><v>2</v></c></row></sheetData></worksheet>"s})
        EXPECT_THROW(SheetPart::Parse(xml, "sheet", 0), vlm::ComError) << xml;
}

// A shared-string cell names an entry of the table by its whole number; any other value names none, and the
// sheet is damaged, not read as a neighbouring entry.
TEST(SheetPartTest, ASharedStringIndexIsAWholeNumberOfTheTable) {
    const struct {
        const char* value;
        const char* cells; // null: refused
    } cases[] = {
        {"0", "A1=0.000000;"}, {" 3 ", "A1=3.000000;"}, {"2.0", "A1=2.000000;"}, {".2", nullptr},
        {"1.5", nullptr},      {"-1", nullptr},         {"4", nullptr},          {"1e300", nullptr},
        {"", nullptr},         {"x", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const std::string xml = std::string("<worksheet><sheetData><row><c t=\"s\"><v>") + c.value +
                                "</v></c></row></sheetData></worksheet>";
        if (!c.cells) {
            EXPECT_THROW(SheetPart::Parse(xml, "sheet", 4), vlm::ComError);
            continue;
        }
        const SheetPart part = SheetPart::Parse(xml, "sheet", 4);
        EXPECT_EQ(Describe(part), c.cells);
        EXPECT_EQ(Describe(SheetPart::Parse(part.Write(), "sheet", 4)), c.cells);
    }
}

// A date cell's ISO text is read as a date, or kept as text when it names none; a time of day that is
// negative or too large for a number is no date a program writes: the sheet is damaged, never computed.
TEST(SheetPartTest, ADateCellIsADateTextOrDamaged) {
    const struct {
        const char* value;
        const char* cells; // null: refused
    } cases[] = {
        {"2024-05-01T12:00:00", "A1=45413.500000;"},
        {"2024-05-01", "A1=45413.000000;"},
        {"2024-05-01T06:00", "A1=45413.250000;"},
        {"2024-13-01", "A1='2024-13-01';"},
        {"2024-05-01T24:00:00", "A1='2024-05-01T24:00:00';"},
        {"2024-05-01T12", "A1='2024-05-01T12';"},
        {"2024-05-01T12:04444444444444-0?-01T12:00:00", nullptr},
        {"2024-05-01T-1:00:00", nullptr},
        {"2024-05-01T-2147483648:00:00", nullptr},
        {"2024-05-01T12:-5:00", nullptr},
        {"2024-05-01T12:00:-1", nullptr},
        {"2024-05-01T12:00:1e400", nullptr},
        {"2024-05-01T12:00:nan", nullptr},
        {"99999999999-05-01", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const std::string xml = std::string("<worksheet><sheetData><row><c t=\"d\"><v>") + c.value +
                                "</v></c></row></sheetData></worksheet>";
        if (!c.cells) {
            EXPECT_THROW(SheetPart::Parse(xml, "sheet", 0), vlm::ComError);
            continue;
        }
        const SheetPart part = SheetPart::Parse(xml, "sheet", 0);
        EXPECT_EQ(Describe(part), c.cells);
        EXPECT_EQ(Describe(SheetPart::Parse(part.Write(), "sheet", 0)), c.cells);
    }
}

} // namespace sheet_part_test
