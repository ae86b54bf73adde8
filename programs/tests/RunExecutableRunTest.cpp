// Run Executable in running rules: velmora run over mails that Python's email package writes. Line
// parsers pull values, Run Executable pipes them through a program and a File Writer appends its output
// and status; a hostile value in the mail stays one argument.
// The component headers first: <fcntl.h>, which RunTestSupport.h takes in, names LOCK_WRITE a macro.
#include "output/FileWriter.h"
#include "parsers/LineParser.h"
#include "programs/RunExecutable.h"

#include "filters/tests/RunTestSupport.h"
#include "platform/com/Guid.h"

#include <gtest/gtest.h>

#include <fstream>

namespace run_executable_run_test {

// Runs one rule over two mails and compares the file it appends to. Two line parsers read the
// order number and the note, one program counts the note's words, another echoes the note back as
// arguments, and a writer joins the values into a line. The helpers build the rule text from the
// inside out: properties into a descriptor, and the descriptor into a component. The second mail's
// note holds quotes and an option-like word, which would show up as extra arguments if the value
// were split.
const char* const kWriteOrderMails = R"PY(
import os, sys
from email.message import EmailMessage
from email import policy

def write(name, number, note):
    m = EmailMessage()
    m['Subject'] = 'Order ' + number
    m['From'] = 'orders@shop.example'
    m['To'] = 'accounts@velmora.example'
    m['Date'] = 'Tue, 15 Dec 2026 09:30:00 +0000'
    m.set_content('Order: ' + number + '\nNote: ' + note + '\n')
    with open(os.path.join(sys.argv[1], name + '.eml'), 'wb') as f:
        f.write(m.as_bytes(policy=policy.SMTP))

write('first', '2001', 'three short words')
write('second', '2002', 'x" "-n" "')
)PY";

// The custom text is placed inside the descriptor's braces, so a nested component passed here
// belongs to the descriptor and not to the component around it.
std::string Descriptor(const std::string& name, LONG category, LONG flags, const std::string& text,
                       const std::string& custom = "") {
    return "component Component {078BFB99-D1D9-4366-9310-73271B79B2F9}\r\n{\r\nRenderTitle='" + name +
           "'\r\nScriptName='" + name + "'\r\nCategory=" + std::to_string(category) +
           "\r\nFlags=" + std::to_string(flags) + "\r\nString='" + text + "'\r\n" + custom + "}\r\n";
}

std::string Component(const CLSID& clsid, const std::string& body) {
    return "component " + vlm::GuidToString(clsid) + "\r\n{\r\n" + body + "}\r\n";
}

std::string Parser(const std::string& name, const std::string& start, const std::string& variable) {
    return Component(CLSID_KVBLineParser, Descriptor(name, 2, 65, start) + "Name='" + variable +
                                              "'\r\nSource=1\r\nSourceName=''\r\nStringEnd=''\r\n");
}

// Output and status are names of variables that receive the program's results, while line and data
// are texts with placeholders to fill. An empty name keeps nothing.
std::string RunExecutable(const std::string& name, const std::string& program, const std::string& line,
                          const std::string& data, const std::string& output, const std::string& status) {
    const std::string custom = "component CustomProperties {DE9FDDBF-D3EA-4BF8-8EC0-AE4FE85CD081}\r\n{\r\n"
                               "Name='" +
                               program + "'\r\nLine='" + line + "'\r\nData='" + data + "'\r\nStatus='" +
                               status + "'\r\nOutput='" + output + "'\r\n}\r\n";
    return Component(CLSID_KVBEXEProcessor, Descriptor(name, 4, 0, "", custom) + "CustomString=''\r\n");
}

TEST(RunExecutableRun, RulesPipeValuesThroughProgramsAndKeepTheirOutput) {
    vlm::testing::TempHome home;
    ASSERT_NO_FATAL_FAILURE(WriteMessages(home, kWriteOrderMails));
    ASSERT_NO_FATAL_FAILURE(RegisterLibraries(home));
    const std::string file = home.Path() + "/orders.csv";
    // printf repeats its format for each argument, so two intact values give two brackets; a split
    // "three short words" would give [three][short][words]. The note stands once inside typed
    // quotes and once bare. EXEProc2 names no status variable, so <%Status%> is the one set by
    // EXEProc1.
    const std::string items =
        Parser("LineParser1", "Order:", "Order") + Parser("LineParser2", "Note:", "Note") +
        RunExecutable("EXEProc1", "wc", "-w", "<%Note%>", "Words", "Status") +
        RunExecutable("EXEProc2", "printf", "\"[%s]\" \"<%Note%>\" <%Note%>", "", "Echo", "") +
        Component(CLSID_KVBFileLineProcessor, Descriptor("FileWriter1", 4, 0x200, file) +
                                                  "CustomString='<%Order%>;<%Words%>;<%Status%>;<%Echo%>'\r\n"
                                                  "             ''\r\n");
    std::ofstream(home.Path() + "/rules.txt", std::ios::binary)
        << RuleSetText(ProcessingRuleText(1, "Order notes", items));
    const vlm::testing::Outcome run = vlm::testing::Velmora(
        home, {"run", home.Path() + "/rules.txt", home.Path() + "/first.eml", home.Path() + "/second.eml"});
    // If the run failed, comparing its file would only add noise, so the test stops here.
    ASSERT_EQ(run.status, 0) << run.err;
    // There is one record for each mail, in the order of the arguments. The line feed that wc
    // prints stays in Words, which is why each record breaks after the 3. The second note also
    // counts as three words: x", "-n" and ".
    EXPECT_EQ(vlm::testing::ReadFile(file),
              "2001;3\n;Success! Exit code: 0;[three short words][three short words]\r\n"
              "2002;3\n;Success! Exit code: 0;[x\" \"-n\" \"][x\" \"-n\" \"]\r\n")
        << run.out;
}

} // namespace run_executable_run_test
