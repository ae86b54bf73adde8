// Excel Access in running rules: velmora run, as its own process with the libraries and the spreadsheet
// stand-in registered in a temporary home, appends the orders of a mailbox to workbooks held open in the
// session's cache, and openpyxl reads them back.
// The component headers first: <fcntl.h>, which RunTestSupport.h takes in, names LOCK_WRITE a macro.
#include "parsers/LineParser.h"
#include "zintar/ExcelAccess.h"

#include "filters/tests/RunTestSupport.h"
#include "platform/com/Guid.h"
#include "zintar/tests/components/ExcelComponentTestSupport.h"

namespace excel_access_run_test {

namespace {

std::string Descriptor(const std::string& name, LONG category, LONG flags, const std::string& text,
                       const std::string& more = "") {
    return "component Component {078BFB99-D1D9-4366-9310-73271B79B2F9}\r\n{\r\nRenderTitle='" + name +
           "'\r\nScriptName='" + name + "'\r\nCategory=" + std::to_string(category) +
           "\r\nFlags=" + std::to_string(flags) + "\r\nString='" + text + "'\r\n" + more + "}\r\n";
}

std::string Component(const CLSID& clsid, const std::string& body) {
    return "component " + vlm::GuidToString(clsid) + "\r\n{\r\n" + body + "}\r\n";
}

// The rest of the body line after start, into variable.
std::string LineParser(const std::string& name, const std::string& start, const std::string& variable) {
    return Component(CLSID_KVBLineParser, Descriptor(name, 2, 65, start) + "Name='" + variable +
                                              "'\r\nSource=1\r\nSourceName=''\r\nStringEnd=''\r\n");
}

// Appends variable to book, the workbook kept in the session's cache (else the message's); rangeText, when
// given, bounds the rows.
std::string Append(const std::string& name, const std::string& book, const std::string& rangeText,
                   const std::string& variable = "Order", bool session = true) {
    const LONG flags =
        static_cast<LONG>(KVBExcelAction::Append) | (rangeText.empty() ? 0 : KVBExcelAccessFlags::kRange);
    return Component(CLSID_KVBExcelAccess,
                     Descriptor(name, 4, flags, book,
                                "component CustomProperties {DE9FDDBF-D3EA-4BF8-8EC0-AE4FE85CD081}\r\n{\r\n"
                                "Variables='" +
                                    variable + "'\r\nCacheEnable=1\r\nCacheSession=" + (session ? "1" : "0") +
                                    "\r\n}\r\n") +
                         "CustomString='" + rangeText + "'\r\n");
}

// A mailbox of five messages, "one" to "five", each its name as Subject and as a "Name:" line.
void WriteNames(const std::string& path) {
    std::ofstream mbox(path, std::ios::binary);
    for (const char* name : {"one", "two", "three", "four", "five"})
        mbox << "From shop@example.org  Tue Dec 15 09:30:00 2026\nFrom: shop@example.org\nSubject: " << name
             << "\n\nName: " << name << "\n\n";
}

} // namespace

class ExcelAccessRun : public excel_component_test::ExcelComponentFixture {};

// Two components share one open workbook and a third switches between two books with each message: every
// append goes after the rows the others wrote, into the book its message names.
TEST_F(ExcelAccessRun, CachedAppendsOfOneRunFollowEachOtherAndTheirBooks) {
    WriteBook(Book("a.xlsx"), {{"'Order'"}, {"'a-0'"}});
    WriteBook(Book("b.xlsx"), {{"'Order'"}});
    {
        std::ofstream mbox(Book("orders.mbox"), std::ios::binary);
        const char* const books[] = {"a", "b", "a", "b", "a"};
        for (int i = 1; i <= 5; ++i)
            mbox << "From shop@example.org  Tue Dec 15 09:30:00 2026\nFrom: shop@example.org\nSubject: Order "
                 << i << "\n\nBook: " << books[i - 1] << "\nOrder: " << i << "\n\n";
    }
    ASSERT_NO_FATAL_FAILURE(RegisterLibraries(home));
    const std::string items = LineParser("LineParser1", "Book:", "Book") +
                              LineParser("LineParser2", "Order:", "Order") +
                              Append("ExcelAccess1", home.Path() + "/<%Book%>.xlsx", "") +
                              Append("ExcelAccess2", Book("a.xlsx"), "A1:A10");
    std::ofstream(Book("rules.txt"), std::ios::binary) << RuleSetText(ProcessingRuleText(1, "Orders", items));
    const vlm::testing::Outcome run =
        vlm::testing::Velmora(home, {"run", Book("rules.txt"), Book("orders.mbox")});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(ReadBook(Book("a.xlsx")),
              (std::vector<std::string>{"['Order']", "['a-0']", "['1']", "['1']", "['2']", "['3']", "['3']",
                                        "['4']", "['5']", "['5']"}));
    EXPECT_EQ(ReadBook(Book("b.xlsx")), (std::vector<std::string>{"['Order']", "['2']", "['4']"}));
}

// The other program: on the message named argv[3] (its stdin), openpyxl appends a row to the workbook
// argv[1] or renames its sheet (argv[2]) and saves it.
constexpr const char* kOtherProgram = R"PY(
import sys, openpyxl
if sys.stdin.read().strip("\x1a\r\n") == sys.argv[3]:
    wb = openpyxl.load_workbook(sys.argv[1])
    if sys.argv[2] == "append":
        wb["Data"].append(["EXTERNAL"])
    else:
        wb["Data"].title = "Renamed"
    wb.save(sys.argv[1])
)PY";

// The Run Executable processor, handing Name to the other program.
std::string OtherProgram(const std::string& script, const std::string& book, const std::string& action,
                         const std::string& on = "three") {
    const std::string custom = "component CustomProperties {DE9FDDBF-D3EA-4BF8-8EC0-AE4FE85CD081}\r\n{\r\n"
                               "Name='/usr/bin/python3'\r\nLine='" +
                               script + " " + book + " " + action + " " + on +
                               "'\r\nData='<%Name%>'\r\nStatus=''\r\nOutput=''\r\n}\r\n";
    return Component(MakeGuid("22FF32DD-BF52-4AE1-874E-0EE7D519F790"),
                     Descriptor("EXEProc1", 4, 0, "", custom) + "CustomString=''\r\n");
}

// velmora run with cached workbooks saved only after their first write and as their cache lets them go,
// however slowly the messages run.
vlm::testing::Outcome RunSavingOnlyAtTheEnds(const vlm::testing::TempHome& home,
                                             const std::vector<std::string>& args) {
    std::vector<std::string> environment =
        vlm::testing::EnvironmentWithout({"VELMORA_EXCEL_SAVE_INTERVAL_S"});
    environment.push_back("VELMORA_EXCEL_SAVE_INTERVAL_S=86400");
    return vlm::testing::Velmora(home, args, &environment);
}

// A Python Script Component doing nothing: its language engine holds each message it was handed, and so
// the session, until the next message or its own end.
std::string PythonNoOp() {
    return Component(MakeGuid("1BD4AF72-FA25-4D85-85FF-22B90C23EC0F"),
                     Descriptor("PYScript1", 4, 0, "pass") + "CustomString=''\r\n");
}

// Five messages append their names to a workbook cached for the session, and on the third another program
// saves the workbook. Rows it appended are kept and velmora's follow them; when velmora's cannot (the sheet
// was renamed), the end of the session says so, each message whose row was not saved counts, and those rows
// alone are kept in a file beside the workbook that the log line names, also when a script component still
// holds the last message as the session ends.
TEST_F(ExcelAccessRun, AnotherProgramsSaveDuringACachedRunLosesNoRow) {
    const struct {
        const char* action;
        bool python;
        int status;
        const char* ending;
        std::vector<std::string> book;
    } cases[] = {
        {"append",
         false,
         0,
         nullptr,
         {"['one']", "['EXTERNAL']", "['two']", "['three']", "['four']", "['five']"}},
        {"rename", false, 1, "end of the session: 4 components failed", {"['one']"}},
        {"rename", true, 1, "end of the session: 4 components failed", {"['one']"}},
    };
    const std::string script = Book("other.py");
    std::ofstream(script) << kOtherProgram;
    WriteNames(Book("names.mbox"));
    ASSERT_NO_FATAL_FAILURE(RegisterLibraries(home));
    for (const auto& c : cases) {
        const std::string name = std::string(c.action) + (c.python ? "-python" : "");
        SCOPED_TRACE(name);
        const std::string book = Book(name + ".xlsx");
        WriteBook(book, {});
        const std::string items = LineParser("LineParser1", "Name:", "Name") +
                                  (c.python ? PythonNoOp() : "") + OtherProgram(script, book, c.action) +
                                  Append("ExcelAccess1", book, "", "Name");
        std::ofstream(Book("rules.txt"), std::ios::binary | std::ios::trunc)
            << RuleSetText(ProcessingRuleText(1, "Names", items));
        std::filesystem::remove(home.Path() + "/logs/velmora.log");
        const vlm::testing::Outcome run =
            RunSavingOnlyAtTheEnds(home, {"run", Book("rules.txt"), Book("names.mbox")});
        EXPECT_EQ(run.status, c.status) << run.out << run.err;
        std::size_t ok = 0;
        for (std::size_t at = 0; (at = run.out.find("processing: ok\n", at)) != std::string::npos; ++at)
            ++ok;
        EXPECT_EQ(ok, 5u) << run.out;
        EXPECT_EQ(c.ending && run.out.find(c.ending) != std::string::npos, c.ending != nullptr) << run.out;
        EXPECT_EQ(ReadBook(book), c.book);
        if (c.status == 0)
            continue;
        const std::string kept = Book(name + ".unsaved-1.xlsx");
        EXPECT_EQ(ReadBook(kept), (std::vector<std::string>{"['two']", "['three']", "['four']", "['five']"}));
        const std::string log = vlm::testing::ReadFile(home.Path() + "/logs/velmora.log");
        EXPECT_NE(log.find("\t2\t"), std::string::npos) << log;
        EXPECT_NE(log.find("Its 4 rows not saved (rows 2 to 5 of sheet Data) are kept in " + kept + "."),
                  std::string::npos)
            << log;
    }
}

// Five messages append their names to a workbook cached for each message, and on the last, after its append,
// another program renames the sheet and saves: the release of that message's cache fails its save, and the
// message counts it, also when a script component still holds the message.
TEST_F(ExcelAccessRun, AnotherProgramsSaveBeforeAMessagesCacheLetsGoFailsThatMessage) {
    const std::string script = Book("other.py");
    std::ofstream(script) << kOtherProgram;
    WriteNames(Book("names.mbox"));
    ASSERT_NO_FATAL_FAILURE(RegisterLibraries(home));
    for (const bool python : {false, true}) {
        const std::string name = python ? "python" : "plain";
        SCOPED_TRACE(name);
        const std::string book = Book(name + ".xlsx");
        WriteBook(book, {});
        const std::string items = LineParser("LineParser1", "Name:", "Name") + (python ? PythonNoOp() : "") +
                                  Append("ExcelAccess1", book, "", "Name", false) +
                                  OtherProgram(script, book, "rename", "five");
        std::ofstream(Book("rules.txt"), std::ios::binary | std::ios::trunc)
            << RuleSetText(ProcessingRuleText(1, "Names", items));
        const vlm::testing::Outcome run =
            RunSavingOnlyAtTheEnds(home, {"run", Book("rules.txt"), Book("names.mbox")});
        EXPECT_EQ(run.status, 1) << run.out << run.err;
        EXPECT_NE(run.out.find(": five\n  Rule1 \"Names\": matched\n  processing: ok, 1 component failed"),
                  std::string::npos)
            << run.out;
        EXPECT_EQ(run.out.find("end of the session"), std::string::npos) << run.out;
        EXPECT_EQ(ReadBook(book), (std::vector<std::string>{"['one']", "['two']", "['three']", "['four']"}));
        EXPECT_EQ(ReadBook(Book(name + ".unsaved-1.xlsx")), (std::vector<std::string>{"['five']"}));
    }
}

} // namespace excel_access_run_test
