// The drivers in a running rule: velmora run, as its own process with the libraries registered in a
// temporary home together with stand-ins of the sibling programs (programs/SiblingProgramsServer.cpp),
// over mails that Python's email package writes. A Line Parser takes the sender's address, Checkvane
// and Findrel answer about it, Sendwick sends to it, and a Debug Alert logs what the variables hold.
// The component headers first: <fcntl.h>, which RunTestSupport.h takes in, names LOCK_WRITE a macro.
#include "engine/DebugActor.h"
#include "parsers/LineParser.h"
#include "senders/CheckvaneProcessor.h"
#include "senders/LocatorDrivers.h"
#include "senders/SendwickProcessor.h"

#include "filters/tests/RunTestSupport.h"
#include "framework/tests/LibraryEntry.h"
#include "platform/com/Guid.h"

#include <gtest/gtest.h>

#include <fstream>

namespace drivers_run_test {

// The target directory is the script's first argument, and each mail is written there in binary as
// name.eml, the name Run later looks it up by. The sender of "local" has no domain; the tests
// expect it to be refused as a recipient.
const char* const kWriteMails = R"PY(
import os, sys
from email.message import EmailMessage

def write(name, sender):
    m = EmailMessage()
    m['Subject'] = 'Question'
    m['From'] = sender
    m['To'] = 'desk@velmora.example'
    m.set_content('Is my order on its way?\n')
    with open(os.path.join(sys.argv[1], name + '.eml'), 'wb') as f:
        f.write(bytes(m))

write('ann', 'Ann Example <ann@example.org>')
write('local', 'postmaster')
)PY";

// The properties go into a nested component of their own, which is left out when there are none.
// They must bring their own line ends, since the closing brace is appended directly. Texts are put
// between single quotes unchanged, so an argument must not hold a quote itself.
std::string Descriptor(const std::string& title, const std::string& name, LONG category, LONG flags,
                       const std::string& text, const std::string& properties = "") {
    std::string custom;
    if (!properties.empty())
        custom = "component CustomProperties {DE9FDDBF-D3EA-4BF8-8EC0-AE4FE85CD081}\r\n{\r\n" + properties +
                 "}\r\n";
    return "component Component {078BFB99-D1D9-4366-9310-73271B79B2F9}\r\n{\r\nRenderTitle='" + title +
           "'\r\nScriptName='" + name + "'\r\nCategory=" + std::to_string(category) +
           "\r\nFlags=" + std::to_string(flags) + "\r\nString='" + text + "'\r\n" + custom + "}\r\n";
}

// The body must end with a line break, because the closing brace follows it directly.
std::string Component(const CLSID& clsid, const std::string& body) {
    return "component " + vlm::GuidToString(clsid) + "\r\n{\r\n" + body + "}\r\n";
}

class DriversRun : public testing::Test {
protected:
    // A fatal failure in a helper only leaves that helper. The wrapper makes it end SetUp too, and
    // googletest then skips the test body instead of running a rule without mails or libraries.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(WriteMessages(home, kWriteMails));
        ASSERT_NO_FATAL_FAILURE(RegisterLibraries(home));
    }
    // The components are tied together by variable names alone: Sender feeds Checkvane, Findrel
    // and Sendwick, their answers Verdict, Found, Country and Owner fill Sendwick's templates, and
    // SendStatus ends up in the alert. Each item reads what items ahead of it fill, so both the
    // names and the order of the list matter.
    vlm::testing::Outcome Run(const std::vector<std::string>& messages) {
        const std::string items =
            Component(CLSID_KVBLineParser,
                      Descriptor("LineParser1", "LineParser1", 2, 0x2000, "") +
                          "Name='Sender'\r\nSource=2\r\nSourceName=''\r\nStringEnd=''\r\n") +
            Component(CLSID_KVBCKVProcessor,
                      Descriptor("Checkvane", "Checkvane1", 4, 0, "Sender", "Timeout=60000\r\n") +
                          "CustomString='Verdict'\r\n") +
            Component(
                CLSID_KVBFNXProcessor,
                Descriptor("Findrel", "Findrel1", 4, 0, "",
                           "Email='Sender'\r\nResult='Found'\r\nCountry='Country'\r\nOwner='Owner'\r\n") +
                    "CustomString=''\r\n") +
            Component(
                CLSID_KVBSWKProcessor,
                Descriptor("Sendwick", "Sendwick1", 4, 0, "SendStatus",
                           "From='desk@velmora.example'\r\nTo='<%Sender%>'\r\n"
                           "Subject='Address <%Verdict%> in <%Country%>'\r\nHeaders='X-Check: <%Found%>'\r\n"
                           "Body='Dear <%Owner%>'\r\n") +
                    "CustomString=''\r\n") +
            Component(CLSID_KVBDebugActor, Descriptor("Alert1", "Alert1", 8, 17,
                                                      "<%SendStatus%>|<%Verdict%>|<%Found%>|<%Country%>"));
        // The stream is a temporary, closed at the end of this statement, so the rules are
        // complete on disk before the process below opens them. Binary mode keeps the line breaks
        // as they were built.
        std::ofstream(home.Path() + "/rules.txt", std::ios::binary)
            << RuleSetText(ProcessingRuleText(1, "Answer the sender", items));
        std::vector<std::string> args{"run", home.Path() + "/rules.txt"};
        for (const std::string& message : messages)
            args.push_back(home.Path() + "/" + message + ".eml");
        return vlm::testing::Velmora(home, args);
    }
    // Returns the alert's texts in log order, which gives one entry for each mail that reached the
    // end of the rule.
    std::vector<std::string> Alerts() {
        std::vector<std::string> logged;
        for (const PlainLogLine& line :
             PlainLogLines(vlm::testing::ReadFile(home.Path() + "/logs/velmora.log")))
            if (line.source == "Alert1")
                logged.push_back(line.text);
        return logged;
    }

    // googletest builds a new fixture for each test, so the programs registered in one test's home
    // are not there for the other.
    vlm::testing::TempHome home;
};

TEST_F(DriversRun, TheDriversReachTheProgramsRegisteredUnderTheirClassIds) {
    ASSERT_EQ(vlm::testing::CallLibraryEntry(SIBLING_PROGRAMS_PATH, "DllRegisterServer"), S_OK);
    const vlm::testing::Outcome run = Run({"ann", "local"});
    // The check of "local" fails, and so the run.
    ASSERT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.err, "");
    // The fields are SendStatus, Verdict, Found and Country. The second entry shows that a refused
    // recipient does not stop the rule: the alert after Sendwick still runs and logs the refusal.
    EXPECT_EQ(Alerts(), (std::vector<std::string>{"succeeded|valid|found|ORG",
                                                  "Invalid recipient email|invalid|unknown|POSTMASTER"}));
    // A single line for two mails: nothing was sent for "local".
    EXPECT_EQ(vlm::testing::ReadFile(home.Path() + "/sendwick-outbox.txt"),
              "desk@velmora.example|ann@example.org|Address valid in ORG|X-Check: found|Dear ann\n");
}

TEST_F(DriversRun, WithoutTheProgramsEachDriverLogsAndTheRuleGoesOn) {
    const vlm::testing::Outcome run = Run({"ann"});
    // The drivers' failures are counted on the message's line and fail the run.
    ASSERT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.out.find(" failed (see the log)\n"), std::string::npos) << run.out;
    // Four empty variables leave just the three separators, and the alert itself still runs.
    EXPECT_EQ(Alerts(), std::vector<std::string>{"|||"});
    const std::string log = vlm::testing::ReadFile(home.Path() + "/logs/velmora.log");
    for (const char* line :
         {"Create Checkvane Component", "Error: Findrel component creation failed. Code: 80004005",
          "Create Sendwick Component"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
}

} // namespace drivers_run_test
