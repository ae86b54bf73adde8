// The Excel Iterator in running rules: velmora run, as its own process with the libraries and the
// spreadsheet stand-in registered in a temporary home, walks a workbook that openpyxl writes; Debug
// Alerts inside the loop log what they see, and the flow actors leave the loop or skip a row.
// The component headers first: <fcntl.h>, which RunTestSupport.h takes in, names LOCK_WRITE a macro.
#include "engine/DebugActor.h"
#include "filters/TextCondition.h"
#include "iterators/IteratorFlowActors.h"
#include "zintar/ExcelIterator.h"

#include "filters/tests/RunTestSupport.h"
#include "platform/com/Guid.h"

#include <gtest/gtest.h>

namespace excel_iterator_run_test {

namespace {

// Runs whole rule sets through the velmora process and judges them by exit status, output and log.
// The rule text is built from nested pieces: a descriptor goes into a component, a condition
// component and the members it leads go into an item, and items go into a processing rule. Python
// writes the message and the workbooks into a temporary home, the libraries are registered there,
// and then the run starts. One test checks which rows reach a Debug Alert when the loop is left or
// a row skipped, the other how an unreadable workbook is reported.
const char* const kWriteInputs = R"PY(
import os, sys, openpyxl
from email.message import EmailMessage
m = EmailMessage()
m['Subject'] = 'Walk the orders'
m['From'] = 'shop@example.com'
m.set_content('Body\n')
with open(os.path.join(sys.argv[1], 'walk.eml'), 'wb') as f:
    f.write(bytes(m))
wb = openpyxl.Workbook()
for number in ('A-1', 'A-2', 'A-3'):
    wb.active.append([number])
wb.save(os.path.join(sys.argv[1], 'orders.xlsx'))
)PY";

// The text passed as more lands inside the descriptor's own braces, after String, which is how
// Walk nests its CustomProperties. It has to end with a line break, because the closing brace
// follows it directly. Name and text are put between the single quotes as they are, without
// escaping.
std::string Descriptor(const std::string& name, LONG category, LONG flags, const std::string& text,
                       const std::string& more = "") {
    return "component Component {078BFB99-D1D9-4366-9310-73271B79B2F9}\r\n{\r\nRenderTitle='" + name +
           "'\r\nScriptName='" + name + "'\r\nCategory=" + std::to_string(category) +
           "\r\nFlags=" + std::to_string(flags) + "\r\nString='" + text + "'\r\n" + more + "}\r\n";
}

// The body must end with a line break of its own, since the closing brace is added straight after
// it.
std::string Component(const CLSID& clsid, const std::string& body) {
    return "component " + vlm::GuidToString(clsid) + "\r\n{\r\n" + body + "}\r\n";
}

// A condition item: the condition's component text, then the holder of the components it leads.
std::string Item(const std::string& condition, const std::string& members) {
    // A condition arrives as "component {id}..." and has to appear here as "component Condition
    // {id}...", so its first ten characters are cut off and the named form is written instead. The
    // condition must therefore start with exactly "component ", as the texts made by Component do.
    return "component {831157D9-74C0-40ED-A869-66F2E6C1034A}\r\n{\r\ncomponent Condition " +
           condition.substr(std::string("component ").size()) +
           "component Holder {1DDB19DA-D28B-4269-A143-FC86BDE49E98}\r\n{\r\n"
           "component Components {997CA629-054A-4DB8-9A65-7FD3A279CB46}\r\n{\r\n" +
           members + "}\r\n}\r\n}\r\n";
}

// An Excel Iterator over the workbook's first column into OrderNumber, the step number in Row.
std::string Walk(const std::string& name, const std::string& book) {
    // The order of the parts matters to a reader of the text: the descriptor with its Variables
    // list comes first, then the iterator's own properties. The step number goes to Row through
    // Number, apart from the column variables.
    return Component(CLSID_KVBExcelIterator,
                     Descriptor(name, 256, 0, book,
                                "component CustomProperties {DE9FDDBF-D3EA-4BF8-8EC0-AE4FE85CD081}\r\n{\r\n"
                                "Variables='OrderNumber'\r\n}\r\n") +
                         "Name=''\r\nNumber='Row'\r\nSource=0\r\nSourceName=''\r\nStringEnd=''\r\n");
}

// A Simple Condition holding when OrderNumber contains text.
std::string NumberHolds(const std::string& name, const std::string& text) {
    return Component(CLSID_KVBTextCondition,
                     Descriptor(name, 20, 0x102, text) + "Source=7\r\nSourceName='OrderNumber'\r\n");
}

std::string Actor(const CLSID& clsid, const std::string& name, LONG category) {
    return Component(clsid, Descriptor(name, category, 0, ""));
}

} // namespace

TEST(ExcelIteratorRun, RowsRunTheLoopAndBreakAndContinueSteerIt) {
    vlm::testing::TempHome home;
    // The Debian interpreter, which has openpyxl, wherever PATH points first.
    const std::string script = home.Path() + "/write_inputs.py";
    // The temporary stream is flushed and closed at the end of this statement, so the script is
    // complete on disk before Python starts.
    std::ofstream(script) << kWriteInputs;
    ASSERT_EQ(std::system(("/usr/bin/python3 " + script + " " + home.Path()).c_str()), 0);
    // A fatal failure inside the helper returns from the helper alone; the macro makes it end this
    // test too.
    ASSERT_NO_FATAL_FAILURE(RegisterLibraries(home));
    const std::string book = home.Path() + "/orders.xlsx";
    const std::string each =
        Component(CLSID_KVBDebugActor, Descriptor("Alert1", 8, 17, "<%Row%>=<%OrderNumber%>"));
    // In the second and third rules this kind of item stands before the alert, so on A-2 the break
    // or continue acts before anything is logged for that row.
    const std::string breakAtA2 =
        Item(NumberHolds("C1", "A-2"), Actor(CLSID_KVBIteratorBreak, "Break1", 0x4000008));
    const std::string skipA2 =
        Item(NumberHolds("C2", "A-2"), Actor(CLSID_KVBIteratorContinue, "Next1", 0x8000008));
    const std::string rules =
        ProcessingRuleText(1, "Every row", Item(Walk("Walk1", book), each)) +
        ProcessingRuleText(2, "Break at A-2", Item(Walk("Walk2", book), breakAtA2 + each)) +
        ProcessingRuleText(3, "Skip A-2", Item(Walk("Walk3", book), skipA2 + each));
    std::ofstream(home.Path() + "/rules.txt", std::ios::binary) << RuleSetText(rules);
    const vlm::testing::Outcome run =
        vlm::testing::Velmora(home, {"run", home.Path() + "/rules.txt", home.Path() + "/walk.eml"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> notes;
    // The alerts in the three rules share the name Alert1, so their lines form one list in the
    // order the rules ran; lines from other sources are left out.
    for (const PlainLogLine& line : PlainLogLines(vlm::testing::ReadFile(home.Path() + "/logs/velmora.log")))
        if (line.source.rfind("Alert", 0) == 0)
            notes.push_back(line.text);
    // The first rule logs three rows. The second logs 1=A-1 and leaves the loop on A-2. The third
    // logs 1=A-1 and then 3=A-3: the skipped row still used up number 2, because the iterator
    // counts passes and not alerts.
    EXPECT_EQ(notes, (std::vector<std::string>{"1=A-1", "2=A-2", "3=A-3", "1=A-1", "1=A-1", "3=A-3"}))
        << run.out;
}

// Workbooks the iterator cannot walk, beside orders.xlsx: each sheet part written by argv[2] into a copy.
const char* const kWriteBadBooks = R"PY(
import os, sys, zipfile
folder = sys.argv[1]
good = os.path.join(folder, 'orders.xlsx')
data = open(good, 'rb').read()
open(os.path.join(folder, 'truncated.xlsx'), 'wb').write(data[:len(data) // 2])
open(os.path.join(folder, 'notazip.xlsx'), 'wb').write(b'no zip at all')
laughs = ('<?xml version="1.0"?><!DOCTYPE lolz [<!ENTITY lol "lol">'
          + ''.join('<!ENTITY lol%d "%s">' % (i, ('&lol%s;' % ('' if i == 1 else i - 1)) * 10) for i in range(1, 10))
          + ']><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>'
          '<row r="1"><c r="A1" t="inlineStr"><is><t>&lol9;</t></is></c></row></sheetData></worksheet>')
parts = {'badxml.xlsx': '<worksheet><sheetData><row r="1"><c r="A1"',
         'laughs.xlsx': laughs}
for name, sheet in parts.items():
    with zipfile.ZipFile(good) as source, zipfile.ZipFile(os.path.join(folder, name), 'w') as target:
        for item in source.infolist():
            body = sheet.encode() if item.filename == 'xl/worksheets/sheet1.xml' else source.read(item)
            target.writestr(item, body)
# A sheet part that inflates past any part's limit.
with zipfile.ZipFile(good) as source, zipfile.ZipFile(os.path.join(folder, 'bomb.xlsx'), 'w',
                                                      zipfile.ZIP_DEFLATED) as target:
    for item in source.infolist():
        if item.filename != 'xl/worksheets/sheet1.xml':
            target.writestr(item, source.read(item))
            continue
        with target.open(item.filename, 'w', force_zip64=True) as part:
            part.write(b'<worksheet><sheetData>')
            blank = b' ' * (1 << 20)
            for _ in range(600):
                part.write(blank)
)PY";

// A workbook the walk cannot read fails the run: one error line under the iterator's title that names the
// workbook and says why, and the message counts a failed component.
TEST(ExcelIteratorRun, AWorkbookThatCannotBeWalkedIsOneCountedErrorLine) {
    vlm::testing::TempHome home;
    // The order is needed: the second script cuts up and copies orders.xlsx, which the first one
    // writes. Both go through the same script path, hence the truncation.
    for (const char* script : {kWriteInputs, kWriteBadBooks}) {
        const std::string path = home.Path() + "/write.py";
        std::ofstream(path, std::ios::trunc) << script;
        ASSERT_EQ(std::system(("/usr/bin/python3 " + path + " " + home.Path()).c_str()), 0);
    }
    ASSERT_NO_FATAL_FAILURE(RegisterLibraries(home));
    // No script writes missing.xlsx, so that case tests a path with no file behind it; the other
    // names are written by the second script.
    const struct {
        const char* book;
        const char* reason;
    } cases[] = {
        {"missing.xlsx", "No such file or directory"},
        {"truncated.xlsx", "not a workbook"},
        {"notazip.xlsx", "not a workbook"},
        {"badxml.xlsx", "damaged"},
        {"laughs.xlsx", "damaged"},
        {"bomb.xlsx", "too large"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.book);
        const std::string book = home.Path() + "/" + c.book;
        const std::string each =
            Component(CLSID_KVBDebugActor, Descriptor("Alert1", 8, 17, "<%Row%>=<%OrderNumber%>"));
        std::ofstream(home.Path() + "/rules.txt", std::ios::binary | std::ios::trunc)
            << RuleSetText(ProcessingRuleText(1, "Every row", Item(Walk("Walk1", book), each)));
        // The log of the previous case is dropped so that the lines counted below come from this
        // run. Before the first run there may be no log, and remove then just returns false.
        std::filesystem::remove(home.Path() + "/logs/velmora.log");
        const vlm::testing::Outcome run =
            vlm::testing::Velmora(home, {"run", home.Path() + "/rules.txt", home.Path() + "/walk.eml"});
        EXPECT_EQ(run.status, 1) << run.out << run.err;
        EXPECT_NE(run.out.find("1 component failed"), std::string::npos) << run.out;
        std::vector<std::string> lines;
        std::istringstream log(vlm::testing::ReadFile(home.Path() + "/logs/velmora.log"));
        for (std::string line; std::getline(log, line);)
            if (line.find(book) != std::string::npos)
                lines.push_back(line);
        // Has to be fatal, as the checks below index lines[0].
        ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
        // The tabs on both sides match a whole field, so a 2 inside a longer number or in the path
        // does not count.
        EXPECT_NE(lines[0].find("\t2\t"), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find("\tWalk1\t"), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find(c.reason), std::string::npos) << lines[0];
    }
}

} // namespace excel_iterator_run_test
