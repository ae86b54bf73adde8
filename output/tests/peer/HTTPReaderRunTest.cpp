// The HTTP Reader in running rules: velmora run, as its own process with the libraries registered in a
// temporary home, fetches a page per message from the tests' HTTP server with the order number a parser
// pulled, and a File Writer appends the status and the page.
// The component headers first: <fcntl.h>, which RunTestSupport.h takes in, names LOCK_WRITE a macro.
#include "output/FileWriter.h"
#include "output/HTTPReader.h"
#include "parsers/LineParser.h"

#include "HTTPTestServer.h"
#include "filters/tests/RunTestSupport.h"
#include "platform/com/Guid.h"

#include <gtest/gtest.h>

#include <fstream>

namespace http_reader_run_test {

// Run with the target directory as its first argument, this script writes first.eml and
// second.eml, the names the test later hands to velmora. The body line begins with the same "Order
// number:" the parser searches for. The space in "A 77" makes the second message show how a value
// is encoded on its way into a request.
const char* const kWriteOrders = R"PY(
import os, sys
from email.message import EmailMessage

for name, number in (('first', '2051'), ('second', 'A 77')):
    m = EmailMessage()
    m['Subject'] = 'Order ' + number
    m['From'] = 'shop@example.org'
    m['To'] = 'orders@velmora.example'
    m.set_content('Order number: ' + number + '\n')
    with open(os.path.join(sys.argv[1], name + '.eml'), 'wb') as f:
        f.write(bytes(m))
)PY";

// The custom block goes in before the closing brace, so it ends up nested in the descriptor.
// Arguments are pasted between the quotes unescaped.
std::string Descriptor(const std::string& title, const std::string& name, LONG flags, const std::string& text,
                       const std::string& custom = "") {
    return "component Component {078BFB99-D1D9-4366-9310-73271B79B2F9}\r\n{\r\nRenderTitle='" + title +
           "'\r\nScriptName='" + name + "'\r\nCategory=4\r\nFlags=" + std::to_string(flags) + "\r\nString='" +
           text + "'\r\n" + custom + "}\r\n";
}

// The body is placed as it is, so it has to bring its own CRLF after its last line or the closing
// brace would join it.
std::string Component(const CLSID& clsid, const std::string& body) {
    return "component " + vlm::GuidToString(clsid) + "\r\n{\r\n" + body + "}\r\n";
}

// Takes finished Name=value lines, each ending in CRLF, and its result is what Descriptor expects
// as its custom argument.
std::string Custom(const std::string& lines) {
    return "component CustomProperties {DE9FDDBF-D3EA-4BF8-8EC0-AE4FE85CD081}\r\n{\r\n" + lines + "}\r\n";
}

// Values travel from message to file through variables: OrderNumber from the parser fills the
// reader's two requests, and State, Short and Page from the reader fill the writer's line.
TEST(HTTPReaderRun, FetchesAPagePerMessageThroughVelmoraRun) {
    HTTPTestServer server;
    vlm::testing::TempHome home;
    // A fatal failure inside a helper only returns from that helper, so the wrapper is what ends
    // the test here.
    ASSERT_NO_FATAL_FAILURE(WriteMessages(home, kWriteOrders));
    ASSERT_NO_FATAL_FAILURE(RegisterLibraries(home));
    // The path goes into the writer's String setting and is read back at the end, so both must
    // name the same file.
    const std::string file = home.Path() + "/pages.txt";
    // Parser, reader and writer stand in the order their values are needed. The number enters the
    // first request as a parameter and the second inside the address itself; the second address
    // has an empty status name, so State comes from the first alone.
    const std::string items =
        Component(CLSID_KVBLineParser,
                  Descriptor("LineParser1", "LineParser1", 65, "Order number:") +
                      "Name='OrderNumber'\r\nSource=1\r\nSourceName=''\r\nStringEnd=''\r\n") +
        Component(
            CLSID_KVBHTTPReader,
            Descriptor("Fetch page", "HTTPReader1", 0, "",
                       Custom("Timeout=10\r\nURLCount=2\r\nURL0Method=0\r\nURL0URL='" + server.Url("/echo") +
                              "'\r\nURL0Output='Page'\r\nURL0Status='State'\r\nURL0ParamCount=1\r\n"
                              "URL0ParamName0='order'\r\nURL0ParamValue0='<%OrderNumber%>'\r\n"
                              "URL1Method=0\r\nURL1URL='" +
                              server.Url("/page?n=<%OrderNumber%>") +
                              "'\r\nURL1Output='Short'\r\nURL1Status=''\r\nURL1ParamCount=0\r\n")) +
                "CustomString=''\r\n") +
        Component(CLSID_KVBFileLineProcessor,
                  Descriptor("Pages", "FileWriter1", 0x200, file) +
                      "CustomString='<%State%>;<%Short%>;<%Page%>'\r\n             ''\r\n");
    std::ofstream(home.Path() + "/rules.txt", std::ios::binary)
        << RuleSetText(ProcessingRuleText(1, "Fetch each order", items));
    // Both messages go through one run, and the expected file holds them in the order of these
    // arguments.
    const vlm::testing::Outcome run = vlm::testing::Velmora(
        home, {"run", home.Path() + "/rules.txt", home.Path() + "/first.eml", home.Path() + "/second.eml"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // For "A 77" the parameter reaches the server as order=A+77, while Short shows the number with
    // its plain space. The echoed page ends in its own LF, and the CRLF after it ends the written
    // entry.
    EXPECT_EQ(vlm::testing::ReadFile(file), "Success;page 2051;METHOD GET\nPATH /echo?order=2051\n"
                                            "CONTENT-TYPE none\nBODY \n\r\n"
                                            "Success;page A 77;METHOD GET\nPATH /echo?order=A+77\n"
                                            "CONTENT-TYPE none\nBODY \n\r\n")
        << run.out;
}

} // namespace http_reader_run_test
