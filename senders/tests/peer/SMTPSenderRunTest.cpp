// The sample rule set through velmora run, as its own process with the libraries registered in a
// temporary home: "Mail a notice for each order" mails aiosmtpd one notice per order confirmation, also
// with a copy recipient refused; an unreachable server leaves one log line and no crash.
#include "filters/tests/RunTestSupport.h"
#include "senders/tests/peer/SmtpTestServer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace smtp_sender_run_test {

class SMTPSenderRunTest : public ::testing::Test {
protected:
    // The sample's File Writer writes into the working folder: the home's, for the run.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(RegisterLibraries(home));
        previous = std::filesystem::current_path();
        std::filesystem::current_path(home.Path());
    }
    void TearDown() override { std::filesystem::current_path(previous); }

    // The sample rule set with the notice mailed to port.
    std::string Rules(int port) {
        std::string rules = FileBytes(VLM_SOURCE_DIR "/samples/rules.txt");
        const std::string stored = "        Port=2525\n";
        const std::size_t at = rules.find(stored);
        EXPECT_NE(at, std::string::npos);
        if (at != std::string::npos)
            rules.replace(at, stored.size(), "        Port=" + std::to_string(port) + "\n");
        const std::string path = home.Path() + "/rules.txt";
        std::ofstream(path, std::ios::binary | std::ios::trunc) << rules;
        return path;
    }
    vlm::testing::Outcome Run(int port) {
        return vlm::testing::Velmora(home, {"run", Rules(port),
                                            VLM_SOURCE_DIR "/samples/messages/order-confirmation.eml",
                                            VLM_SOURCE_DIR "/samples/messages/welcome.eml"});
    }

    vlm::testing::TempHome home;
    std::filesystem::path previous;
};

TEST_F(SMTPSenderRunTest, SampleRuleMailsANotice) {
    SmtpTestServer server({});
    const vlm::testing::Outcome run = Run(server.Port());
    // Other processors of the samples' rules fail here (no order workbook): the run says so and fails.
    ASSERT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_NE(run.out.find("Rule16 \"Mail a notice for each order\": matched"), std::string::npos) << run.out;
    EXPECT_EQ(server.Envelope(1), "from rules@velmora.example\nrcpt orders@shop.example\n");
    const std::string message = server.MessageText(1);
    EXPECT_NE(message.find("Subject: Order 2051 received"), std::string::npos) << message;
    EXPECT_NE(message.find("Order 2051 came in from orders@shop.example."), std::string::npos) << message;
    EXPECT_EQ(server.Count(), 1);
}

// The notice rule with a Message Sender in place of the SMTP Sender: the order confirmation goes on to
// the order desk with the parsed order number in a header field of its own.
TEST_F(SMTPSenderRunTest, MessageSenderForwardsAParsedValueInAHeader) {
    SmtpTestServer server({});
    std::string rules = FileBytes(Rules(server.Port()));
    const std::size_t sender = rules.find("     component {DB64B21B-41C4-424D-9C76-46C8E0E6E867}\n");
    ASSERT_NE(sender, std::string::npos);
    rules.replace(sender + 16, 36, "415FA5FC-82E5-4B4C-A576-820148CF4D33");
    const std::string open = "       {\n";
    const std::size_t from = rules.find(open, rules.find("component CustomProperties", sender)) + open.size();
    const std::size_t to = rules.find("       }\n", from);
    rules.replace(from, to - from,
                  "        Server='127.0.0.1'\n"
                  "        Port=" +
                      std::to_string(server.Port()) +
                      "\n"
                      "        Timeout=30000\n"
                      "        CheckTo=1\n"
                      "        To='Order desk <orders@shop.example>'\n"
                      "        Headers='X-Order: <%OrderNumber%>'\n");
    const std::string path = home.Path() + "/forward.txt";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << rules;
    const vlm::testing::Outcome run =
        vlm::testing::Velmora(home, {"run", path, VLM_SOURCE_DIR "/samples/messages/order-confirmation.eml"});
    // The sample rules' workbook is not made here: its Excel Access fails, and so the run.
    ASSERT_EQ(run.status, 1) << run.err << FileBytes(home.Path() + "/logs/velmora.log");
    EXPECT_NE(server.Envelope(1).find("rcpt orders@shop.example\n"), std::string::npos) << server.Envelope(1);
    const std::string message = server.MessageText(1);
    EXPECT_NE(message.find("X-Order: 2051\r\n"), std::string::npos) << message;
    EXPECT_NE(message.find("Order number: 2051"), std::string::npos) << message;
}

// A refused copy recipient is left out and logged as a warning naming it: the send succeeds, and the
// debug run's end mark for the component agrees with its status line.
TEST_F(SMTPSenderRunTest, ARefusedCopyLeavesTheSendSucceeded) {
    SmtpTestServer server({});
    std::string rules = FileBytes(Rules(server.Port()));
    const std::string to = "        To='Order desk <orders@shop.example>'\n";
    const std::size_t at = rules.find(to);
    ASSERT_NE(at, std::string::npos);
    rules.insert(at + to.size(), "        CC='refused.copy@shop.example'\n");
    const std::string path = home.Path() + "/copy.txt";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << rules;
    const vlm::testing::Outcome run = vlm::testing::Velmora(
        home, {"run", "--debug", path, VLM_SOURCE_DIR "/samples/messages/order-confirmation.eml"});
    EXPECT_EQ(server.Envelope(1), "from rules@velmora.example\nrcpt orders@shop.example\n");
    const std::size_t status = run.out.find("Status: Succeeded", run.out.find("ScriptName: SMTPSender1"));
    ASSERT_NE(status, std::string::npos) << run.out;
    EXPECT_NE(run.out.find("[Order notice] Succeeded-----", status), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("[Order notice] Failed"), std::string::npos) << run.out;
    const std::string log = FileBytes(home.Path() + "/logs/velmora.log");
    EXPECT_NE(log.find("RCPT TO rejected for refused.copy@shop.example: 550 5.1.1 No such user"),
              std::string::npos)
        << log;
}

TEST_F(SMTPSenderRunTest, UnreachableServerIsOneLogLine) {
    int port;
    {
        SmtpTestServer gone({});
        port = gone.Port();
    }
    const vlm::testing::Outcome run = Run(port);
    // The failed processor is counted on the message's line and fails the run.
    ASSERT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.out.find(" failed (see the log)\n"), std::string::npos) << run.out;
    const std::string log = FileBytes(home.Path() + "/logs/velmora.log");
    std::size_t lines = 0;
    for (std::size_t at = log.find("Can't connect to SMTP server: 127.0.0.1"); at != std::string::npos;
         at = log.find("Can't connect to SMTP server: 127.0.0.1", at + 1))
        ++lines;
    EXPECT_EQ(lines, 1u) << log;
}

} // namespace smtp_sender_run_test
