// The Calculator in running rules: velmora run, as its own process with the libraries registered in a
// temporary home, over invoice mails that Python's email package writes. Line parsers pull the amount
// and quantity, Calculators compute from them and a File Writer appends the results.
// The component headers first: <fcntl.h>, which RunTestSupport.h takes in, names LOCK_WRITE a macro.
#include "output/FileWriter.h"
#include "parsers/LineParser.h"
#include "programs/Calculator.h"
#include "programs/JScriptComponent.h"

#include "filters/tests/RunTestSupport.h"
#include "platform/com/Guid.h"

#include <gtest/gtest.h>

#include <fstream>

namespace calculator_run_test {

// Writes three mails into the directory given as the first argument, with the CRLF line ends of
// the SMTP policy. Their values are picked for the results below: 12.25 * 3 is 36.75, 0.5 *
// 4000000 is 2000000, and the third amount, 5+1000, is an expression instead of a number.
const char* const kWriteInvoiceMails = R"PY(
import os, sys
from email.message import EmailMessage
from email import policy

def write(name, number, amount, quantity):
    m = EmailMessage()
    m['Subject'] = 'Invoice ' + number
    m['From'] = 'billing@shop.example'
    m['To'] = 'accounts@velmora.example'
    m['Date'] = 'Tue, 15 Dec 2026 09:30:00 +0000'
    m.set_content('Invoice: ' + number + '\nAmount: ' + amount + '\nQuantity: ' + quantity + '\n')
    with open(os.path.join(sys.argv[1], name + '.eml'), 'wb') as f:
        f.write(m.as_bytes(policy=policy.SMTP))

write('first', '1001', '12.25', '3')
write('second', '1002', '0.5', '4000000')
write('third', '1003', '5+1000', '1')
)PY";

// Texts go between the single quotes as they are, so callers pass none that holds a quote. The
// custom argument lands before the closing brace, which nests a Custom block inside the
// descriptor.
std::string Descriptor(const std::string& name, LONG category, LONG flags, const std::string& text,
                       const std::string& custom = "") {
    return "component Component {078BFB99-D1D9-4366-9310-73271B79B2F9}\r\n{\r\nRenderTitle='" + name +
           "'\r\nScriptName='" + name + "'\r\nCategory=" + std::to_string(category) +
           "\r\nFlags=" + std::to_string(flags) + "\r\nString='" + text + "'\r\n" + custom + "}\r\n";
}

// The closing brace follows body directly, so body has to end with its own line break.
std::string Component(const CLSID& clsid, const std::string& body) {
    return "component " + vlm::GuidToString(clsid) + "\r\n{\r\n" + body + "}\r\n";
}

std::string Custom(const std::string& properties) {
    return "component CustomProperties {DE9FDDBF-D3EA-4BF8-8EC0-AE4FE85CD081}\r\n{\r\n" + properties +
           "}\r\n";
}

// A line parser taking what follows start (leading blanks removed) into variable.
std::string Parser(const std::string& name, const std::string& start, const std::string& variable) {
    // The start text travels as the descriptor's String, while the variable's name stands in the
    // parser's own part, after the descriptor's closing brace.
    return Component(CLSID_KVBLineParser, Descriptor(name, 2, 65, start) + "Name='" + variable +
                                              "'\r\nSource=1\r\nSourceName=''\r\nStringEnd=''\r\n");
}

std::string Calculator(const std::string& name, const std::string& formula, const std::string& format,
                       const std::string& result) {
    // Formula, format and result name are properties nested in the descriptor; CustomString
    // belongs to the calculator and follows the descriptor.
    return Component(CLSID_KVBCalculator,
                     Descriptor(name, 4, 0, "",
                                Custom("CalcText='" + formula + "'\r\nResultFormat='" + format +
                                       "'\r\nResultVariable='" + result + "'\r\n")) +
                         "CustomString=''\r\n");
}

TEST(CalculatorRun, CalculatorsComputeFromParsedValues) {
    vlm::testing::TempHome home;
    ASSERT_NO_FATAL_FAILURE(WriteMessages(home, kWriteInvoiceMails));
    ASSERT_NO_FATAL_FAILURE(RegisterLibraries(home));
    const std::string file = home.Path() + "/totals.csv";
    // The order of the items matters: the parsers fill the variables, the calculators read them
    // and the writer puts out what both left. Calculator1 and Calculator3 share a formula and
    // differ in the format, and Calculator2 compares a product, as * binds tighter than >.
    const std::string items = Parser("LineParser1", "Invoice:", "Invoice") +
                              Parser("LineParser2", "Amount:", "Amount") +
                              Parser("LineParser3", "Quantity:", "Quantity") +
                              Calculator("Calculator1", "<%Amount%> * <%Quantity%>", "%.2f", "Total") +
                              Calculator("Calculator2", "<%Quantity%> * 1000 > 1000000", "%d", "Bulk") +
                              Calculator("Calculator3", "<%Amount%> * <%Quantity%>", "%d", "Whole") +
                              Component(CLSID_KVBFileLineProcessor,
                                        Descriptor("FileWriter1", 4, 0x200, file) +
                                            "CustomString='<%Invoice%>;<%Total%>;<%Bulk%>;<%Whole%>'\r\n"
                                            "             ''\r\n");
    // The stream is a temporary, so it is closed at the end of this statement and the rules are on
    // disk before the process below reads them.
    std::ofstream(home.Path() + "/rules.txt", std::ios::binary)
        << RuleSetText(ProcessingRuleText(1, "Invoice totals", items));
    const vlm::testing::Outcome run =
        vlm::testing::Velmora(home, {"run", home.Path() + "/rules.txt", home.Path() + "/first.eml",
                                     home.Path() + "/second.eml", home.Path() + "/third.eml"});
    // The third message's calculators have no number to compute with: their failures fail the run.
    ASSERT_EQ(run.status, 1) << run.err;
    // The exit status alone tells the caller of the failed calculations; their messages are looked
    // for in the log further down.
    EXPECT_EQ(run.err, "");
    // With "%d" the first product stays 36.75 and is not cut to 36. The third line shows that a
    // failed calculator leaves its variable empty and does not stop the items after it: Bulk is
    // still 0 from 1 * 1000 > 1000000, and the writer still runs.
    EXPECT_EQ(vlm::testing::ReadFile(file), "1001;36.75;0;36.75\r\n"
                                            "1002;2000000.00;1;2000000\r\n"
                                            "1003;;0;\r\n")
        << run.out;
    const std::string log = vlm::testing::ReadFile(home.Path() + "/logs/velmora.log");
    // Message text gives the formula a number, never an operator.
    EXPECT_NE(log.find("Function: <%Amount%>"), std::string::npos) << log;
    // Had the amount been pasted into the formula as it is, 5+1000 * 1 would have given 1005
    // instead of this error.
    EXPECT_NE(log.find("Error: The variable Amount holds no number: 5+1000"), std::string::npos) << log;
}

// Two names are refused for different reasons: "Number" is a built-in of the script language and
// "order-no" holds a hyphen. The first is a parser's target, the second stands in the list of a
// script component, so both ways for a name to enter a rule are covered.
TEST(CalculatorRun, NamesTheRuleScriptCannotHoldAreLoggedAndTheRuleRunsOn) {
    vlm::testing::TempHome home;
    ASSERT_NO_FATAL_FAILURE(WriteMessages(home, kWriteInvoiceMails));
    ASSERT_NO_FATAL_FAILURE(RegisterLibraries(home));
    const std::string file = home.Path() + "/doubled.csv";
    const std::string items =
        Parser("LineParser1", "Amount:", "Number") + Parser("LineParser2", "Quantity:", "Quantity") +
        Component(CLSID_KVBJScriptProcessor,
                  Descriptor("JSComponent1", 4, 0, "Retval = true;") + "CustomString='order-no'\r\n") +
        Calculator("Calculator1", "<%Quantity%> * 2", "%d", "Doubled") +
        Component(CLSID_KVBFileLineProcessor, Descriptor("FileWriter1", 4, 0x200, file) +
                                                  "CustomString='<%Doubled%>'\r\n             ''\r\n");
    std::ofstream(home.Path() + "/rules.txt", std::ios::binary)
        << RuleSetText(ProcessingRuleText(1, "Doubled", items));
    const vlm::testing::Outcome run =
        vlm::testing::Velmora(home, {"run", home.Path() + "/rules.txt", home.Path() + "/first.eml"});
    // The quantity 3 doubled shows that the calculator and the writer still work beside the two
    // refused names. This check does not end the test, so the log is examined even when it fails.
    EXPECT_EQ(vlm::testing::ReadFile(file), "6\r\n") << run.out << run.err;
    const std::string log = vlm::testing::ReadFile(home.Path() + "/logs/velmora.log");
    // The log names the variable together with the component that brought it in, which tells a
    // user where to rename it.
    for (const char* name : {"\"Number\" of LineParser1", "\"order-no\" of JSComponent1"})
        EXPECT_NE(log.find(std::string("The variable ") + name + " is left out of the rule"),
                  std::string::npos)
            << log;
}

} // namespace calculator_run_test
