// The Message Sender: the current message resent through aiosmtpd with its fields replaced, set and
// stripped and everything else byte for byte, its envelope, and the failures it logs.
#include "senders/MessageSender.h"
#include "engine/Message.h"
#include "framework/holders/CacheSupport.h"
#include "framework/interfaces/DataObjectCreation.h"
#include "senders/tests/peer/SenderTestSupport.h"

#include "connectors/tests/ScriptedPeer.h"

namespace message_sender_test {

// Runs the Message Sender over real loopback connections, against either a test server that keeps
// the messages it accepts or a scripted peer that plays fixed replies. A test writes the settings
// with Serve and Put, binds variables where it uses them, gives the component a message with Hand
// and then calls Execute, which yields 1 or 0. Hand is needed before each run, since the component
// lets its message go. This stored message has folded fields, an odd "X-" field, a line that
// starts with a period and 8-bit bytes, so that comparing it byte for byte covers those cases.
constexpr const char* kStored = "Received: from a.example by b.example; Mon, 7 Dec 2026 10:00:00 +0000\r\n"
                                "Received: from c.example\r\n"
                                "\tby a.example; Mon, 7 Dec 2026 09:59:00 +0000\r\n"
                                "From: Ann <ann@example.org>\r\n"
                                "To: Bob <bob@example.com>\r\n"
                                "Subject: Order 42\r\n"
                                "X-Mailer: Tool 1.0\r\n"
                                "x-spam-score: 3\r\n"
                                "X-: odd\r\n"
                                "References: <1@example.org>\r\n"
                                " <2@example.org>\r\n"
                                "Message-ID: <42@example.org>\r\n"
                                "\r\n"
                                "Dear Bob,\r\n"
                                ".a line with a period\r\n"
                                "\xe9t\xe9 8-bit\r\n";

// Keeps one component and its descriptor, which NewMessageSender replaces, and registers the
// classes the component and its message are created from for as long as the fixture lives.
class MessageSenderTest : public SenderFixture {
protected:
    MessageSenderTest() { NewMessageSender(); }

    // Replaces the component and the descriptor together. Tests that loop over cases call it in
    // each round, so that no setting from the round before is left over, and then call Serve
    // again, because the new descriptor has no server.
    void NewMessageSender() {
        sender = Create<IKVBProcessor>(CLSID_KVBMessageSender);
        descriptor = DescriptorOf(sender.Get());
        descriptor->put_ScriptName(Text("MessageSender1").Get());
    }
    // Writes the settings that a connection needs. A test that wants another value, such as a
    // shorter Timeout or a bad Port, must write it after this call.
    void Serve(int port) {
        Put("Server", "127.0.0.1");
        PutNumber("Port", port);
        PutNumber("Timeout", 5000);
        Put("Helo", "client.example");
    }
    // The message of text as received from sender for recipient, handed to the component.
    void Hand(const std::string& text = kStored) {
        // The text goes in as bytes (VT_UI1), since the stored message has bytes such as 0xe9 that
        // must come out unchanged. The sender and recipient set here are the envelope addresses
        // that a run uses unless a setting replaces them.
        ComPtr<IKVBMessage> message = Create<IKVBMessage>(CLSID_KVBMessage);
        ComPtr<IKVBDataObject> data;
        KVBCreateDataObjectFromBytes(text, VT_UI1, data.ReleaseAndGetAddressOf());
        message->put_Message(data.Get());
        message->put_SenderEmail(Text("ann@example.org").Get());
        message->put_RecipientEmail(Text("bob@example.com").Get());
        sender->put_Message(message.Get());
    }

    // The constructor's body already creates the component, so the class must be registered by
    // then; member initialisers run before that body.
    ScopedClass messageSenderClass = ScopedClass::Of<CKVBMessageSender>(CLSID_KVBMessageSender);
    ScopedClass cacheClass = ScopedClass::Of<CKVBCacheSupport>(CLSID_KVBCacheSupport);
    ScopedClass messageClass = ScopedClass::Of<CKVBMessage>(CLSID_KVBMessage);
};

TEST_F(MessageSenderTest, DescriptorAndFragment) {
    EXPECT_EQ(KVBDescriptorText(descriptor.Get(), &IKVBComponent::get_RenderTitle), "Message Sender");
    EXPECT_EQ(KVBDescriptorText(descriptor.Get(), &IKVBComponent::get_InternalScriptName), "MessageSender");
    EXPECT_EQ(Stored("Port"), "");
    // CheckRecipient is not set here, yet rcpt is declared: names are collected from the setting's
    // text, whether or not its box is on.
    Put("Recipient", "<%rcpt%>");
    Put("Headers", "X-Rule: <%rule%>");
    const ComPtr<ScriptTestEngine> engine = Bind();
    // The fragment hands over the current message before it calls Execute, in the order Hand and
    // Execute follow in these tests.
    EXPECT_EQ(engine->calls, (std::vector<std::string>{"Variable2|MessageSender1|rcpt|rcpt|(null)",
                                                       "Variable2|MessageSender1|rule|rule|(null)",
                                                       "Code|MessageSender1.Message = message;\r\n"
                                                       "MessageSender1.Execute();",
                                                       "Item|MessageSender1|6"}));
}

TEST_F(MessageSenderTest, EnvelopeOnlyGoesOutAsStored) {
    SmtpTestServer server({});
    Serve(server.Port());
    // The Check settings are the boxes that put a value into effect; the texts below would
    // otherwise leave the envelope as received.
    PutNumber("CheckSender", 1);
    PutNumber("CheckRecipient", 1);
    // Written with angle brackets, as a mailbox would be.
    Put("Sender", "Bounces <bounce@example.net>");
    Put("Recipient", "<archive@example.net>");
    // A bare CR is the message's own, and the final line break the last line's.
    const std::string stored = std::string(kStored) + "a bare\rCR\r\n";
    Hand(stored);
    EXPECT_EQ(Execute(), 1) << ::testing::PrintToString(LoggedErrors());
    EXPECT_EQ(server.Envelope(1), "from bounce@example.net\nrcpt archive@example.net\n");
    // Only the envelope was replaced, so the From and To fields still name Ann and Bob, and the
    // Received lines remain because RemoveTransport is not set.
    EXPECT_EQ(server.MessageText(1), stored);
}

TEST_F(MessageSenderTest, FieldsReplacedSetAndStripped) {
    SmtpTestServer server({});
    Serve(server.Port());
    PutNumber("CheckFrom", 1);
    Put("From", "Rules <rules@example.net>");
    PutNumber("CheckTo", 1);
    Put("To", "<%to%>");
    PutNumber("CheckSubject", 1);
    Put("Subject", "Fwd: Order 42");
    // Strips both Received fields, the second with its continuation line, and also X-Mailer and
    // x-spam-score. "X-: odd" has no name after the dash and stays.
    PutNumber("RemoveTransport", 1);
    // A field that the message already has is replaced where it stands, as Message-ID is; one that
    // it lacks, as Comments, is added at the end of the header.
    Put("Headers", "Comments: <%note%>\r\nMessage-ID: <43@example.net>");
    Put("CC", "Carl <carl@example.com>; dora@example.com");
    PutNumber("CheckCC", 1);
    Put("BCC", "eve@example.com");
    ComPtr<IDispatchEx> to = Variable(vlm::Variant(std::u16string_view(u"Team <team@example.com>")));
    // A value must not add a field of its own.
    ComPtr<IDispatchEx> note =
        Variable(vlm::Variant(std::u16string_view(u"seen\r\nBcc: mallory@example.com")));
    Bind({{"to", to.Get()}, {"note", note.Get()}});
    Hand();
    Attach();
    EXPECT_EQ(Execute(), 1) << ::testing::PrintToString(LoggedErrors());
    // The new From names the envelope sender; CC adds recipients, BCC without its box does not.
    EXPECT_EQ(server.Envelope(1), "from rules@example.net\nrcpt team@example.com\nrcpt carl@example.com\n"
                                  "rcpt dora@example.com\n");
    // The CC addresses appear in the envelope only, not as a field. The line break in the note
    // became two blanks, so its "Bcc:" stays part of the Comments value. The body, with its
    // leading period and 8-bit bytes, is unchanged.
    EXPECT_EQ(server.MessageText(1), "From: \"Rules\" <rules@example.net>\r\n"
                                     "To: \"Team\" <team@example.com>\r\n"
                                     "Subject: Fwd: Order 42\r\n"
                                     "X-: odd\r\n"
                                     "References: <1@example.org>\r\n"
                                     " <2@example.org>\r\n"
                                     "Message-ID: <43@example.net>\r\n"
                                     "Comments: seen  Bcc: mallory@example.com\r\n"
                                     "\r\n"
                                     "Dear Bob,\r\n"
                                     ".a line with a period\r\n"
                                     "\xe9t\xe9 8-bit\r\n");
    const std::string trace = Trace();
    EXPECT_NE(trace.find("Resend message to: 127.0.0.1:" + std::to_string(server.Port())), std::string::npos)
        << trace;
    EXPECT_NE(trace.find("Subject: Fwd: Order 42"), std::string::npos) << trace;
}

// The main recipients must be accepted; a further one refused is logged by its address and the others
// still get the message.
TEST_F(MessageSenderTest, ARefusedCopyIsSkippedAndARefusedMainRecipientFails) {
    // The test server refuses the addresses that start with "refused.". One refusal among the To
    // addresses fails the whole send, even if another was accepted, while the CC addresses may all
    // be refused.
    const struct Case {
        const char* name;
        const char* to;
        const char* cc;
        LONG result;
        const char* envelope; // "" for no message
        std::vector<std::string> warnings;
    } cases[] = {
        {"refused CC",
         "bob@example.com",
         "carl@example.com, refused.dora@example.com",
         1,
         "from ann@example.org\nrcpt bob@example.com\nrcpt carl@example.com\n",
         {"Message Sender: RCPT TO rejected for refused.dora@example.com: 550 5.1.1 No such user"}},
        {"every CC refused",
         "bob@example.com",
         "refused.carl@example.com",
         1,
         "from ann@example.org\nrcpt bob@example.com\n",
         {"Message Sender: RCPT TO rejected for refused.carl@example.com: 550 5.1.1 No such user"}},
        {"refused main recipient", "refused.bob@example.com", "carl@example.com", 0, "", {}},
        {"one of two main recipients refused", "bob@example.com, refused.eve@example.com", "", 0, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        logger->entries.clear();
        // A server for each row, so that message 1 and the count belong to that row alone.
        SmtpTestServer server({});
        NewMessageSender();
        Serve(server.Port());
        PutNumber("CheckTo", 1);
        Put("To", c.to);
        PutNumber("CheckCC", 1);
        Put("CC", c.cc);
        Hand();
        Attach();
        EXPECT_EQ(Execute(), c.result);
        EXPECT_EQ(Trace().find("Status:"), std::string::npos) << "its trace has no closing status line";
        if (*c.envelope)
            EXPECT_EQ(server.Envelope(1), c.envelope);
        else
            EXPECT_EQ(server.Count(), 0);
        // The refused copies are logged as warnings and not as errors, so they are picked out by
        // type here. A refused main recipient adds no warning.
        std::vector<std::string> warnings;
        for (const DebuggerTestEntry& entry : logger->entries)
            if (entry.type == kKVBLogWarning)
                warnings.push_back(entry.source + ": " + entry.text);
        EXPECT_EQ(warnings, c.warnings);
        const std::string trace = Trace();
        // The rejection line must be in the trace exactly when the send failed; for a skipped copy
        // it must be absent.
        EXPECT_EQ(trace.find("RCPT TO rejected: Message Sender") != std::string::npos, c.result == 0)
            << trace;
    }
}

// A To list puts every mailbox into the field and every address into the envelope.
TEST_F(MessageSenderTest, AToListReachesEveryAddress) {
    SmtpTestServer server({});
    Serve(server.Port());
    PutNumber("CheckTo", 1);
    // The comma inside the quotes belongs to the name, and the separator at the end adds no empty
    // recipient, so this gives two addresses.
    Put("To", "\"Doe, Jo\" <jo@example.com>, kim@example.net; ");
    Hand();
    EXPECT_EQ(Execute(), 1) << ::testing::PrintToString(LoggedErrors());
    EXPECT_EQ(server.Envelope(1), "from ann@example.org\nrcpt jo@example.com\nrcpt kim@example.net\n");
    // The message is parsed again, so that the field is checked as a mail reader would see it and
    // not only as text.
    const ReadMessage sent = ReadSentMessage(server.MessagePath(1));
    EXPECT_EQ(sent.Header("To"), "\"Doe, Jo\" <jo@example.com>, kim@example.net");
    EXPECT_TRUE(sent.defects.empty()) << ::testing::PrintToString(sent.defects);

    // A list that names no one is refused before connecting.
    Put("To", " ; ,");
    // The first run let its message go. Without a new one Execute would return 0 for that reason
    // alone, and the empty list would not be tested.
    Hand();
    EXPECT_EQ(Execute(), 0);
    // Still the one message of the first run.
    EXPECT_EQ(server.Count(), 1);
}

// A name taken from the message and filled into a display name of the To, CC or BCC list stays one
// name: its "," and ";" add no recipient. A list kept in a variable and filled in whole still reaches
// each address.
TEST_F(MessageSenderTest, ANameFilledIntoARecipientAddsNoRecipient) {
    const struct Case {
        const char* field;
        const char* setting;
        const char* name;
        std::string envelope;
        const char* header; // the To field read back, for To
    } cases[] = {
        {"To", "<%SName%> <<%Sender%>>", "victim@example.net; Mallory", "rcpt mallory@example.org\n",
         "\"victim@example.net; Mallory\" <mallory@example.org>"},
        {"To", "<%SName%> <<%Sender%>>", "Mallory, x", "rcpt mallory@example.org\n",
         "\"Mallory, x\" <mallory@example.org>"},
        {"CC", "<%SName%> <<%Sender%>>", "victim@example.net; Mallory",
         "rcpt bob@example.com\nrcpt mallory@example.org\n", nullptr},
        {"BCC", "<%SName%> <<%Sender%>>", "Mallory, x", "rcpt bob@example.com\nrcpt mallory@example.org\n",
         nullptr},
        {"To", "<%List%>", "unused", "rcpt a@example.org\nrcpt b@example.org\nrcpt c@example.org\n",
         "a@example.org, b@example.org, c@example.org"},
    };
    const ComPtr<IDispatchEx> sender = Variable(TextValue("mallory@example.org"));
    // Mixes "," and ";" to show that both separate the addresses of a filled list.
    const ComPtr<IDispatchEx> list = Variable(TextValue("a@example.org, b@example.org; c@example.org"));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + ": " + c.name);
        SmtpTestServer server({});
        NewMessageSender();
        Serve(server.Port());
        // Builds the name of the box from the field, for example "CheckCC" for "CC".
        PutNumber(("Check" + std::string(c.field)).c_str(), 1);
        Put(c.field, c.setting);
        const ComPtr<IDispatchEx> name = Variable(TextValue(c.name));
        // All three variables are bound in each row, although a row's setting uses only one or two
        // of them.
        Bind({{"SName", name.Get()}, {"Sender", sender.Get()}, {"List", list.Get()}});
        Hand();
        EXPECT_EQ(Execute(), 1) << ::testing::PrintToString(LoggedErrors());
        EXPECT_EQ(server.Envelope(1), "from ann@example.org\n" + c.envelope);
        // Null for the CC and BCC rows, where the To field is not what is being tested.
        if (c.header) {
            const ReadMessage sent = ReadSentMessage(server.MessagePath(1));
            EXPECT_EQ(sent.Header("To"), c.header);
            EXPECT_TRUE(sent.defects.empty()) << ::testing::PrintToString(sent.defects);
        }
    }
}

TEST_F(MessageSenderTest, FailuresAreLoggedOnce) {
    // A number of -1 marks a row whose setting is written as text; otherwise the number itself is
    // written. The last two rows turn on a box without giving its text, which must be refused and
    // not sent as an empty field.
    const struct {
        const char* name;
        const char* setting;
        LONG number;
        const char* error;
    } cases[] = {
        {"no server", "Server", -1, "MessageSender1: Invalid SMTP server\nError code: 0x80004005"},
        {"port 0", "Port", 0, "MessageSender1: Invalid Port parameter\nError code: 0x80004005"},
        {"empty From", "CheckFrom", 1, "MessageSender1: Invalid From parameter\nError code: 0x80004005"},
        {"empty Subject", "CheckSubject", 1,
         "MessageSender1: Invalid Subject parameter\nError code: 0x80004005"},
    };
    // One server serves all the rows, so the single count at the end shows that none of them
    // delivered a message.
    SmtpTestServer server({});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        logger->entries.clear();
        // Starts afresh, so that the bad setting of the row before cannot cause this row's error.
        NewMessageSender();
        Serve(server.Port());
        if (c.number < 0)
            Put(c.setting, "");
        else
            PutNumber(c.setting, c.number);
        Hand();
        EXPECT_EQ(Execute(), 0);
        // Compares the whole list, so a failure that is logged a second time is noticed as well.
        EXPECT_EQ(LoggedErrors(), std::vector<std::string>{c.error});
    }
    EXPECT_EQ(server.Count(), 0);
}

TEST_F(MessageSenderTest, NothingHandedOverSendsNothing) {
    SmtpTestServer server({});
    Serve(server.Port());
    Hand();
    EXPECT_EQ(Execute(), 1);
    // The message is let go after each run: the next needs its own.
    EXPECT_EQ(Execute(), 0);
    EXPECT_EQ(server.Count(), 1);
    // A run without a message returns 0 but logs nothing, unlike the failures above.
    EXPECT_TRUE(LoggedErrors().empty());
}

TEST_F(MessageSenderTest, OversizedMessageIsRefused) {
    SmtpTestServer server({});
    Serve(server.Port());
    // 50u << 20 is 52428800 bytes, well above the limit of 33554432 (32 << 20) that the error
    // names.
    Hand(std::string(kStored) + std::string(50u << 20, 'a'));
    EXPECT_EQ(Execute(), 0);
    EXPECT_EQ(LoggedErrors(), std::vector<std::string>{"MessageSender1: The message is larger than 33554432 "
                                                       "bytes\nError code: 0x80004005"});
    // The size is checked before the message is delivered, so the server has none.
    EXPECT_EQ(server.Count(), 0);
}

// The stored Timeout bounds each reply as a whole, not only the silence between its bytes.
TEST_F(MessageSenderTest, ADrippingServerIsGivenUpAtTheTimeout) {
    ScriptedPeer peer({ScriptedPeer::Drip(100, "220 a greeting that takes its time to come\r\n")});
    Serve(peer.Port());
    // Written after Serve, which sets 5000. The greeting arrives bit by bit, so a limit that
    // started again with each byte would not end the wait.
    PutNumber("Timeout", 300);
    Hand();
    EXPECT_EQ(Execute(), 0);
    // The component gave up while still waiting for the greeting, so it had sent no command.
    EXPECT_EQ(peer.Received(), "<gone>");
    const std::vector<std::string> errors = LoggedErrors();
    ASSERT_EQ(errors.size(), 1u);
    // rfind with position 0 tests only how the line begins; the rest holds the port, which changes
    // from run to run.
    EXPECT_EQ(
        errors[0].rfind("MessageSender1: Can't read Connection response: Connection timeout: 127.0.0.1", 0),
        0u)
        << errors[0];
}

// A line that came with a reply after its last line answers no command (we never pipeline): one that
// does not repeat an accepting reply's code fails the send at its step, a refusal behind an acceptance
// too, and no QUIT follows.
TEST_F(MessageSenderTest, ALineThatCameWithAReplyFailsTheSendAsOutOfStep) {
    using P = ScriptedPeer;
    // Plays the dialogue up to the point where the peer has read DATA: the greeting, then HELO,
    // MAIL FROM and RCPT TO, each with an accepting reply, and the DATA line itself. Each case
    // adds its own ending.
    const std::vector<std::string> envelope = {
        P::Reply("220 ready"), P::Line(), P::Reply("250 hi"), P::Line(),
        P::Reply("250 ok"),    P::Line(), P::Reply("250 ok"), P::Line()};
    // Without the check, the early "250 fake queued" would be taken as the answer to the message
    // text, and "250 extra" would report success for a message that the 554 refuses.
    const struct Case {
        std::vector<std::string> ending;
        bool messageSent;
        std::string logged;
    } cases[] = {
        {{P::Send("354 go\r\n250 fake queued\r\n"), P::Eof()},
         false,
         "MessageSender1: Replies out of step at DATA: \"354 go\" followed by \"250 fake queued\": Message "
         "Sender\nError code: 0x80004005"},
        // The message text is left unread; its answer comes once it is on its way.
        {{P::Reply("354 go"), P::Pause(100), P::Send("250 extra\r\n554 5.7.1 rejected\r\n"), P::Eof()},
         true,
         "MessageSender1: Replies out of step at Message Body: \"250 extra\" followed by \"554 5.7.1 "
         "rejected\": Message Sender\nError code: 0x80004005"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logged);
        logger->entries.clear();
        // A copy, because the ending is appended and the next case needs the plain dialogue again.
        std::vector<std::string> steps = envelope;
        steps.insert(steps.end(), c.ending.begin(), c.ending.end());
        ScriptedPeer peer(steps);
        Serve(peer.Port());
        Hand();
        EXPECT_EQ(Execute(), 0);
        const std::string received = peer.Received();
        // In the first case the peer must see nothing after DATA, neither message text nor QUIT.
        // In the second the whole message has gone out, so the last thing received is its closing
        // period line.
        EXPECT_TRUE(received.ends_with(c.messageSent ? "\r\n.\r\n<eof>" : "DATA\r\n<eof>")) << received;
        EXPECT_EQ(LoggedErrors(), std::vector<std::string>{c.logged});
    }
}

TEST_F(MessageSenderTest, ServerClosingMidDialogue) {
    // The peer answers the greeting command but not the second line it reads, which is MAIL FROM.
    ScriptedPeer peer({ScriptedPeer::Reply("220 ready"), ScriptedPeer::Line(), ScriptedPeer::Reply("250 hi"),
                       ScriptedPeer::Line(), ScriptedPeer::Eof()});
    Serve(peer.Port());
    Hand();
    EXPECT_EQ(Execute(), 0);
    const std::vector<std::string> errors = LoggedErrors();
    ASSERT_EQ(errors.size(), 1u);
    // The error must name the step whose reply was missing; only the start of the line is
    // compared, as the rest gives the cause.
    EXPECT_EQ(errors[0].rfind("MessageSender1: Can't read MAIL FROM response", 0), 0u) << errors[0];
}

} // namespace message_sender_test
