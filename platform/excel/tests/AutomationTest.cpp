// The automation surface as late-bound callers use it: one DISPID per member name on every object, the
// fixed numbers, the calls a spreadsheet worker makes with 16-bit arguments and omitted options, closing
// and quitting, and creation by ProgID through the class registry.
#include "platform/atl/Registration.h"
#include "platform/com/ClassRegistry.h"
#include "platform/excel/tests/ExcelTestSupport.h"
#include "platform/testing/TempHome.h"

#include <dlfcn.h>

#include <map>
#include <thread>

namespace automation_test {
using namespace excel_test;

// The tests rely on this layout: headings in row 1, one person in row 2, so row 3 is the first
// free one, and a second sheet with no cells at all.
constexpr const char* kTwoSheets = R"PY(
import sys, openpyxl
wb = openpyxl.Workbook()
wb.active.title = "Names"
wb.active.append(["Name", "Email"])
wb.active.append(["Ann", "ann@example.org"])
wb.create_sheet("Log")
wb.save(sys.argv[1])
)PY";

// Reads the file with a separate library, so a test sees what was really written and not what the
// server still holds in memory. A sheet without cells prints as an empty list.
constexpr const char* kDumpRows = R"PY(
import sys, openpyxl
for ws in openpyxl.load_workbook(sys.argv[1]).worksheets:
    print(ws.title, list(ws.iter_rows(values_only=True)))
)PY";

// Sets the type tag and the 16-bit field by hand, so that the argument arrives as VT_I2 and the
// server has to accept that type for an index or a flag.
vlm::Variant Short(int16_t value) {
    vlm::Variant v;
    v.Get()->vt = VT_I2;
    v.Get()->iVal = value;
    return v;
}

// Each test gets a fresh folder, file and application. Members are destroyed in reverse order, so
// the application is released before the folder that holds its file.
class AutomationTest : public ::testing::Test {
protected:
    void SetUp() override {
        path = folder.File("book.xlsx");
        // A fatal failure in SetUp makes googletest skip the test body, so no test runs on a file
        // that was not made.
        ScriptRun run = RunPython(folder, kTwoSheets, {path});
        ASSERT_EQ(run.status, 0) << run.output;
    }

    TempFolder folder;
    std::string path;
    ComPtr<IDispatch> application = NewApplication();
};

// Asks every object for every name. The first DISPID found for a name is remembered and each later
// answer is compared with it, so a caller may look a name up on one object and use the number on
// another.
TEST_F(AutomationTest, EachMemberNameHasOneDispidOnEveryObject) {
    Outcome workbooks = Get(application.Get(), u"Workbooks");
    Outcome workbook = Call(workbooks.Object(), u"Open", {Text(path)});
    ASSERT_EQ(workbook.hr, S_OK) << workbook.description;
    Outcome sheets = Get(workbook.Object(), u"Sheets");
    ComPtr<IDispatch> sheet = SheetOf(workbook.Object(), vlm::Variant(1));
    ComPtr<IDispatch> range = RangeOf(sheet.Get(), "A1:B2");
    // These are borrowed pointers; the outcomes and ComPtrs above own the objects and live to the
    // end of the test.
    IDispatch* objects[] = {application.Get(), workbooks.Object(), workbook.Object(),
                            sheets.Object(),   sheet.Get(),        range.Get()};
    const std::u16string_view names[] = {
        u"Workbooks", u"Quit",  u"Cells", u"Range", u"Close", u"Save",         u"Saved", u"Sheets", u"Open",
        u"Columns",   u"Count", u"Item",  u"Row",   u"Rows",  u"SpecialCells", u"Value", u"Value2", u"Name"};
    std::map<std::u16string_view, DISPID> seen;
    for (std::u16string_view name : names) {
        int answered = 0;
        for (IDispatch* object : objects) {
            const DISPID id = IdOf(object, name);
            // An object need not know every name: Quit, for one, may be unknown to a range. Only
            // the answers given have to agree.
            if (id == DISPID_UNKNOWN)
                continue;
            ++answered;
            // emplace leaves an existing entry alone, so it->second is the first object's number,
            // whichever object is asked now.
            auto [it, fresh] = seen.emplace(name, id);
            EXPECT_EQ(it->second, id) << std::string(name.begin(), name.end());
        }
        // A name that no object knows would otherwise pass, since nothing would have been
        // compared.
        EXPECT_GT(answered, 0) << std::string(name.begin(), name.end());
    }
    EXPECT_EQ(seen[u"Count"], 0x76);
    EXPECT_EQ(seen[u"Item"], 0xAA);
    EXPECT_EQ(seen[u"Name"], 0x6E);
    EXPECT_EQ(seen[u"Value2"], 0x56C);
    // Lookups ignore case.
    EXPECT_EQ(IdOf(range.Get(), u"VALUE2"), 0x56C);
}

// Follows one session from Open to Quit, partly by raw DISPID and partly by name, then reads the
// file back. The steps build on each other: the append position comes from the last used cell, and
// the final dump shows both appended values.
TEST_F(AutomationTest, AWorkersCallsReadAndWriteCells) {
    using namespace vlm::excel::dispid;
    const WORD get = DISPATCH_PROPERTYGET;
    Outcome workbooks = InvokeId(application.Get(), IdOf(application.Get(), u"Workbooks"), get);
    std::vector<vlm::Variant> open{Text(path)};
    // Twelve omitted options after the path make thirteen arguments, so Open has to treat
    // placeholders as absent and not as values.
    for (int i = 0; i < 12; ++i)
        open.push_back(Missing());
    Outcome workbook = InvokeId(workbooks.Object(), IdOf(workbooks.Object(), u"Open"), DISPATCH_METHOD, open);
    ASSERT_EQ(workbook.hr, S_OK) << workbook.description;
    Outcome sheets = InvokeId(workbook.Object(), IdOf(workbook.Object(), u"Sheets"), get);
    EXPECT_EQ(InvokeId(sheets.Object(), kCount, get).result->lVal, 2);
    // Sheet indexes count from 1, so 2 is the added sheet "Log".
    Outcome second = InvokeId(sheets.Object(), kItem, get, {Short(2)});
    EXPECT_EQ(TextOf(InvokeId(second.Object(), kName, get).result), "Log");
    Outcome sheet = InvokeId(sheets.Object(), kItem, get, {Short(1)});
    ASSERT_EQ(sheet.hr, S_OK);

    // Headings through Range("A1", "Z1").Value: a 1-by-26 array.
    Outcome headings = Get(Get(sheet.Object(), u"Range", {Text("A1"), Text("Z1")}).Object(), u"Value");
    ASSERT_EQ(headings.result.Type(), VT_ARRAY | VT_VARIANT);
    LONG upper = 0;
    // SafeArrayGetUBound numbers dimensions from 1, and the second one holds the columns. Z is the
    // 26th column, so an upper bound of 26 means that columns count from 1.
    SafeArrayGetUBound(headings.result->parray, 2, &upper);
    EXPECT_EQ(upper, 26);

    Outcome cells = Get(sheet.Object(), u"Cells");
    // The ComPtr is made before item goes out of scope, so the cell outlives the call that
    // returned it. The check inside is an EXPECT because googletest's ASSERT macros need a
    // function returning void.
    auto cell = [&](int16_t row, int16_t column) {
        Outcome item = Get(cells.Object(), u"Item", {Short(row), Short(column)});
        EXPECT_EQ(item.hr, S_OK) << item.description;
        return ComPtr<IDispatch>(item.Object());
    };
    EXPECT_EQ(TextOf(Get(cell(2, 2).Get(), u"Value").result), "ann@example.org");
    // Row 3 lies below the data: a cell that does not exist reads as an empty value, not as an
    // error.
    EXPECT_EQ(Get(cell(3, 1).Get(), u"Value").result.Type(), VT_EMPTY);

    // Append after the last used cell.
    Outcome last = Call(cells.Object(), u"SpecialCells", {vlm::Variant(11), Missing()});
    // The last used row is 2, so the new row is 3.
    const LONG target = Get(last.Object(), u"Row").result->lVal + 1;
    EXPECT_EQ(target, 3);
    EXPECT_EQ(
        InvokeId(cell(static_cast<int16_t>(target), 1).Get(), kValue2, DISPATCH_PROPERTYPUT, {Text("Bob")})
            .hr,
        S_OK);
    // Text beginning with "=" has to come back character for character, as the dump at the end
    // shows.
    EXPECT_EQ(InvokeId(cell(static_cast<int16_t>(target), 2).Get(), kValue2, DISPATCH_PROPERTYPUT,
                       {Text("=HYPERLINK(\"x\")")})
                  .hr,
              S_OK);

    // Closing as the worker does: Saved = TRUE, Save, Close(SaveChanges = 0).
    ASSERT_EQ(Put(workbook.Object(), u"Saved", vlm::Variant(true)), S_OK);
    ASSERT_EQ(Call(workbook.Object(), u"Save").hr, S_OK);
    ASSERT_EQ(Call(workbook.Object(), u"Close", {Short(0), Missing(), Missing()}).hr, S_OK);
    EXPECT_EQ(Get(workbooks.Object(), u"Count").result->lVal, 0);
    EXPECT_EQ(Call(application.Get(), u"Quit").hr, S_OK);

    ScriptRun run = RunPython(folder, kDumpRows, {path});
    EXPECT_EQ(run.output,
              "Names [('Name', 'Email'), ('Ann', 'ann@example.org'), ('Bob', '=HYPERLINK(\"x\")')]\n"
              "Log []\n");
}

// Keeps references to a workbook and a range across Quit. The objects stay callable but answer
// with an exception, and the edit made before Quit must not reach the file.
TEST_F(AutomationTest, AClosedWorkbookAnswersErrorsAndWritesNothing) {
    Outcome workbook = OpenWorkbook(application.Get(), path);
    ComPtr<IDispatch> range = RangeOf(SheetOf(workbook.Object(), vlm::Variant(1)).Get(), "C1");
    // Opening the same file again gives the workbook already open.
    Outcome again = OpenWorkbook(application.Get(), path);
    // Compares interface pointers, so the second open has to return the same object and not
    // another view of the file.
    EXPECT_EQ(again.Object(), workbook.Object());
    ASSERT_EQ(Put(range.Get(), u"Value2", Text("unsaved")), S_OK);
    // The write one line up is what turns Saved to false.
    EXPECT_EQ(Get(workbook.Object(), u"Saved").result->boolVal, VARIANT_FALSE);
    ASSERT_EQ(Call(application.Get(), u"Quit").hr, S_OK); // closes without saving

    Outcome late = Get(range.Get(), u"Value2");
    EXPECT_EQ(late.hr, DISP_E_EXCEPTION);
    EXPECT_NE(late.description.find("closed"), std::string::npos) << late.description;
    EXPECT_EQ(Call(workbook.Object(), u"Save").hr, DISP_E_EXCEPTION);
    // Closing a closed workbook succeeds, unlike Save, so cleanup code may call Close again
    // without checking.
    EXPECT_EQ(Call(workbook.Object(), u"Close").hr, S_OK);
    // Had the value in C1 been written, each row of "Names" would show three values instead of
    // two.
    EXPECT_EQ(RunPython(folder, kDumpRows, {path}).output,
              "Names [('Name', 'Email'), ('Ann', 'ann@example.org')]\nLog []\n");
}

// A workbook made by Add has a name but no file, so Save fails until SaveAs gives it one. From
// then on Name, FullName, Path and the lookup in Workbooks all follow the new file.
TEST_F(AutomationTest, ANewWorkbookIsSavedUnderANewName) {
    Outcome workbooks = Get(application.Get(), u"Workbooks");
    Outcome added = Call(workbooks.Object(), u"Add");
    ASSERT_EQ(added.hr, S_OK);
    EXPECT_EQ(TextOf(Get(added.Object(), u"Name").result), "Book1");
    EXPECT_EQ(Call(added.Object(), u"Save").hr, DISP_E_EXCEPTION); // no file yet
    ASSERT_EQ(
        Put(RangeOf(SheetOf(added.Object(), Text("Sheet1")).Get(), "B2").Get(), u"Value2", vlm::Variant(5.0)),
        S_OK);
    const std::string target = folder.File("new.xlsx");
    ASSERT_EQ(Call(added.Object(), u"SaveAs", {Text(target)}).hr, S_OK);
    EXPECT_EQ(TextOf(Get(added.Object(), u"FullName").result), target);
    EXPECT_EQ(TextOf(Get(added.Object(), u"Path").result), folder.Path());
    // The type is checked before the object is used: if the lookup fails, an empty value is
    // compared and the test fails normally instead of calling through something that is no object.
    EXPECT_EQ(TextOf(Get(workbooks.Object(), u"Item", {Text("new.xlsx")}).result.Type() == VT_DISPATCH
                         ? Get(Get(workbooks.Object(), u"Item", {Text("new.xlsx")}).Object(), u"Name").result
                         : vlm::Variant()),
              "new.xlsx");
    // openpyxl lists rows from A1, so the single value in B2 appears as two rows of two, with the
    // other three places None.
    EXPECT_EQ(RunPython(folder, kDumpRows, {target}).output, "Sheet1 [(None, None), (None, 5)]\n");
}

// Item counts from 1 relative to the range's first cell, B2. With three columns, (2, 3) is one
// down and two right, $D$3. The single index 5 is four steps on, one full row and one column,
// $C$3. On Rows or Columns one index picks a whole row or column of the range.
TEST_F(AutomationTest, ItemWalksCellsRowsAndColumnsOfARange) {
    Outcome workbook = OpenWorkbook(application.Get(), path);
    ComPtr<IDispatch> range = RangeOf(SheetOf(workbook.Object(), vlm::Variant(1)).Get(), "B2:D5");
    struct Case {
        const char* through; // "" for the range itself
        std::vector<vlm::Variant> index;
        const char* address;
    };
    const std::vector<Case> cases = {
        {"", {vlm::Variant(1), vlm::Variant(1)}, "$B$2"},
        {"", {vlm::Variant(2), vlm::Variant(3)}, "$D$3"},
        {"", {vlm::Variant(0), vlm::Variant(0)}, "$A$1"}, // relative to the top-left cell
        {"", {vlm::Variant(5)}, "$C$3"},                  // the fifth cell, row by row
        {"Rows", {vlm::Variant(2)}, "$B$3:$D$3"},
        {"Columns", {vlm::Variant(3)}, "$D$2:$D$5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        IDispatch* base = range.Get();
        // Declared outside the if because base may point to the object it owns, which has to live
        // until Item has been called.
        Outcome view;
        if (*c.through) {
            // Widens character by character, which is correct only because the names in the table
            // are ASCII.
            view = Get(range.Get(), std::u16string(c.through, c.through + std::strlen(c.through)));
            base = view.Object();
        }
        Outcome item = Get(base, u"Item", c.index);
        ASSERT_EQ(item.hr, S_OK) << item.description;
        EXPECT_EQ(TextOf(Get(item.Object(), u"Address").result), c.address);
    }
    EXPECT_EQ(Get(range.Get(), u"Count").result->lVal, 12);
    EXPECT_EQ(Get(Get(range.Get(), u"Rows").Object(), u"Count").result->lVal, 4);
    EXPECT_EQ(Get(Get(range.Get(), u"Columns").Object(), u"Count").result->lVal, 3);
    EXPECT_EQ(Get(range.Get(), u"Row").result->lVal, 2);
    EXPECT_EQ(Get(range.Get(), u"Column").result->lVal, 2);
    // Zero and negative indexes are allowed while the result stays on the sheet. Row -5 counted
    // from row 2 is 2 - 5 - 1 = -4, above the first row, hence the bad index.
    EXPECT_EQ(Get(range.Get(), u"Item", {vlm::Variant(-5), vlm::Variant(1)}).scode, DISP_E_BADINDEX);
    EXPECT_EQ(Get(SheetOf(workbook.Object(), vlm::Variant(1)).Get(), u"Range", {Text("A1:?")}).hr,
              DISP_E_EXCEPTION);
}

// Each writer fills its own column, A to C, in rows 11 to 210, so no two threads write the same
// cell and every value can be checked afterwards. A lost or misplaced write shows up as a wrong
// number in the block read at the end.
TEST_F(AutomationTest, CallsFromSeveralThreadsAreServedOneAtATime) {
    Outcome workbook = OpenWorkbook(application.Get(), path);
    ComPtr<IDispatch> sheet = SheetOf(workbook.Object(), vlm::Variant(1));
    constexpr int kWriters = 3;
    constexpr int kCellsEach = 200;
    std::vector<std::thread> writers;
    // w is captured by value because the loop changes it while the threads run. The other captures
    // are references, which hold because the threads are joined before the test returns.
    for (int w = 0; w < kWriters; ++w)
        writers.emplace_back([&, w] {
            for (int i = 1; i <= kCellsEach; ++i) {
                ComPtr<IDispatch> cell = Get(Get(sheet.Get(), u"Cells").Object(), u"Item",
                                             {vlm::Variant(10 + i), vlm::Variant(w + 1)})
                                             .result->pdispVal;
                EXPECT_EQ(Put(cell.Get(), u"Value2", vlm::Variant(double(w * 1000 + i))), S_OK);
                // Searches for the last cell while other threads add cells. The answer depends on
                // timing and is not compared; the call is there to mix reads with the writes.
                Get(Call(Get(sheet.Get(), u"Cells").Object(), u"SpecialCells", {vlm::Variant(11)}).Object(),
                    u"Row");
            }
        });
    for (std::thread& writer : writers)
        writer.join();
    // Read only after the joins, so the block holds all writes. Columns A to C are the three
    // writers and array row i is sheet row 10 + i.
    Outcome block = Get(RangeOf(sheet.Get(), "A11:C210").Get(), u"Value2");
    ASSERT_EQ(block.result.Type(), VT_ARRAY | VT_VARIANT);
    for (LONG w = 0; w < kWriters; ++w)
        for (LONG i = 1; i <= kCellsEach; ++i) {
            LONG indices[2] = {i, w + 1};
            vlm::Variant value;
            ASSERT_EQ(SafeArrayGetElement(block.result->parray, indices, value.Get()), S_OK);
            // i stays at or below 200, so w * 1000 + i is unique: the fifth value of writer 2 is
            // 2005, in C15, and cannot be mistaken for another writer's.
            EXPECT_EQ(value->dblVal, w * 1000 + i);
        }
}

// Goes the way of an outside caller: the library registers itself, the ProgID gives the CLSID, and
// the class is created from that.
TEST(ExcelRegistrationTest, CallersCreateTheApplicationByItsProgId) {
    vlm::testing::TempHome home;
    // RTLD_NOW resolves every function at load, so an unresolved one fails here and not in a later
    // call. RTLD_LOCAL keeps the library's symbols from being used to resolve those of others.
    void* library = dlopen(VLM_EXCEL_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr);
    auto registerServer = reinterpret_cast<HRESULT (*)()>(dlsym(library, "DllRegisterServer"));
    ASSERT_NE(registerServer, nullptr);
    ASSERT_EQ(registerServer(), S_OK);
    // The handle is needed only for registration. Creation below goes through CoCreateInstance and
    // not through this handle.
    dlclose(library);

    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(u"Excel.Application", &clsid), S_OK);
    ComPtr<IDispatch> application;
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IDispatch,
                               reinterpret_cast<void**>(application.ReleaseAndGetAddressOf())),
              S_OK);
    EXPECT_EQ(TextOf(Get(application.Get(), u"Name").result), "Microsoft Excel");
    // The object is released first, since its code lives in the library that the next call may
    // unload.
    application = nullptr;
    CoFreeUnusedLibraries();
}

} // namespace automation_test
