// The JScript component in running rules: its code runs in the rule's script with its globals, and code
// that does not compile fails its own rule only.
// The component headers first: <fcntl.h>, which RunTestSupport.h takes in, names LOCK_WRITE a macro.
#include "output/FileWriter.h"
#include "parsers/LineParser.h"
#include "programs/JScriptComponent.h"

#include "filters/tests/RunTestSupport.h"
#include "platform/com/Guid.h"

#include <gtest/gtest.h>

#include <fstream>

namespace jscript_run_test {

// Assembles a rule set as text, runs velmora over one mail and then reads the output file, the
// console text and the log. Descriptor is nested in what Component wraps, and Script and Writer
// add their own CustomString after it. The mail and the library registration must be in place
// before the run. The Python source writes order.eml into the folder it gets as its first
// argument.
const char* const kWriteOrderMail = R"PY(
import os, sys
from email.message import EmailMessage
from email import policy

m = EmailMessage()
m['Subject'] = 'Order 3001'
m['From'] = 'orders@shop.example'
m['To'] = 'accounts@velmora.example'
m['Date'] = 'Tue, 15 Dec 2026 09:30:00 +0000'
m.set_content('Order: 3001\n')
with open(os.path.join(sys.argv[1], 'order.eml'), 'wb') as f:
    f.write(m.as_bytes(policy=policy.SMTP))
)PY";

// Values go between single quotes unescaped, so text passed in must not contain an apostrophe; the
// scripts below keep to double quotes.
std::string Descriptor(const std::string& name, LONG category, LONG flags, const std::string& text) {
    return "component Component {078BFB99-D1D9-4366-9310-73271B79B2F9}\r\n{\r\nRenderTitle='" + name +
           "'\r\nScriptName='" + name + "'\r\nCategory=" + std::to_string(category) +
           "\r\nFlags=" + std::to_string(flags) + "\r\nString='" + text + "'\r\n}\r\n";
}

std::string Component(const CLSID& clsid, const std::string& body) {
    return "component " + vlm::GuidToString(clsid) + "\r\n{\r\n" + body + "}\r\n";
}

std::string Script(const std::string& name, const std::string& code, const std::string& globals) {
    return Component(CLSID_KVBJScriptProcessor,
                     Descriptor(name, 4, 0, code) + "CustomString='" + globals + "'\r\n");
}

// CustomString takes two quoted strings, the second one empty on a continuation line. The file
// text expected below is the line followed by \r\n.
std::string Writer(const std::string& name, const std::string& file, const std::string& line) {
    return Component(CLSID_KVBFileLineProcessor,
                     Descriptor(name, 4, 0x200, file) + "CustomString='" + line + "'\r\n             ''\r\n");
}

TEST(JScriptRun, CodeRunsWithItsGlobalsAndABrokenScriptFailsItsRuleOnly) {
    vlm::testing::TempHome home;
    ASSERT_NO_FATAL_FAILURE(WriteMessages(home, kWriteOrderMail));
    ASSERT_NO_FATAL_FAILURE(RegisterLibraries(home));
    const std::string file = home.Path() + "/orders.txt";
    const std::string parser =
        Component(CLSID_KVBLineParser, Descriptor("LineParser1", 2, 65, "Order:") +
                                           "Name='Order'\r\nSource=1\r\nSourceName=''\r\nStringEnd=''\r\n");
    // The code "(;" cannot be parsed. The writer after it targets the same file as the working
    // rule, so a rule that went on after the error would leave "broken" in the result.
    const std::string broken = ProcessingRuleText(
        1, "Broken", Script("JSComponent1", "Tag.value = (;", "Tag") + Writer("FileWriter1", file, "broken"));
    // The value passes from component to component: the parser puts 3001 into Order, the script
    // makes "#3001!" of it in Tag, and the writer fills <%Tag%> with that.
    const std::string working = ProcessingRuleText(
        2, "Working",
        parser + Script("JSComponent2", "Tag.value = \"#\" + Order.value + \"!\";", "Tag") +
            Writer("FileWriter2", file, "<%Tag%>"));
    // The temporary stream closes at the end of the statement, so the rules are complete on disk
    // before velmora starts. Binary mode keeps the \r\n as written.
    std::ofstream(home.Path() + "/rules.txt", std::ios::binary) << RuleSetText(broken + working);
    const vlm::testing::Outcome run =
        vlm::testing::Velmora(home, {"run", home.Path() + "/rules.txt", home.Path() + "/order.eml"});
    // An exact match shows both halves: the second rule ran after the first had failed, and the
    // first wrote nothing.
    EXPECT_EQ(vlm::testing::ReadFile(file), "#3001!\r\n") << run.out << run.err;
    EXPECT_EQ(run.status, 1) << "a rule whose script fails is no success";
    EXPECT_NE(run.out.find(", 1 component failed (see the log)"), std::string::npos) << run.out;
    // The console only counts the failure; the cause is found in the log.
    const std::string log = vlm::testing::ReadFile(home.Path() + "/logs/velmora.log");
    EXPECT_NE(log.find("The rule script failed: SyntaxError"), std::string::npos) << log;
}

} // namespace jscript_run_test
