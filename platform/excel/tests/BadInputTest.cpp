// Files that are no workbook, damaged ones, and sheets whose
// extent or size is large: errors with a text, no crash, and the file on disk always whole.
#include "platform/excel/tests/ExcelTestSupport.h"

namespace bad_input_test {
using namespace excel_test;

// Writes a small workbook of one sheet at argv[1]; argv[2] replaces the sheet XML when given ("" keeps it).
constexpr const char* kRawWorkbook = R"PY(
import sys, zipfile
path = sys.argv[1]
sheet = sys.argv[2] if len(sys.argv) > 2 and sys.argv[2] else (
    '<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">'
    '<sheetData><row r="1"><c r="A1"><v>1</v></c></row></sheetData></worksheet>')
rows = int(sys.argv[3]) if len(sys.argv) > 3 else 0
if rows:
    sheet = ('<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">'
             '<dimension ref="A1:A%d"/><sheetData>' % rows +
             ''.join('<row r="%d"><c r="A%d"><v>%d</v></c></row>' % (i, i, i) for i in range(1, rows + 1)) +
             '</sheetData></worksheet>')
ns = 'http://schemas.openxmlformats.org'
with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("[Content_Types].xml",
        '<Types xmlns="%s/package/2006/content-types">'
        '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
        '<Default Extension="xml" ContentType="application/xml"/>'
        '<Override PartName="/xl/workbook.xml" '
        'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
        '<Override PartName="/xl/worksheets/sheet1.xml" '
        'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/></Types>' % ns)
    z.writestr("_rels/.rels", '<Relationships xmlns="%s/package/2006/relationships">'
        '<Relationship Id="rId1" Type="%s/officeDocument/2006/relationships/officeDocument" '
        'Target="xl/workbook.xml"/></Relationships>' % (ns, ns))
    z.writestr("xl/workbook.xml", '<workbook xmlns="%s/spreadsheetml/2006/main" '
        'xmlns:r="%s/officeDocument/2006/relationships"><sheets>'
        '<sheet name="Only" sheetId="1" r:id="rId1"/></sheets></workbook>' % (ns, ns))
    z.writestr("xl/_rels/workbook.xml.rels", '<Relationships xmlns="%s/package/2006/relationships">'
        '<Relationship Id="rId1" Type="%s/officeDocument/2006/relationships/worksheet" '
        'Target="worksheets/sheet1.xml"/></Relationships>' % (ns, ns))
    z.writestr("xl/worksheets/sheet1.xml", sheet)
)PY";

// Prints the last row, then A1, then column A of that last row, so one line shows both the extent
// of the sheet and its content.
constexpr const char* kReadMaxRow = R"PY(
import sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1]).worksheets[0]
print(ws.max_row, ws["A1"].value, ws.cell(row=ws.max_row, column=1).value)
)PY";

// The dimension openpyxl reports and the last row of the sheet's XML, without openpyxl walking a million
// rows.
constexpr const char* kReadTallSheet = R"PY(
import re, sys, zipfile, openpyxl
ws = openpyxl.load_workbook(sys.argv[1], read_only=True).worksheets[0]
xml = zipfile.ZipFile(sys.argv[1]).read("xl/worksheets/sheet1.xml").decode()
print(ws.max_row, re.findall(r'<row r="(\d+)">', xml[-300:])[-1], re.findall(r'<t[^>]*>([^<]*)</t>', xml[-300:])[-1])
)PY";

// Rewrites the inflated size an archive records for one entry (argv[2]) to argv[3], in its local header and
// in the central directory, leaving its data as it was.
constexpr const char* kFakeInflatedSize = R"PY(
import struct, sys, zipfile
path, name, size = sys.argv[1], sys.argv[2], int(sys.argv[3])
data = bytearray(open(path, "rb").read())
info = zipfile.ZipFile(path).getinfo(name)
struct.pack_into("<I", data, info.header_offset + 22, size)
at = data.find(b"PK\x01\x02")
while at >= 0:
    length = struct.unpack_from("<H", data, at + 28)[0]
    if data[at + 46:at + 46 + length].decode() == name:
        struct.pack_into("<I", data, at + 24, size)
    at = data.find(b"PK\x01\x02", at + 4)
open(path, "wb").write(data)
)PY";

// Each test builds its own files in a fresh folder. The application is declared last and so is
// released before the folder is destroyed.
class BadInputTest : public ::testing::Test {
protected:
    // Makes a one-sheet file and returns its path. An empty sheetXml keeps the built-in sheet with
    // 1 in A1; a nonzero rows replaces either sheet with that many one-cell rows. A failed script
    // is reported by EXPECT, since ASSERT cannot be used in a function that returns a value.
    std::string Workbook(const std::string& name, const std::string& sheetXml = "", int rows = 0) {
        const std::string path = folder.File(name);
        ScriptRun run = RunPython(folder, kRawWorkbook, {path, sheetXml, std::to_string(rows)});
        EXPECT_EQ(run.status, 0) << run.output;
        return path;
    }

    TempFolder folder;
    ComPtr<IDispatch> application = NewApplication();
};

// Covers text, an empty file, half an archive, an archive without entries, a missing file, a
// folder and a single changed byte. All but the last have to fail in Open with an exception. The
// count at the end shows that failed opens leave nothing behind in Workbooks.
TEST_F(BadInputTest, FilesThatAreNoWorkbookFailToOpenWithAText) {
    const std::string valid = Workbook("valid.xlsx");
    std::string bytes;
    {
        std::ifstream in(valid, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    struct Case {
        const char* name;
        // A std::string and not a C string, because the contents hold NUL bytes and would be cut
        // at the first one.
        std::string content;
        const char* textHas;
    };
    std::string flipped = bytes;
    // XOR with a nonzero mask always changes the byte, whatever it was.
    flipped[bytes.size() / 3] ^= 0x5A; // inside the compressed data of an entry
    // The truncated copy loses the central directory, which a ZIP archive keeps at its end, so
    // there is no list of entries to read. The last case is built from 4 + 18 = 22 bytes, the
    // length of the record that closes an archive.
    const Case cases[] = {
        {"text.xlsx", "just some text\n", "not a workbook"},
        {"empty.xlsx", "", "not a workbook"},
        {"truncated.xlsx", bytes.substr(0, bytes.size() / 2), "not a workbook"},
        {"nothing-inside.xlsx", "PK\x05\x06" + std::string(18, '\0'), "not a workbook"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The stream is a temporary, destroyed at the end of the statement. This flushes and
        // closes the file before it is opened below.
        std::ofstream(folder.File(c.name), std::ios::binary) << c.content;
        Outcome opened = OpenWorkbook(application.Get(), folder.File(c.name));
        EXPECT_EQ(opened.hr, DISP_E_EXCEPTION);
        EXPECT_NE(opened.description.find(c.textHas), std::string::npos) << opened.description;
    }
    Outcome missing = OpenWorkbook(application.Get(), folder.File("absent.xlsx"));
    EXPECT_EQ(missing.hr, DISP_E_EXCEPTION);
    EXPECT_NE(missing.description.find("Cannot open"), std::string::npos) << missing.description;
    // Only the error code is checked here; the wording for a folder is left open.
    Outcome folderPath = OpenWorkbook(application.Get(), folder.Path());
    EXPECT_EQ(folderPath.hr, DISP_E_EXCEPTION);

    // A flipped byte in compressed data fails the open or the first read of the sheet, never more.
    std::ofstream(folder.File("flipped.xlsx"), std::ios::binary) << flipped;
    Outcome opened = OpenWorkbook(application.Get(), folder.File("flipped.xlsx"));
    // Which entry the byte falls in depends on how the archive was packed, so both outcomes are
    // accepted: a failed open, or an open workbook whose read gives a value or an exception. Any
    // other code, or a crash, fails the test.
    if (opened.hr == S_OK) {
        Outcome value = Get(RangeOf(SheetOf(opened.Object(), vlm::Variant(1)).Get(), "A1").Get(), u"Value2");
        EXPECT_TRUE(value.hr == S_OK || value.hr == DISP_E_EXCEPTION);
    } else {
        EXPECT_EQ(opened.hr, DISP_E_EXCEPTION);
    }
    Outcome count = Get(Get(application.Get(), u"Workbooks").Object(), u"Count");
    // Only the flipped file can have stayed open, so the expected count follows from its result.
    EXPECT_EQ(count.result->lVal, opened.hr == S_OK ? 1 : 0);
}

// Each file is a sound archive with a bad sheet. Open has to succeed, because a sheet is parsed
// only when it is first used, and the damage then comes up as an exception on the first read.
TEST_F(BadInputTest, ADamagedSheetFailsWhenItIsRead) {
    struct Case {
        const char* name;
        const char* sheetXml;
    };
    // In order: markup that breaks off, a wrong document element, a cell name with row 0, a row
    // beyond the 1,048,576 of the grid, a number that does not parse, and a reference to shared
    // string 3 in an archive that has no string table.
    const Case cases[] = {
        {"not-xml.xlsx", "<worksheet><sheetData><row"},
        {"not-a-sheet.xlsx", "<chartsheet/>"},
        {"bad-cell-name.xlsx",
         "<worksheet><sheetData><row r=\"1\"><c r=\"A0\"><v>1</v></c></row></sheetData></worksheet>"},
        {"row-outside.xlsx",
         "<worksheet><sheetData><row r=\"2000000\"><c><v>1</v></c></row></sheetData></worksheet>"},
        {"bad-number.xlsx",
         "<worksheet><sheetData><row r=\"1\"><c r=\"A1\"><v>x1</v></c></row></sheetData></worksheet>"},
        {"missing-string.xlsx",
         "<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>3</v></c></row></sheetData></worksheet>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome opened = OpenWorkbook(application.Get(), Workbook(c.name, c.sheetXml));
        ASSERT_EQ(opened.hr, S_OK) << opened.description;
        // A1 is asked for in every case, even where the damage is elsewhere: the bad row number
        // 2000000 fails the read of the whole sheet, not just of that row.
        Outcome value = Get(RangeOf(SheetOf(opened.Object(), vlm::Variant(1)).Get(), "A1").Get(), u"Value2");
        EXPECT_EQ(value.hr, DISP_E_EXCEPTION);
        EXPECT_NE(value.description.find("damaged"), std::string::npos) << value.description;
    }
}

// A workbook whose cell A1 holds shared string 1 of 5,000, string N the text "N" and 1,000 dots: more than
// one batch of entries. The table is broken by a NUL byte after its first entry.
constexpr const char* kNulInSharedStrings = R"PY(
import sys, zipfile
ns = 'http://schemas.openxmlformats.org'
strings = ''.join('<si><t>%d%s</t></si>' % (n, '.' * 1000) for n in range(5000)).replace('</si>', '</si>\0', 1)
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("[Content_Types].xml",
        '<Types xmlns="%s/package/2006/content-types">'
        '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
        '<Default Extension="xml" ContentType="application/xml"/>'
        '<Override PartName="/xl/workbook.xml" '
        'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/></Types>' % ns)
    z.writestr("_rels/.rels", '<Relationships xmlns="%s/package/2006/relationships">'
        '<Relationship Id="rId1" Type="%s/officeDocument/2006/relationships/officeDocument" '
        'Target="xl/workbook.xml"/></Relationships>' % (ns, ns))
    z.writestr("xl/workbook.xml", '<workbook xmlns="%s/spreadsheetml/2006/main" '
        'xmlns:r="%s/officeDocument/2006/relationships"><sheets>'
        '<sheet name="Only" sheetId="1" r:id="rId1"/></sheets></workbook>' % (ns, ns))
    z.writestr("xl/_rels/workbook.xml.rels", '<Relationships xmlns="%s/package/2006/relationships">'
        '<Relationship Id="rId1" Type="%s/officeDocument/2006/relationships/worksheet" '
        'Target="worksheets/sheet1.xml"/><Relationship Id="rId2" '
        'Type="%s/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/>'
        '</Relationships>' % (ns, ns, ns))
    z.writestr("xl/worksheets/sheet1.xml", '<worksheet xmlns="%s/spreadsheetml/2006/main"><sheetData>'
        '<row r="1"><c r="A1" t="s"><v>1</v></c></row></sheetData></worksheet>' % ns)
    z.writestr("xl/sharedStrings.xml", '<sst xmlns="%s/spreadsheetml/2006/main">%s</sst>' % (ns, strings))
)PY";

// XML holds no NUL: a shared-string table with one is damaged, not read as far as the NUL in each batch of
// its entries, where cell A1 read the string of another number.
TEST_F(BadInputTest, ASharedStringTableHoldingANulIsDamaged) {
    const std::string path = folder.File("nul-strings.xlsx");
    // 5,000 entries of a little over 1,000 bytes come to about 5 MB, above the 4 MiB of
    // kXmlBatchBytes. The table therefore spans more than one batch, with the NUL in the first.
    ScriptRun run = RunPython(folder, kNulInSharedStrings, {path});
    ASSERT_EQ(run.status, 0) << run.output;
    Outcome opened = OpenWorkbook(application.Get(), path);
    // The failure comes from Open itself, unlike a damaged sheet, which opens and fails on its
    // first read.
    EXPECT_EQ(opened.hr, DISP_E_EXCEPTION);
    EXPECT_NE(opened.description.find("damaged"), std::string::npos) << opened.description;
}

// Changes only the recorded size of the sheet and leaves its data alone. The size claimed must
// neither be trusted for an allocation nor be exceeded while inflating, and each case has its own
// error text.
TEST_F(BadInputTest, APartThatInflatesBeyondWhatItSaysOrBeyondTheLimitIsRefused) {
    struct Case {
        const char* name;
        const char* size; // the inflated size the archive claims for the sheet
        const char* textHas;
    };
    // 4000000000 still fits the 32-bit size field, whose limit is 4294967295, and is refused as
    // too large although the real data is tiny. With 10, the data inflates past its claim and
    // counts as damaged.
    const Case cases[] = {
        {"claims-too-much.xlsx", "4000000000", "too large"},
        {"claims-too-little.xlsx", "10", "damaged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Workbook(c.name);
        ScriptRun run = RunPython(folder, kFakeInflatedSize, {path, "xl/worksheets/sheet1.xml", c.size});
        ASSERT_EQ(run.status, 0) << run.output;
        Outcome opened = OpenWorkbook(application.Get(), path);
        // Open succeeds because it does not inflate the sheet; the size matters only at the read
        // below.
        ASSERT_EQ(opened.hr, S_OK) << opened.description;
        Outcome value = Get(RangeOf(SheetOf(opened.Object(), vlm::Variant(1)).Get(), "A1").Get(), u"Value2");
        EXPECT_EQ(value.hr, DISP_E_EXCEPTION);
        EXPECT_NE(value.description.find(c.textHas), std::string::npos) << value.description;
    }
}

// The workbook has one sheet and indexes count from 1, so 2 is past the end, 0 is before the start
// and "Other" matches no name. All three give the same error.
TEST_F(BadInputTest, AMissingSheetIsABadIndex) {
    Outcome opened = OpenWorkbook(application.Get(), Workbook("one.xlsx"));
    ASSERT_EQ(opened.hr, S_OK);
    Outcome sheets = Get(opened.Object(), u"Sheets");
    for (vlm::Variant index : {vlm::Variant(2), vlm::Variant(0), Text("Other")}) {
        Outcome sheet = InvokeId(sheets.Object(), vlm::excel::dispid::kItem, DISPATCH_PROPERTYGET, {index});
        // The call itself reports DISP_E_EXCEPTION; the reason is in the exception's scode, so a
        // caller has to look at both.
        EXPECT_EQ(sheet.hr, DISP_E_EXCEPTION);
        EXPECT_EQ(sheet.scode, DISP_E_BADINDEX);
        EXPECT_FALSE(sheet.description.empty());
    }
}

// Edits the workbook in memory, then saves to a folder that does not exist. The error has to reach
// the caller, and the file first opened must keep its old content.
TEST_F(BadInputTest, ASaveThatCannotWriteLeavesTheFileAsItWas) {
    const std::string path = Workbook("locked.xlsx");
    Outcome opened = OpenWorkbook(application.Get(), path);
    ASSERT_EQ(opened.hr, S_OK);
    ASSERT_EQ(Put(RangeOf(SheetOf(opened.Object(), vlm::Variant(1)).Get(), "A2").Get(), u"Value2",
                  vlm::Variant(2.0)),
              S_OK);
    Outcome saved = Call(opened.Object(), u"SaveAs", {Text(folder.File("no-such-folder/copy.xlsx"))});
    EXPECT_EQ(saved.hr, DISP_E_EXCEPTION);
    EXPECT_NE(saved.description.find("Cannot save"), std::string::npos) << saved.description;
    // The output is last row 1, A1 = 1 and the last value 1. Had the edit reached the file, A2
    // would make it "2 1 2".
    EXPECT_EQ(RunPython(folder, kReadMaxRow, {path}).output, "1 1 1\n");
}

// Size questions have to be answered from the cells that exist, not from the dimension the file
// claims. Whatever would need the full grid is refused with an error, and clearing the grid has to
// finish in reasonable time.
TEST_F(BadInputTest, ASheetsExtentCostsNothingButItsCells) {
    // The dimension claims a million rows of 26 columns; two cells exist.
    const std::string path = Workbook(
        "sparse.xlsx",
        "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
        "<dimension ref=\"A1:Z1000000\"/><sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"
        "<row r=\"7\"><c r=\"C7\" t=\"inlineStr\"><is><t>x</t></is></c></row></sheetData></worksheet>");
    Outcome opened = OpenWorkbook(application.Get(), path);
    ASSERT_EQ(opened.hr, S_OK);
    ComPtr<IDispatch> sheet = SheetOf(opened.Object(), vlm::Variant(1));
    Outcome used = Get(Get(sheet.Get(), u"UsedRange").Object(), u"Address");
    // The range reaches from A1 to C7, the outermost existing cells; the claimed Z1000000 plays no
    // part.
    EXPECT_EQ(TextOf(used.result), "$A$1:$C$7");
    Outcome cells = Get(sheet.Get(), u"Cells");
    Outcome last = Call(cells.Object(), u"SpecialCells", {vlm::Variant(11)});
    ASSERT_EQ(last.hr, S_OK);
    EXPECT_EQ(Get(last.Object(), u"Row").result->lVal, 7);
    EXPECT_EQ(Get(last.Object(), u"Column").result->lVal, 3);
    // Cells spans the full grid of 1,048,576 rows by 16,384 columns, whatever the sheet holds.
    EXPECT_EQ(Get(Get(cells.Object(), u"Rows").Object(), u"Count").result->lVal, 1048576);
    EXPECT_EQ(Get(Get(cells.Object(), u"Columns").Object(), u"Count").result->lVal, 16384);
    // The whole grid as one array is refused, not attempted.
    Outcome all = Get(cells.Object(), u"Value2");
    EXPECT_EQ(all.hr, DISP_E_EXCEPTION);
    EXPECT_EQ(all.scode, E_OUTOFMEMORY);
    Outcome count = Get(cells.Object(), u"Count");
    // The product is 17,179,869,184 cells, beyond the 2,147,483,647 that a 32-bit LONG can carry,
    // so Count reports an overflow instead of a wrapped number.
    EXPECT_EQ(count.scode, DISP_E_OVERFLOW);
    // Clearing the whole grid touches only the cells that exist.
    ASSERT_EQ(Put(cells.Object(), u"Value2", vlm::Variant()), S_OK);
    // With no cell left, the used range falls back to the single cell A1.
    EXPECT_EQ(TextOf(Get(Get(sheet.Get(), u"UsedRange").Object(), u"Address").result), "$A$1");
}

// Takes a sheet of 1,000,000 rows through reading, appending and saving. The file is made by the
// script's rows argument, and each cell holds its own row number, so a read near the end shows
// whether rows were shifted or lost.
TEST_F(BadInputTest, AMillionRowsOfOneCellEachReadAndSave) {
    const std::string path = Workbook("tall.xlsx", "", 1000000);
    Outcome opened = OpenWorkbook(application.Get(), path);
    ASSERT_EQ(opened.hr, S_OK);
    ComPtr<IDispatch> sheet = SheetOf(opened.Object(), vlm::Variant(1));
    Outcome last = Call(Get(sheet.Get(), u"Cells").Object(), u"SpecialCells", {vlm::Variant(11), Missing()});
    const LONG lastRow = Get(last.Object(), u"Row").result->lVal;
    ASSERT_EQ(lastRow, 1000000);
    // Reads a row just before the last, whose value has to equal its row number.
    EXPECT_EQ(Get(RangeOf(sheet.Get(), "A999999").Get(), u"Value2").result->dblVal, 999999);
    // One row past the old end and still inside the grid, so the sheet has to grow by a row.
    ASSERT_EQ(Put(RangeOf(sheet.Get(), "A1000001").Get(), u"Value2", Text("appended")), S_OK);
    // Closes with true, which saves the changes first; there is no separate Save call.
    ASSERT_EQ(Call(opened.Object(), u"Close", {vlm::Variant(true)}).hr, S_OK);
    // The three values are the row count openpyxl reports in read-only mode, the last row element
    // and the last text element. That text is searched for in the sheet's own XML, so the test
    // also requires the appended string to be written inline and not to the shared strings.
    EXPECT_EQ(RunPython(folder, kReadTallSheet, {path}).output, "1000001 1000001 appended\n");
}

} // namespace bad_input_test
