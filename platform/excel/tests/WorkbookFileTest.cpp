// The workbook's file while it is held: another program's save is never overwritten, a second holder
// waits and then fails, a link keeps pointing at the workbook, a pipe is refused at once, nothing is left
// beside the file, and a saved workbook asks its readers to recalculate. openpyxl is the oracle.
#include "platform/excel/WorkbookFile.h"
#include "platform/excel/tests/ExcelTestSupport.h"

#include <sys/stat.h>

namespace workbook_file_test {
using namespace excel_test;

// A1 holds 1 and B1 a formula, which openpyxl saves without a result. openpyxl asks for
// recalculation on load by default, so the script turns that off; a later fullCalcOnLoad="1" then
// comes from the workbook under test.
constexpr const char* kMakeWorkbook = R"PY(
import sys, openpyxl
wb = openpyxl.Workbook()
wb.active["A1"] = 1
wb.active["B1"] = "=A1*2"
wb.calculation.fullCalcOnLoad = False
wb.save(sys.argv[1])
)PY";

// append writes below the last used row, so on the new workbook 7 lands in A2. int() makes the
// cell a number, not text.
constexpr const char* kAppendRow = R"PY(
import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
wb.active.append([int(sys.argv[2])])
wb.save(sys.argv[1])
)PY";

// Prints a Python list with None for an empty cell and a newline at the end, which is why the
// expected strings look like "[1, 7]\n".
constexpr const char* kColumnA = R"PY(
import sys, openpyxl
print([c.value for c in openpyxl.load_workbook(sys.argv[1]).active["A"]])
)PY";

constexpr const char* kCalculation = R"PY(
import sys, zipfile, re
xml = zipfile.ZipFile(sys.argv[1]).read("xl/workbook.xml").decode()
print(len(re.findall(r'<calcPr[^>]*fullCalcOnLoad="1"', xml)))
)PY";

class WorkbookFileTest : public ::testing::Test {
protected:
    // A test that meets a held lock waits this long before its open fails. The setting belongs to
    // the class, not to one workbook, so TearDown puts a longer wait back for whatever runs next
    // in the process.
    void SetUp() override { vlm::excel::WorkbookFile::SetLockWaitMilliseconds(50); }
    void TearDown() override { vlm::excel::WorkbookFile::SetLockWaitMilliseconds(5000); }

    std::string MakeWorkbook(const std::string& path) {
        ScriptRun run = RunPython(folder, kMakeWorkbook, {path});
        EXPECT_EQ(run.status, 0) << run.output;
        return path;
    }
    std::string ColumnA(const std::string& path) { return RunPython(folder, kColumnA, {path}).output; }
    // Writes through Value2 of the first sheet. A failure is recorded here with its description,
    // and the result goes back so that the caller can stop on it with ASSERT.
    HRESULT PutA(IDispatch* workbook, const std::string& cell, double value) {
        ComPtr<IDispatch> range = RangeOf(SheetOf(workbook, vlm::Variant(1)).Get(), cell);
        Outcome put =
            InvokeId(range.Get(), IdOf(range.Get(), u"Value2"), DISPATCH_PROPERTYPUT, {vlm::Variant(value)});
        EXPECT_EQ(put.hr, S_OK) << put.description;
        return put.hr;
    }
    // directory_iterator gives no fixed order, so the names are sorted before they are compared
    // with a whole list; a file that a save left behind makes the lists differ.
    std::vector<std::string> FolderEntries(const std::string& path) {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(path))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // Declared before the application and so destroyed after it: the application is released while
    // the folder object still exists.
    TempFolder folder;
    ComPtr<IDispatch> application = NewApplication();
};

// Another program appended 7 while the workbook was held: rows added below follow its row, keeping their
// gap; a change to a row that was there (A1, or the formula in B1) is refused, and so is every later save.
TEST_F(WorkbookFileTest, AnotherProgramsSaveWhileHeldIsKeptAndOnlyAddedRowsFollowIt) {
    // The book has one row when opened, and the other program's 7 makes it two. A2 was one row
    // past the end and goes to row 3; A4 was three past and goes to row 5, which leaves rows 3 and
    // 4 as None.
    const struct {
        const char* cell;
        bool saved;
        const char* columnA;
    } cases[] = {
        {"A2", true, "[1, 7, 3]\n"},
        {"A4", true, "[1, 7, None, None, 5]\n"},
        {"A1", false, "[1, 7]\n"},
        {"B1", false, "[1, 7]\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cell);
        const std::string path = MakeWorkbook(folder.File("book.xlsx"));
        Outcome opened = OpenWorkbook(application.Get(), path);
        ASSERT_EQ(opened.hr, S_OK) << opened.description;
        ASSERT_EQ(RunPython(folder, kAppendRow, {path, "7"}).status, 0);
        // The number put is the cell's row plus one, so A2 gets 3 and A4 gets 5; B1 gets 0, which
        // replaces its formula.
        ASSERT_EQ(PutA(opened.Object(), c.cell, c.cell[0] == 'A' ? std::atoi(c.cell + 1) + 1 : 0), S_OK);
        Outcome saved = Call(opened.Object(), u"Save");
        EXPECT_EQ(saved.hr, c.saved ? S_OK : DISP_E_EXCEPTION) << saved.description;
        if (!c.saved) {
            EXPECT_NE(saved.description.find("another program changed the file"), std::string::npos)
                << saved.description;
        }
        EXPECT_EQ(ColumnA(path), c.columnA);
        // The workbook goes on from the file it wrote, or still keeps the other program's.
        ASSERT_EQ(PutA(opened.Object(), "A9", 9), S_OK);
        EXPECT_EQ(Call(opened.Object(), u"Save").hr, c.saved ? S_OK : DISP_E_EXCEPTION);
        // The rows skipped before the 9 print as None, so "None, 9]" is found only when the second
        // save went through.
        EXPECT_EQ(ColumnA(path).find("None, 9]") != std::string::npos, c.saved) << ColumnA(path);
        ASSERT_EQ(Call(opened.Object(), u"Close", {vlm::Variant(false)}).hr, S_OK);
        EXPECT_EQ(FolderEntries(folder.Path()), (std::vector<std::string>{"book.xlsx", "script.py"}));
    }
}

// A workbook whose mode lets nobody write it is not replaced, even by root, whom the system lets write
// anything: the save fails with the system's reason.
TEST_F(WorkbookFileTest, AReadOnlyWorkbookIsNotReplaced) {
    const struct {
        mode_t mode;
        bool saved;
        const char* columnA;
    } cases[] = {
        {0444, false, "[1]\n"},
        {0400, false, "[1]\n"},
        {0644, true, "[1, 2]\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        const std::string path = MakeWorkbook(folder.File("book.xlsx"));
        ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
        Outcome opened = OpenWorkbook(application.Get(), path);
        // Opening needs no write permission, so the refusal comes from Save and not from here.
        ASSERT_EQ(opened.hr, S_OK) << opened.description;
        ASSERT_EQ(PutA(opened.Object(), "A2", 2), S_OK);
        Outcome saved = Call(opened.Object(), u"Save");
        EXPECT_EQ(saved.hr, c.saved ? S_OK : DISP_E_EXCEPTION);
        if (!c.saved) {
            EXPECT_NE(saved.description.find("Permission denied"), std::string::npos) << saved.description;
        }
        EXPECT_EQ(ColumnA(path), c.columnA);
        struct stat info {};
        ASSERT_EQ(stat(path.c_str(), &info), 0);
        // 07777 drops the file type from st_mode and keeps the permission bits. In the 0644 case
        // this also shows that the saved file has the mode of the one before it.
        EXPECT_EQ(info.st_mode & 07777, c.mode);
        ASSERT_EQ(Call(opened.Object(), u"Close", {vlm::Variant(false)}).hr, S_OK);
        // A 0444 file left here would stop the script from writing the next case's workbook,
        // unless root runs it.
        std::filesystem::remove(path);
    }
}

// The holder's own saves must not be taken for another program's, or the second one would be
// refused. Once the file is removed, the save has to write every row and not just the new A4.
TEST_F(WorkbookFileTest, SavesFollowOneAnotherAndARemovedFileIsWrittenAgain) {
    const std::string path = MakeWorkbook(folder.File("book.xlsx"));
    Outcome opened = OpenWorkbook(application.Get(), path);
    ASSERT_EQ(opened.hr, S_OK) << opened.description;
    for (int row = 2; row <= 3; ++row) {
        ASSERT_EQ(PutA(opened.Object(), "A" + std::to_string(row), row), S_OK);
        ASSERT_EQ(Call(opened.Object(), u"Save").hr, S_OK);
    }
    std::filesystem::remove(path);
    ASSERT_EQ(PutA(opened.Object(), "A4", 4), S_OK);
    EXPECT_EQ(Call(opened.Object(), u"Save").hr, S_OK);
    EXPECT_EQ(ColumnA(path), "[1, 2, 3, 4]\n");
    EXPECT_EQ(FolderEntries(folder.Path()), (std::vector<std::string>{"book.xlsx", "script.py"}));
}

TEST_F(WorkbookFileTest, ASecondHolderWaitsThenFailsAndOpensOnceTheFirstIsClosed) {
    const std::string path = MakeWorkbook(folder.File("book.xlsx"));
    Outcome first = OpenWorkbook(application.Get(), path);
    ASSERT_EQ(first.hr, S_OK) << first.description;
    ComPtr<IDispatch> other = NewApplication();
    // Two applications stand for two holders. This open gives up after the 50 ms set in SetUp.
    Outcome second = OpenWorkbook(other.Get(), path);
    EXPECT_EQ(second.hr, DISP_E_EXCEPTION);
    EXPECT_NE(second.description.find("held open by another process"), std::string::npos)
        << second.description;
    // The first holder's save moves the lock onto the new file.
    ASSERT_EQ(PutA(first.Object(), "A2", 2), S_OK);
    ASSERT_EQ(Call(first.Object(), u"Save").hr, S_OK);
    EXPECT_EQ(OpenWorkbook(other.Get(), path).hr, DISP_E_EXCEPTION);
    ASSERT_EQ(Call(first.Object(), u"Close", {vlm::Variant(false)}).hr, S_OK);
    Outcome third = OpenWorkbook(other.Get(), path);
    ASSERT_EQ(third.hr, S_OK) << third.description;
    ASSERT_EQ(PutA(third.Object(), "A3", 3), S_OK);
    ASSERT_EQ(Call(third.Object(), u"Save").hr, S_OK);
    EXPECT_EQ(ColumnA(path), "[1, 2, 3]\n");
}

TEST_F(WorkbookFileTest, ALinkToTheWorkbookStaysALinkAndTheTargetGetsTheRow) {
    std::filesystem::create_directory(folder.File("real"));
    const std::string target = MakeWorkbook(folder.File("real/book.xlsx"));
    const std::string link = folder.File("book.xlsx");
    std::filesystem::create_symlink("real/book.xlsx", link);
    Outcome opened = OpenWorkbook(application.Get(), link);
    ASSERT_EQ(opened.hr, S_OK) << opened.description;
    ASSERT_EQ(PutA(opened.Object(), "A2", 2), S_OK);
    ASSERT_EQ(Call(opened.Object(), u"Save").hr, S_OK);
    // A new file renamed over the path as given would have turned the link into a plain file.
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(ColumnA(target), "[1, 2]\n");
    EXPECT_EQ(FolderEntries(folder.File("real")), (std::vector<std::string>{"book.xlsx"}));
}

// A plain open of a pipe for reading blocks until someone opens it to write, and nobody does here,
// so an open that did not look at the file type first could hang the test.
TEST_F(WorkbookFileTest, ANamedPipeOrAFolderIsRefusedWithoutWaiting) {
    const std::string pipe = folder.File("pipe.xlsx");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    for (const std::string& path : {pipe, folder.Path()}) {
        Outcome opened = OpenWorkbook(application.Get(), path);
        EXPECT_EQ(opened.hr, DISP_E_EXCEPTION) << path;
        EXPECT_NE(opened.description.find("not a file"), std::string::npos) << opened.description;
    }
}

TEST_F(WorkbookFileTest, AChangedWorkbookAsksForRecalculationAndAnUnchangedOneIsLeftAlone) {
    const std::string path = MakeWorkbook(folder.File("book.xlsx"));
    Outcome opened = OpenWorkbook(application.Get(), path);
    ASSERT_EQ(opened.hr, S_OK) << opened.description;
    // openpyxl stores the formula without a result: it reads as empty.
    ComPtr<IDispatch> formula = RangeOf(SheetOf(opened.Object(), vlm::Variant(1)).Get(), "B1");
    EXPECT_EQ(Get(formula.Get(), u"Value2").result->vt, VT_EMPTY);
    EXPECT_EQ(TextOf(Get(formula.Get(), u"Formula").result), "=A1*2");
    // Nothing was changed, so this save must not add the flag: the count stays at the 0 that
    // kMakeWorkbook left.
    ASSERT_EQ(Call(opened.Object(), u"Save").hr, S_OK);
    EXPECT_EQ(RunPython(folder, kCalculation, {path}).output, "0\n");
    ASSERT_EQ(PutA(opened.Object(), "A1", 21), S_OK);
    ASSERT_EQ(Call(opened.Object(), u"Save").hr, S_OK);
    EXPECT_EQ(RunPython(folder, kCalculation, {path}).output, "1\n");
    ASSERT_EQ(PutA(opened.Object(), "A2", 3), S_OK);
    ASSERT_EQ(Call(opened.Object(), u"Save").hr, S_OK);
    // The flag is already in the file by now; a count of 2 would mean a second calcPr beside the
    // first.
    EXPECT_EQ(RunPython(folder, kCalculation, {path}).output, "1\n");
    EXPECT_EQ(ColumnA(path), "[21, 3]\n");
}

} // namespace workbook_file_test
