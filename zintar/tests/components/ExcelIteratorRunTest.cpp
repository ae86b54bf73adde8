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

std::string Descriptor(const std::string& name, LONG category, LONG flags, const std::string& text,
                       const std::string& more = "") {
    return "component Component {078BFB99-D1D9-4366-9310-73271B79B2F9}\r\n{\r\nRenderTitle='" + name +
           "'\r\nScriptName='" + name + "'\r\nCategory=" + std::to_string(category) +
           "\r\nFlags=" + std::to_string(flags) + "\r\nString='" + text + "'\r\n" + more + "}\r\n";
}

std::string Component(const CLSID& clsid, const std::string& body) {
    return "component " + vlm::GuidToString(clsid) + "\r\n{\r\n" + body + "}\r\n";
}

// A condition item: the condition's component text, then the holder of the components it leads.
std::string Item(const std::string& condition, const std::string& members) {
    return "component {831157D9-74C0-40ED-A869-66F2E6C1034A}\r\n{\r\ncomponent Condition " +
           condition.substr(std::string("component ").size()) +
           "component Holder {1DDB19DA-D28B-4269-A143-FC86BDE49E98}\r\n{\r\n"
           "component Components {997CA629-054A-4DB8-9A65-7FD3A279CB46}\r\n{\r\n" +
           members + "}\r\n}\r\n}\r\n";
}

// An Excel Iterator over the workbook's first column into OrderNumber, the step number in Row.
std::string Walk(const std::string& name, const std::string& book) {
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
    std::ofstream(script) << kWriteInputs;
    ASSERT_EQ(std::system(("/usr/bin/python3 " + script + " " + home.Path()).c_str()), 0);
    ASSERT_NO_FATAL_FAILURE(RegisterLibraries(home));
    const std::string book = home.Path() + "/orders.xlsx";
    const std::string each =
        Component(CLSID_KVBDebugActor, Descriptor("Alert1", 8, 17, "<%Row%>=<%OrderNumber%>"));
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
    for (const PlainLogLine& line : PlainLogLines(vlm::testing::ReadFile(home.Path() + "/logs/velmora.log")))
        if (line.source.rfind("Alert", 0) == 0)
            notes.push_back(line.text);
    EXPECT_EQ(notes, (std::vector<std::string>{"1=A-1", "2=A-2", "3=A-3", "1=A-1", "1=A-1", "3=A-3"}))
        << run.out;
}

} // namespace excel_iterator_run_test
