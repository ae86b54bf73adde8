// Workbooks written by openpyxl read back with the same values, and what the stand-in saves reads back in
// openpyxl with the same values, formulas and untouched parts.
#include "platform/excel/tests/ExcelTestSupport.h"

namespace oracle_round_trip_test {
using namespace excel_test;

// A1.. of "First" and B2 of "Data"; A6 holds a formula whose cached value the script adds to the file,
// as openpyxl writes none.
constexpr const char* kWriteFixture = R"PY(
import datetime, re, sys, zipfile, openpyxl
from openpyxl.styles import Font
path = sys.argv[1]
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "First"
ws["A1"] = 42
ws["A2"] = 3.5
ws["A3"] = "hello"
ws["A4"] = True
ws["A5"] = datetime.datetime(2024, 5, 1)
ws["A6"] = "=SUM(A1:A2)"
ws["A7"] = "007"
ws["A8"] = "Gr\u00fc\u00dfe \u2713"
ws["A9"] = False
ws["A10"] = -0.125
ws["A1"].font = Font(bold=True)
data = wb.create_sheet("Data")
data["B2"] = "second"
wb.save(path)
with zipfile.ZipFile(path) as z:
    parts = {n: z.read(n) for n in z.namelist()}
sheet = parts["xl/worksheets/sheet1.xml"].decode()
sheet = re.sub(r'(<f>SUM\(A1:A2\)</f>)(<v\s*/>|<v></v>)?', r'\1<v>45.5</v>', sheet)
parts["xl/worksheets/sheet1.xml"] = sheet.encode()
with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
    for n, b in parts.items():
        z.writestr(n, b)
)PY";

// Prints each listed cell of the first sheet as "ADDRESS|type|value", formulas as written and, with
// data_only, their cached values.
constexpr const char* kReadCells = R"PY(
import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1], data_only=(sys.argv[2] == "cached"))
ws = wb.worksheets[int(sys.argv[3])]
for address in sys.argv[4].split(","):
    c = ws[address]
    print("%s|%s|%r" % (address, c.data_type, c.value))
)PY";

// Names every entry whose bytes differ between two archives, or that only one of them has.
constexpr const char* kCompareEntries = R"PY(
import sys, zipfile
a, b = zipfile.ZipFile(sys.argv[1]), zipfile.ZipFile(sys.argv[2])
na, nb = a.namelist(), b.namelist()
for n in sorted(set(na) | set(nb)):
    if n not in na or n not in nb or a.read(n) != b.read(n):
        print("differs", n)
print("order", "same" if na == nb else "changed")
)PY";

// Gives each test its own workbook, written by Python and opened through the application. Both
// sides meet only in the file at path: Put changes the open workbook, Save writes it to path, and
// ReadBack opens that file afresh, so a test has to save before it reads back.
class OracleRoundTripTest : public ::testing::Test {
protected:
    void SetUp() override {
        path = folder.File("book.xlsx");
        ScriptRun run = RunPython(folder, kWriteFixture, {path});
        // A fatal failure in SetUp makes googletest skip the test body, so no test runs on a
        // workbook that was not written or opened.
        ASSERT_EQ(run.status, 0) << run.output;
        application = NewApplication();
        Outcome opened = OpenWorkbook(application.Get(), path);
        ASSERT_EQ(opened.hr, S_OK) << opened.description;
        workbook = opened.Object();
        // Index 1 is "First", the sheet that the addresses in most tests refer to.
        sheet = SheetOf(workbook.Get(), vlm::Variant(1));
    }

    // Reads through a fresh Range each time. Value2 is the default because it gives a date as its
    // plain serial number.
    vlm::Variant Cell(IDispatch* onSheet, const std::string& address,
                      std::u16string_view property = u"Value2") {
        Outcome value = Get(RangeOf(onSheet, address).Get(), property);
        EXPECT_EQ(value.hr, S_OK) << address << ": " << value.description;
        // A member of a local is not moved implicitly on return, so without std::move the variant
        // would be copied.
        return std::move(value.result);
    }

    // The cells are a comma-separated list without spaces, printed in that order, one line each.
    // The sheet index counts from 0 as in Python, while SheetOf counts from 1. With cached set, a
    // formula cell shows its stored value instead of its text.
    std::string ReadBack(const std::string& cells, bool cached = false, int sheetIndex = 0) {
        ScriptRun run = RunPython(folder, kReadCells,
                                  {path, cached ? "cached" : "formulas", std::to_string(sheetIndex), cells});
        EXPECT_EQ(run.status, 0) << run.output;
        return run.output;
    }

    // Members are destroyed in reverse order, so the COM pointers are released before the folder
    // and the workbook in it are removed.
    TempFolder folder;
    std::string path;
    ComPtr<IDispatch> application;
    ComPtr<IDispatch> workbook;
    ComPtr<IDispatch> sheet;
};

TEST_F(OracleRoundTripTest, ReadsWhatOpenpyxlWrote) {
    struct Case {
        const char* address;
        VARTYPE type;
        // Serves booleans as well: VARIANT_TRUE is -1, so A4 holds -1.0 here and is cast back
        // before the comparison.
        double number;
        const char* text;
    };
    const Case cases[] = {
        {"A1", VT_R8, 42, nullptr},
        {"A2", VT_R8, 3.5, nullptr},
        {"A3", VT_BSTR, 0, "hello"},
        {"A4", VT_BOOL, VARIANT_TRUE, nullptr},
        {"A5", VT_R8, 45413, nullptr}, // 2024-05-01 as a serial number
        {"A6", VT_R8, 45.5, nullptr},  // the formula's cached value
        {"A7", VT_BSTR, 0, "007"},
        {"A8", VT_BSTR, 0,
         "Gr\xC3\xBC\xC3\x9F"
         "e \xE2\x9C\x93"},
        {"A9", VT_BOOL, VARIANT_FALSE, nullptr},
        {"A10", VT_R8, -0.125, nullptr},
        {"A11", VT_EMPTY, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        vlm::Variant value = Cell(sheet.Get(), c.address);
        // Fatal, because the type decides which union member may be read below.
        ASSERT_EQ(value.Type(), c.type);
        if (c.type == VT_R8) {
            EXPECT_DOUBLE_EQ(value->dblVal, c.number);
        } else if (c.type == VT_BOOL) {
            EXPECT_EQ(value->boolVal, static_cast<VARIANT_BOOL>(c.number));
        } else if (c.type == VT_BSTR) {
            EXPECT_EQ(TextOf(value), c.text);
        }
    }
    // Value gives dates as dates, Value2 the serial number; Formula gives the formula text.
    vlm::Variant date = Cell(sheet.Get(), "A5", u"Value");
    ASSERT_EQ(date.Type(), VT_DATE);
    EXPECT_DOUBLE_EQ(date->date, 45413);
    EXPECT_EQ(TextOf(Cell(sheet.Get(), "A6", u"Formula")), "=SUM(A1:A2)");
    // The second sheet, by name.
    EXPECT_EQ(TextOf(Cell(SheetOf(workbook.Get(), Text("data")).Get(), "B2")), "second");
}

// Writes every value first, then saves once and compares the whole listing, so expected has to be
// built in the same order as addresses.
TEST_F(OracleRoundTripTest, OpenpyxlReadsWhatWasWritten) {
    struct Case {
        const char* address;
        vlm::Variant value;
        const char* readBack; // "ADDRESS|type|repr" as openpyxl reports it
    };
    vlm::Variant date;
    date.Get()->vt = VT_DATE;
    // Noon on 2024-05-01: the half is half a day. Reading it back as type n shows that the put
    // gave the cell no date format, since openpyxl would otherwise report type d.
    date.Get()->date = 45413.5;
    vlm::Variant count;
    count.Get()->vt = VT_I2;
    count.Get()->iVal = 7;
    // The type letters are openpyxl's: n for numbers and also for empty cells, s for text, b for
    // booleans. An XML parser turns a raw CR LF into LF, so B9 comes back whole only if the
    // carriage return is stored in escaped form.
    const Case cases[] = {
        {"B1", vlm::Variant(2.25), "B1|n|2.25"},
        {"B2", count, "B2|n|7"},
        {"B3", Text("plain"), "B3|s|'plain'"},
        {"B4", Text("=1+2"), "B4|s|'=1+2'"}, // text stays text
        {"B5", Text("0042"), "B5|s|'0042'"},
        {"B6", vlm::Variant(true), "B6|b|True"},
        {"B7", date, "B7|n|45413.5"},
        {"B8", Text("  spaced & <tagged>  "), "B8|s|'  spaced & <tagged>  '"},
        {"B9", Text("line\r\nbreak\ttab"), "B9|s|'line\\r\\nbreak\\ttab'"},
        {"B10", Text(" "), "B10|s|' '"}, // blanks at either end are kept
        {"B11", Text("a & b\n"), "B11|s|'a & b\\n'"},
        {"A3", Text(""), "A3|n|None"},         // empty text empties the cell
        {"A1", vlm::Variant(), "A1|n|None"},   // so does Empty, over a number
        {"A6", vlm::Variant(1.5), "A6|n|1.5"}, // and a value replaces a formula
    };
    std::string addresses, expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        ASSERT_EQ(Put(RangeOf(sheet.Get(), c.address).Get(), u"Value2", c.value), S_OK);
        addresses += (addresses.empty() ? "" : ",") + std::string(c.address);
        expected += std::string(c.readBack) + "\n";
    }
    // Values read back as written before the save too.
    EXPECT_EQ(TextOf(Cell(sheet.Get(), "B4")), "=1+2");
    // This reads the open workbook, not the file, so it checks the line break and tab apart from
    // any XML escaping.
    EXPECT_EQ(TextOf(Cell(sheet.Get(), "B9")), "line\r\nbreak\ttab");
    EXPECT_EQ(Cell(sheet.Get(), "A3").Type(), VT_EMPTY);

    ASSERT_EQ(Call(workbook.Get(), u"Save").hr, S_OK);
    EXPECT_EQ(ReadBack(addresses), expected);
    // What was not written is unchanged, the formula's cached value included.
    EXPECT_EQ(ReadBack("A2,A4,A5,A7"),
              "A2|n|3.5\nA4|b|True\nA5|d|datetime.datetime(2024, 5, 1, 0, 0)\nA7|s|'007'\n");
}

// An edit to another cell of the same sheet must leave the formula in A6 alone, both its text and
// its stored result 45.5, which is 42 + 3.5.
TEST_F(OracleRoundTripTest, FormulasKeepTheirTextAndCachedValues) {
    ASSERT_EQ(Put(RangeOf(sheet.Get(), "C1").Get(), u"Value2", vlm::Variant(1.0)), S_OK);
    ASSERT_EQ(Call(workbook.Get(), u"Save").hr, S_OK);
    // openpyxl shows either formulas or stored values for a load, so two separate reads are
    // needed.
    EXPECT_EQ(ReadBack("A6"), "A6|f|'=SUM(A1:A2)'\n");
    EXPECT_EQ(ReadBack("A6", true), "A6|n|45.5\n");
}

TEST_F(OracleRoundTripTest, ASaveChangesOnlyTheWrittenSheet) {
    const std::string before = folder.File("before.xlsx");
    // The copy has to be taken before Save, which writes over the file at path.
    std::filesystem::copy_file(path, before);
    ASSERT_EQ(Put(RangeOf(SheetOf(workbook.Get(), Text("Data")).Get(), "C3").Get(), u"Value2", Text("new")),
              S_OK);
    ASSERT_EQ(Call(workbook.Get(), u"Save").hr, S_OK);

    // The script compares the unpacked bytes of each entry and then the order of the names, so a
    // part that was merely rewritten with other bytes would show up too.
    ScriptRun run = RunPython(folder, kCompareEntries, {before, path});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, "differs xl/worksheets/sheet2.xml\norder same\n");
    // Index 1 is "Data". Its old cell B2 must survive next to the new C3.
    EXPECT_EQ(ReadBack("B2,C3", false, 1), "B2|s|'second'\nC3|s|'new'\n");
    // No temporary file is left beside the workbook.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.Path()))
        ++files;
    EXPECT_EQ(files, 3u); // book, before and the script
}

TEST_F(OracleRoundTripTest, BlocksGoInAndOutAsArrays) {
    // Each bound is a count followed by a lower bound: two rows and three columns, both starting
    // at 1.
    SAFEARRAYBOUND bounds[2] = {{2, 1}, {3, 1}};
    SAFEARRAY* array = SafeArrayCreate(VT_VARIANT, 2, bounds);
    const vlm::Variant values[2][3] = {{vlm::Variant(1.0), Text("two"), vlm::Variant(true)},
                                       {Text("=x"), vlm::Variant(), vlm::Variant(6.0)}};
    // The indices go row first and start at 1, while the C++ array starts at 0, hence the - 1.
    for (LONG r = 1; r <= 2; ++r)
        for (LONG c = 1; c <= 3; ++c) {
            LONG indices[2] = {r, c};
            // SafeArrayPutElement copies the VARIANT, so values stays intact for the comparison
            // below. The cast is needed only because the parameter is not const.
            ASSERT_EQ(SafeArrayPutElement(array, indices, const_cast<VARIANT*>(values[r - 1][c - 1].Get())),
                      S_OK);
        }
    vlm::Variant block;
    block.Get()->vt = VT_ARRAY | VT_VARIANT;
    block.Get()->parray = array;
    ASSERT_EQ(Put(RangeOf(sheet.Get(), "D2:F3").Get(), u"Value2", block), S_OK);
    // One value fills a whole block.
    ASSERT_EQ(Put(RangeOf(sheet.Get(), "H1:I2").Get(), u"Value2", vlm::Variant(9.0)), S_OK);

    vlm::Variant back = Cell(sheet.Get(), "D2:F3");
    ASSERT_EQ(back.Type(), VT_ARRAY | VT_VARIANT);
    LONG low = 0, high = 0;
    // Dimension 1 is the rows and dimension 2 the columns. The array that comes back must count
    // from 1, like the one put in.
    ASSERT_EQ(SafeArrayGetUBound(back->parray, 1, &high), S_OK);
    ASSERT_EQ(SafeArrayGetLBound(back->parray, 2, &low), S_OK);
    EXPECT_EQ(high, 2);
    EXPECT_EQ(low, 1);
    for (LONG r = 1; r <= 2; ++r)
        for (LONG c = 1; c <= 3; ++c) {
            LONG indices[2] = {r, c};
            vlm::Variant element;
            ASSERT_EQ(SafeArrayGetElement(back->parray, indices, element.Get()), S_OK);
            // A copy, because ChangeType converts in place and values is const.
            vlm::Variant wanted = values[r - 1][c - 1];
            // The types are compared before the conversion to text, which would hide the
            // difference between the number 1 and the text "1".
            ASSERT_EQ(element.Type(), wanted.Type()) << r << "," << c;
            // Once the types match, text lets one comparison serve numbers, strings and booleans.
            // An empty element has no value left to compare.
            if (wanted.Type() != VT_EMPTY) {
                ASSERT_EQ(element.ChangeType(VT_BSTR), S_OK);
                ASSERT_EQ(wanted.ChangeType(VT_BSTR), S_OK);
                EXPECT_EQ(TextOf(element), TextOf(wanted));
            }
        }

    ASSERT_EQ(Call(workbook.Get(), u"Save").hr, S_OK);
    // E3 received the Empty element and stays without a value, and D3 keeps "=x" as text, not as a
    // formula. H1 and I2 are opposite corners of the block filled from one value.
    EXPECT_EQ(ReadBack("D2,E2,F2,D3,E3,F3,H1,I2"),
              "D2|n|1\nE2|s|'two'\nF2|b|True\nD3|s|'=x'\nE3|n|None\nF3|n|6\nH1|n|9\nI2|n|9\n");
}

} // namespace oracle_round_trip_test
