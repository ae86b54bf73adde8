// The output processors in running rules: velmora run, as its own process with the libraries registered
// in a temporary home, over order mails that Python's email package writes. Parsers pull the order
// number and the sender; a File Writer appends one line per message.
// The component headers first: <fcntl.h>, which RunTestSupport.h takes in, names LOCK_WRITE a macro.
#include "engine/DebugActor.h"
#include "output/AutomationData.h"
#include "output/FileTemplateProcessor.h"
#include "output/FileWriter.h"
#include "output/VariableTemplateProcessor.h"
#include "parsers/LineParser.h"

#include "filters/tests/RunTestSupport.h"
#include "platform/com/Guid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace {

// Runs whole rule sets in a child process and judges them by exit status, output, log and written
// files. The descriptor helper's text is nested in a component by the other two helpers, and Run
// wraps the components in one rule, saves it and passes the chosen mails. SetUp has to write the
// mails and register the libraries before that. The temporary home is the shared state: a later
// Run in the same test replaces the rules but finds the files left by the earlier one.
const char* const kWriteOrderMails = R"PY(
import os, sys
from email import policy
from email.message import EmailMessage

def write(name, sender, number, items):
    m = EmailMessage()
    m['Subject'] = 'Order confirmation ' + number
    m['From'] = sender
    m['To'] = 'orders@velmora.example'
    m['Date'] = 'Tue, 15 Dec 2026 09:30:00 +0000'
    m.set_content('Thank you for your order.\n\nOrder number: ' + number + '\nItems:\n' + items + '\n\nKind regards\n')
    with open(os.path.join(sys.argv[1], name + '.eml'), 'wb') as f:
        f.write(m.as_bytes(policy=policy.SMTP))

write('first', 'Shop <orders@shop.example>', '2051', 'Tea, 2 x 4.50')
write('second', '"Ann Example" <ann@example.org>', '2052', 'Cups, 6 x 3.00')
write('third', 'billing@store.example', 'A-77', 'Saucers, 1 x 9.99')
)PY";

// Puts its arguments between single quotes as they are, so they must not contain a quote
// themselves. The custom text goes in before the closing brace, which makes a CustomProperties
// block a child of the descriptor rather than of the component.
std::string OutputRunDescriptor(const std::string& title, const std::string& name, LONG category, LONG flags,
                                const std::string& text, const std::string& custom = "") {
    return "component Component {078BFB99-D1D9-4366-9310-73271B79B2F9}\r\n{\r\nRenderTitle='" + title +
           "'\r\nScriptName='" + name + "'\r\nCategory=" + std::to_string(category) +
           "\r\nFlags=" + std::to_string(flags) + "\r\nString='" + text + "'\r\n" + custom + "}\r\n";
}

// The body holds the descriptor block followed by the component's own values. It must end with a
// line break, or the closing brace would run into its last line.
std::string OutputRunComponent(const CLSID& clsid, const std::string& body) {
    return "component " + vlm::GuidToString(clsid) + "\r\n{\r\n" + body + "}\r\n";
}

// The name serves as both title and script name, and the start text travels in the descriptor's
// String. The target variable and the source number are the parser's own values, written after the
// descriptor.
std::string OutputRunParser(const CLSID& clsid, const std::string& name, LONG flags, const std::string& start,
                            const std::string& variable, LONG source) {
    return OutputRunComponent(clsid, OutputRunDescriptor(name, name, 2, flags, start) + "Name='" + variable +
                                         "'\r\nSource=" + std::to_string(source) +
                                         "\r\nSourceName=''\r\nStringEnd=''\r\n");
}

class OutputRun : public testing::Test {
protected:
    void SetUp() override {
        // A fatal failure inside a helper ends only that helper. The wrapper passes it on to
        // SetUp, and gtest then skips the test body instead of running it without mails or
        // libraries.
        ASSERT_NO_FATAL_FAILURE(WriteMessages(home, kWriteOrderMails));
        ASSERT_NO_FATAL_FAILURE(RegisterLibraries(home));
    }
    vlm::testing::Outcome Run(const std::string& items, const std::vector<std::string>& messages) {
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the child process reads it. Binary mode keeps the line ends as they
        // were built.
        std::ofstream(home.Path() + "/rules.txt", std::ios::binary)
            << RuleSetText(ProcessingRuleText(1, "Note each order", items));
        std::vector<std::string> args{"run", home.Path() + "/rules.txt"};
        // Messages are named without directory or extension and handed over in the order given,
        // which the expected lines and log entries follow.
        for (const std::string& message : messages)
            args.push_back(home.Path() + "/" + message + ".eml");
        return vlm::testing::Velmora(home, args);
    }

    // gtest builds a new fixture for each test, so no test sees another's rules, log or output
    // files.
    vlm::testing::TempHome home;
};

TEST_F(OutputRun, AFileWriterAppendsOneLinePerMessage) {
    // The test creates neither the orders directory nor the file, so the run has to make both.
    const std::string file = home.Path() + "/orders/orders.csv";
    // Start mode 1 with leading blanks removed: what follows "Order number:". Source 2, the sender's
    // address, whole (ReturnFullString).
    const std::string items =
        OutputRunParser(CLSID_KVBLineParser, "LineParser1", 65, "Order number:", "OrderNumber", 1) +
        OutputRunParser(CLSID_KVBLineParser, "LineParser2", 0x2000, "", "Sender", 2) +
        OutputRunComponent(
            CLSID_KVBFileLineProcessor,
            OutputRunDescriptor("Orders file", "FileWriter1", 4, 0x200, file,
                                "component CustomProperties {DE9FDDBF-D3EA-4BF8-8EC0-AE4FE85CD081}\r\n"
                                "{\r\nNewTemplate='Order;Sender'\r\n             ''\r\n}\r\n") +
                "CustomString='<%OrderNumber%>;<%Sender%>'\r\n             ''\r\n");
    // Two messages in one process, then a third in a new one: the second run must append to the
    // existing file and not write the heading again.
    const vlm::testing::Outcome first = Run(items, {"first", "second"});
    // Asserted before the file is looked at, so a run that failed shows its error text rather than
    // a puzzling difference in content.
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.err, "");
    const vlm::testing::Outcome second = Run(items, {"third"});
    ASSERT_EQ(second.status, 0) << second.err;
    // One heading and three lines, in message order. The senders come in three forms, a plain
    // display name, a quoted one and a bare address, and each is reduced to its address.
    EXPECT_EQ(vlm::testing::ReadFile(file), "Order;Sender\r\n"
                                            "2051;orders@shop.example\r\n"
                                            "2052;ann@example.org\r\n"
                                            "A-77;billing@store.example\r\n")
        << first.out;
    EXPECT_NE(second.out.find("  Rule1 \"Note each order\": matched\n  processing: ok\n"), std::string::npos)
        << second.out;
}

// Values chained through variables: a template fills a line, a File Writer puts it into a new file whose
// path it hands on, a file template reads that file back, a Debug Alert logs what it read, and a Data Sender
// raises the order number to the (absent) listeners of the host.
TEST_F(OutputRun, PathsAndValuesChainThroughVariables) {
    // The order of the components matters, as each reads a variable set by an earlier one. For the
    // first mail OrderNumber is 2051, Line becomes "order 2051", Written receives the path of the
    // file holding it, Copy gets the file's content, and the alert logs "read order 2051".
    const std::string items =
        OutputRunParser(CLSID_KVBLineParser, "LineParser1", 65, "Order number:", "OrderNumber", 1) +
        OutputRunComponent(CLSID_KVBVariableTemplateProcessor,
                           OutputRunDescriptor("Line", "SetValueByTemplate1", 4, 0, "Line") +
                               "CustomString='order <%OrderNumber%>'\r\n") +
        OutputRunComponent(
            CLSID_KVBFileLineProcessor,
            OutputRunDescriptor("Each order", "FileWriter1", 4, 0x100, home.Path() + "/out",
                                "component CustomProperties {DE9FDDBF-D3EA-4BF8-8EC0-AE4FE85CD081}\r\n"
                                "{\r\nPrefix='order-'\r\nExtension='txt'\r\nOutput='Written'\r\n}\r\n") +
                "CustomString='<%Line%>'\r\n") +
        OutputRunComponent(CLSID_KVBFileTemplateProcessor,
                           OutputRunDescriptor("Read back", "SetValueByFileTemplate1", 4, 0, "Copy") +
                               "CustomString='<%Written%>'\r\n") +
        OutputRunComponent(CLSID_KVBDebugActor,
                           OutputRunDescriptor("Alert1", "Alert1", 8, 17, "read <%Copy%>")) +
        OutputRunComponent(
            CLSID_KVBAutomationData,
            OutputRunDescriptor("Order data", "AutoData1", 1024, 0, "",
                                "component CustomProperties {DE9FDDBF-D3EA-4BF8-8EC0-AE4FE85CD081}\r\n"
                                "{\r\nNames='Order'\r\nValues='<%OrderNumber%>'\r\n}\r\n") +
                "CustomString=''\r\n");
    const vlm::testing::Outcome run = Run(items, {"first", "third"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // Counts line ends over both messages, so an extra or missing line of output is noticed even
    // when the exit status is 0.
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 6) << run.out;
    EXPECT_EQ(run.out.find("failed"), std::string::npos) << run.out;
    std::vector<std::string> logged;
    // The log may hold lines from other sources, so only those of Alert1 are kept. Their order is
    // left alone, because it shows that the messages were handled in turn.
    for (const PlainLogLine& line : PlainLogLines(vlm::testing::ReadFile(home.Path() + "/logs/velmora.log")))
        if (line.source == "Alert1")
            logged.push_back(line.text);
    EXPECT_EQ(logged, (std::vector<std::string>{"read order 2051", "read order A-77"}));
    std::vector<std::string> written;
    // Only the contents are compared, not the file names. Two entries also show that the second
    // message got a file of its own instead of replacing or extending the first.
    for (const auto& entry : std::filesystem::directory_iterator(home.Path() + "/out"))
        written.push_back(vlm::testing::ReadFile(entry.path().string()));
    // A directory iterator gives its entries in no specified order, so the contents are sorted
    // before the comparison.
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, (std::vector<std::string>{"order 2051", "order A-77"}));
}

} // namespace
