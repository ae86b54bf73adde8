// The SMTP Sender given bad input: each case fails (or warns) with one log line that says why, never
// crashes, and sends nothing a second time.
#include "platform/testing/ClosedPort.h"
#include "senders/SmtpComposer.h"
#include "senders/tests/peer/SenderTestSupport.h"

namespace smtp_sender_bad_input_test {

// Runs the SMTP Sender against a local test server with a closed port, oversized or missing
// content, a file pattern without a match and addresses that contain line breaks. A test puts the
// properties, binds the variables for the placeholders, executes the sender, then compares the
// result with the host's log and with what the server received. The properties and variables must
// be in place before Execute, which does the work being checked. Error texts are compared through
// LoggedErrors, while Logged picks out the entries of one type, here the warnings.
class SMTPSenderBadInputTest : public SenderFixture {
protected:
    // The host log's entries of type, as "source: text".
    std::vector<std::string> Logged(LONG type) const {
        std::vector<std::string> lines;
        for (const DebuggerTestEntry& entry : logger->entries)
            if (entry.type == type)
                lines.push_back(entry.source + ": " + entry.text);
        return lines;
    }
};

TEST_F(SMTPSenderBadInputTest, RefusedConnection) {
    const int port = vlm::testing::ClosedPort();
    SmtpTestServer server({});
    Address(server);
    // Put after Address so that the closed port is the one in force when the sender connects.
    PutNumber("Port", port);
    Bind();
    EXPECT_EQ(Execute(), 0);
    const std::vector<std::string> errors = LoggedErrors();
    ASSERT_EQ(errors.size(), 1u);
    // Only the start of the text is compared; the reason the connector gives after the dash is
    // left open.
    EXPECT_EQ(
        errors[0].rfind("SMTPSender1: Can't connect to SMTP server: 127.0.0.1: SocketConnector::Open - ", 0),
        0u)
        << errors[0];
}

TEST_F(SMTPSenderBadInputTest, RefusedBeforeConnecting) {
    const std::string folder = home.Path() + "/files";
    std::filesystem::create_directories(folder + "/reports");
    // Sparse: its size is all the check reads.
    WriteFile(folder + "/huge.iso", "");
    // One byte past the limit, so 25165825 bytes against the 25165824 named in the expected text;
    // a change of the constant must be carried into that text.
    std::filesystem::resize_file(folder + "/huge.iso", kKVBMaxAttachedBytes + 1);
    const struct {
        const char* name;
        std::string attaches;
        std::string body;
        std::string error;
    } cases[] = {
        {"a 10 MB body", "", std::string(10u << 20, 'x'),
         "SMTPSender1: The Body text would be longer than 8388608 bytes"},
        {"a folder to attach", folder + "/reports", "",
         "SMTPSender1: Can't attach file: " + folder + "/reports (a folder)"},
        {"attached files over their limit", folder + "/huge.iso", "",
         "SMTPSender1: Can't attach file: " + folder +
             "/huge.iso (the attached files would pass 25165824 bytes)"},
        {"a missing file to attach", folder + "/missing.pdf", "",
         "SMTPSender1: Can't attach file: " + folder + "/missing.pdf (no such file or unreadable)"},
    };
    // One server serves all the cases, so the count after the loop covers every one of them.
    SmtpTestServer server({});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        logger->entries.clear();
        NewSender();
        Address(server);
        Put("Attaches", c.attaches);
        // The property holds just the 8 characters of the placeholder; the 10485760 bytes arrive
        // with the variable, so the limit of 8388608 has to be applied to the filled-in text.
        Put("Body", "<%body%>");
        const ComPtr<IDispatchEx> body = Variable(TextValue(c.body));
        Bind({{"body", body.Get()}});
        EXPECT_EQ(Execute(), 0);
        EXPECT_EQ(LoggedErrors(), (std::vector<std::string>{c.error}));
    }
    EXPECT_EQ(server.Count(), 0);
}

TEST_F(SMTPSenderBadInputTest, PatternMatchingNothingWarnsAndSends) {
    SmtpTestServer server({});
    Address(server);
    const std::string pattern = home.Path() + "/*.none";
    Put("Attaches", pattern);
    Bind();
    EXPECT_EQ(Execute(), 1);
    // The warning's source is "SMTP Sender", whereas the errors above carry the script name
    // SMTPSender1.
    EXPECT_EQ(Logged(kKVBLogWarning), (std::vector<std::string>{"SMTP Sender: No file matches " + pattern}));
    EXPECT_TRUE(LoggedErrors().empty());
    EXPECT_EQ(server.Count(), 1);
}

// Parsed values often end in CR LF; in an address they would add command or header lines.
TEST_F(SMTPSenderBadInputTest, AddressesWithLineBreaks) {
    SmtpTestServer server({});
    Address(server);
    Put("From", "<%from%>");
    Put("To", "<%to%>");
    // The break stands mid-value as well as at the end, so trimming the end alone would still
    // leave the X-Injected line.
    const ComPtr<IDispatchEx> from = Variable(TextValue("Shop <shop@example.com>\r\nX-Injected: 1\r\n"));
    const ComPtr<IDispatchEx> to = Variable(TextValue("ann@example.org\r\n"));
    Bind({{"from", from.Get()}, {"to", to.Get()}});
    ASSERT_EQ(Execute(), 1) << ::testing::PrintToString(LoggedErrors());
    // The envelope carries the bare address, without the display name "Shop".
    EXPECT_EQ(server.Envelope(1), "from shop@example.com\nrcpt ann@example.org\n");
    const ReadMessage message = ReadSentMessage(server.MessagePath(1));
    EXPECT_EQ(message.Header("X-Injected"), "(none)");
    EXPECT_EQ(message.Header("To"), "ann@example.org");
    EXPECT_EQ(server.Count(), 1);
}

} // namespace smtp_sender_bad_input_test
