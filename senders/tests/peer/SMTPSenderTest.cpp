// The SMTP Sender as a component: descriptor, fragment and declared names, its trace, the checks of its
// settings, a send through aiosmtpd with authentication whose password is never shown or with a copy
// refused, and a scripted server whose DATA reply brings a second line.
#include "senders/SenderPassword.h"
#include "senders/tests/peer/SenderTestSupport.h"

#include "connectors/tests/ScriptedPeer.h"
#include "platform/seal/PasswordSeal.h"

namespace smtp_sender_test {

class SMTPSenderTest : public SenderFixture {};

TEST_F(SMTPSenderTest, DescriptorAndFragment) {
    LONG category = 0, safe = -1, safeable = 0;
    descriptor->get_Category(&category);
    descriptor->get_Safe(&safe);
    descriptor->get_IsSafeable(&safeable);
    EXPECT_EQ(KVBDescriptorText(descriptor.Get(), &IKVBComponent::get_RenderTitle), "SMTP Sender");
    EXPECT_EQ(KVBDescriptorText(descriptor.Get(), &IKVBComponent::get_InternalScriptName), "SMTPSender");
    EXPECT_EQ(category, 4);
    EXPECT_EQ(safe, 0);
    EXPECT_EQ(safeable, 1);
    ComPtr<IKVBPropertyArray> properties;
    descriptor->get_CustomProperties(properties.ReleaseAndGetAddressOf());
    vlm::Variant port(0);
    get_CustomProperty(properties.Get(), "Port", port.Get());
    EXPECT_EQ(port.Get()->lVal, 25);

    Put("To", "<%to%>");
    Put("Body", "<%body%> <%to%>");
    Put("Account", "<%user%>");
    Put("Password", "<%secret%>");
    for (const LONG safeValue : {0, 1}) {
        descriptor->put_Safe(safeValue);
        const ComPtr<ScriptTestEngine> engine = Bind();
        const std::string call = safeValue ? "Retval = SMTPSender1.Execute();" : "SMTPSender1.Execute();";
        // Account and Password are declared too: a placeholder only they name has a value then.
        EXPECT_EQ(engine->calls, (std::vector<std::string>{"Variable2|SMTPSender1|body|body|(null)",
                                                           "Variable2|SMTPSender1|secret|secret|(null)",
                                                           "Variable2|SMTPSender1|to|to|(null)",
                                                           "Variable2|SMTPSender1|user|user|(null)",
                                                           "Code|" + call, "Item|SMTPSender1|6"}));
    }
}

TEST_F(SMTPSenderTest, SettingsChecks) {
    const struct {
        const char* cleared;
        const char* error;
    } cases[] = {
        {"Server", "Invalid SMTP server"},        {"Port", "Invalid Port parameter"},
        {"From", "Invalid From parameter"},       {"To", "Invalid To parameter"},
        {"Subject", "Invalid Subject parameter"},
    };
    SmtpTestServer server({});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cleared);
        NewSender();
        Address(server);
        if (std::string(c.cleared) == "Port") {
            ComPtr<IKVBPropertyArray> properties;
            descriptor->get_CustomProperties(properties.ReleaseAndGetAddressOf());
            properties->RemoveItemByName(Text("Port").Get());
        } else {
            Put(c.cleared, "");
        }
        logger->entries.clear();
        Bind();
        EXPECT_EQ(Execute(), 0);
        EXPECT_EQ(LoggedErrors(), (std::vector<std::string>{std::string("SMTPSender1: ") + c.error}));
    }
    EXPECT_EQ(server.Count(), 0);
}

TEST_F(SMTPSenderTest, AuthenticatedSendAndItsTrace) {
    SmtpTestServer server({"notifications@orders.example.com", "tanstaaftanstaaf", {"CRAM-MD5"}});
    Address(server);
    Put("Account", "<%user%>");
    Put("Password", "tanstaaf<%half%>");
    PutNumber("Require", 0x10001);
    const ComPtr<IDispatchEx> user = Variable(TextValue("notifications@orders.example.com"));
    const ComPtr<IDispatchEx> half = Variable(TextValue("tanstaaf"));
    Bind({{"user", user.Get()}, {"half", half.Get()}});
    Attach();
    ASSERT_EQ(Execute(), 1) << Trace();
    EXPECT_EQ(server.Envelope(1),
              "from shop@example.com\nauth LOGIN notifications@orders.example.com\nrcpt ann@example.org\n");

    const std::string trace = Trace();
    EXPECT_EQ(
        trace.rfind("RenderTitle: SMTP Sender|ScriptName: SMTPSender1|Send mail to: 127.0.0.1:" +
                        std::to_string(server.Port()) +
                        "|From: Shop <shop@example.com>|To: ann@example.org|Subject: Order 42|Message: ",
                    0),
        0u)
        << trace;
    EXPECT_NE(trace.find(">>> *****\r\n|<<< 235 "), std::string::npos) << trace;
    EXPECT_EQ(trace.find("tanstaaf"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("dGFuc3RhYWY"), std::string::npos) << trace;
    EXPECT_EQ(trace.substr(trace.size() - 18), "Status: Succeeded|");
    EXPECT_TRUE(logger->entries.empty());
}

// A refused copy recipient is left out with a warning naming it: the send succeeds, and nothing in its
// trace says otherwise.
TEST_F(SMTPSenderTest, ARefusedCopyIsAWarningAndTheSendSucceeds) {
    SmtpTestServer server({});
    Address(server);
    Put("CC", "refused.copy@example.org");
    Bind();
    Attach();
    ASSERT_EQ(Execute(), 1) << Trace();
    EXPECT_EQ(server.Envelope(1), "from shop@example.com\nrcpt ann@example.org\n");
    const std::string trace = Trace();
    EXPECT_EQ(trace.substr(trace.size() - 18), "Status: Succeeded|");
    EXPECT_EQ(trace.find("(type 2)"), std::string::npos) << trace;
    EXPECT_NE(trace.find("(type 1) RCPT TO rejected for refused.copy@example.org: 550 5.1.1 No such user"),
              std::string::npos)
        << trace;
    EXPECT_TRUE(LoggedErrors().empty()) << ::testing::PrintToString(LoggedErrors());
}

// A line that came with a reply after its last line answers no command (we never pipeline): one that
// does not repeat an accepting reply's code fails the send at its step, a refusal behind an acceptance
// too, and no QUIT follows.
TEST_F(SMTPSenderTest, ALineThatCameWithAReplyFailsTheSendAsOutOfStep) {
    using P = ScriptedPeer;
    const std::vector<std::string> envelope = {
        P::Reply("220 ready"), P::Line(), P::Reply("250 hi"), P::Line(),
        P::Reply("250 ok"),    P::Line(), P::Reply("250 ok"), P::Line()};
    const struct Case {
        std::vector<std::string> ending;
        bool messageSent;
        std::string logged;
    } cases[] = {
        {{P::Send("354 go\r\n250 fake queued\r\n"), P::Eof()},
         false,
         "SMTP Sender: Replies out of step at DATA: \"354 go\" followed by \"250 fake queued\""},
        // The message text is left unread; its answer comes once it is on its way.
        {{P::Reply("354 go"), P::Pause(100), P::Send("250 extra\r\n554 5.7.1 rejected\r\n"), P::Eof()},
         true,
         "SMTP Sender: Replies out of step at Message Body: \"250 extra\" followed by \"554 5.7.1 "
         "rejected\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logged);
        logger->entries.clear();
        std::vector<std::string> steps = envelope;
        steps.insert(steps.end(), c.ending.begin(), c.ending.end());
        ScriptedPeer peer(steps);
        Address(peer.Port());
        Bind();
        EXPECT_EQ(Execute(), 0);
        const std::string received = peer.Received();
        EXPECT_TRUE(received.ends_with(c.messageSent ? "\r\n.\r\n<eof>" : "DATA\r\n<eof>")) << received;
        EXPECT_EQ(LoggedErrors(), std::vector<std::string>{c.logged});
    }
}

// A password stored in the clear is used as it is and sealed when the component is next saved; the
// sealed one opens for the next send.
TEST_F(SMTPSenderTest, PasswordSealedAtTheNextSave) {
    SmtpTestServer server({"tim", "tanstaaftanstaaf", {"CRAM-MD5", "LOGIN"}});
    Address(server);
    Put("Account", "tim");
    Put("Password", "tanstaaftanstaaf");
    PutNumber("Require", 1);
    Bind();
    ASSERT_EQ(Execute(), 1);

    ComPtr<IStream> stream = StreamOf("");
    ASSERT_EQ(IKVBPersistTextStream_SaveComponent(stream.Get(), sender.Get(), nullptr, 0), S_OK);
    const std::string saved = TextOf(stream.Get());
    EXPECT_EQ(saved.find("tanstaaf"), std::string::npos) << saved;
    const std::string stored = Stored("Password");
    EXPECT_TRUE(vlm::accounts::IsSealedPasswordText(stored)) << stored;
    EXPECT_NE(saved.find("Password='" + stored + "'"), std::string::npos) << saved;

    ASSERT_EQ(Execute(), 1);
    EXPECT_EQ(server.Envelope(2), "from shop@example.com\nauth PLAIN tim\nrcpt ann@example.org\n");
    // A sealed password that does not open (another user's key) fails the send before it connects.
    std::string changed = stored;
    changed[10] = changed[10] == 'a' ? 'b' : 'a';
    Put("Password", changed);
    EXPECT_EQ(Execute(), 0);
    const std::vector<std::string> errors = LoggedErrors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("SMTPSender1: Can't open the stored password: ", 0), 0u) << errors[0];
    EXPECT_EQ(server.Count(), 2);
}

} // namespace smtp_sender_test
