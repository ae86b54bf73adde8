// The SMTP client dialogue against aiosmtpd (the three mechanisms in their order of preference, long
// credentials on one line) and against a scripted server for what aiosmtpd will not do: replies split
// over reads or sent with more lines than they have, lines out of step, odd AUTH offers, a short
// challenge, rejections, QUIT answered oddly or not at all, silence.
#include "senders/SmtpDialogue.h"
#include "connectors/SocketConnector.h"
#include "connectors/tests/ScriptedPeer.h"
#include "framework/layers/SimpleError.h"
#include "framework/persistence/CustomProperty.h"
#include "output/tests/OutputTestSupport.h"
#include "senders/HmacMd5.h"
#include "senders/SmtpBase64.h"
#include "senders/SmtpDataText.h"
#include "senders/SmtpReply.h"
#include "senders/tests/peer/PausingDebugger.h"
#include "senders/tests/peer/SmtpTestServer.h"

#include <algorithm>

namespace smtp_dialogue_test {

// The lone dot on the last line is the awkward input: it must be escaped on the wire and still
// reach the server as message text, or the server would take it for the end of the data.
constexpr char kMessage[] = "Subject: Order 42\n\nShipped.\n.\n";

// Each test builds an envelope for a local port, runs one dialogue against the peer there and
// compares three views of it: what the peer received, what the host's logger got and what the
// debugger traced. Logger and debugger live as long as the fixture, so a test that runs several
// cases must clear them in between.
class SmtpDialogueTest : public OutputFixture {
protected:
    SmtpDialogueTest() { vlm::CreateObject(debugger); }

    // Leaves authentication alone, so a test that wants AUTH sets the flag, account and password
    // itself. The message text goes through KVBSmtpDataText here, and scripts that count its bytes
    // must use the same function on the same kMessage.
    KVBSmtpEnvelope Envelope(int port) const {
        KVBSmtpEnvelope envelope;
        envelope.server = "127.0.0.1";
        envelope.port = port;
        envelope.timeout = 5000;
        envelope.heloDomain = "client.example";
        envelope.mailFrom = "shop@example.com";
        envelope.recipients = {"ann@example.org"};
        envelope.dataText = KVBSmtpDataText(kMessage);
        return envelope;
    }
    // Every call makes a new dialogue, hence a new connection. In this style a failure comes back
    // as false with a log entry instead of an exception. Of the two names, expected log lines show
    // "SMTP Sender" for a failed step and "SMTPSender1" for a failed connect or when no recipient
    // is left.
    bool Run(const KVBSmtpEnvelope& envelope, bool withDebugger = true) {
        KVBSmtpDialogue dialogue(kKVBSmtpSenderStyle, withDebugger ? debugger.Get() : nullptr, "SMTP Sender",
                                 "SMTPSender1");
        return dialogue.Run(envelope);
    }
    std::string Trace() const {
        std::string all;
        // The bar marks where one entry ends, so a search can span two entries: ">>> QUIT\r\n|<<<
        // 221 " matches only if the reply was traced directly after the command.
        for (const std::string& line : debugger->lines)
            all += line + "|";
        return all;
    }
    // The errors and warnings the host's logger received, a warning as "(warning) source: text".
    std::vector<std::string> LoggedProblems() const {
        // Keeps the order of logging and drops entries of other types, so comparing with an empty
        // list proves that there were no warnings either.
        std::vector<std::string> problems;
        for (const DebuggerTestEntry& entry : logger->entries)
            if (entry.type == kKVBLogError || entry.type == kKVBLogWarning)
                problems.push_back((entry.type == kKVBLogWarning ? "(warning) " : "") + entry.source + ": " +
                                   entry.text);
        return problems;
    }

    // Declared before debugger, so it is in place before the constructor's body runs and is
    // released after the debugger.
    ScopedClass connectorClass = ScopedClass::Of<CKVBSocketConnector>(CLSID_KVBSocketConnector);
    ComPtr<OutputTestDebugger> debugger;
};

// The hex digest RFC 2195's challenge gets with password as the key.
std::string CramDigest(const std::string& password) {
    // Two lowercase digits a byte, zero padded: 0x0a gives "0a". An MD5 result of 16 bytes makes
    // 32 digits, the form CRAM-MD5 sends. The challenge is the one the scripted CRAM-MD5 case
    // offers in base64, so the two must change together.
    std::string hex;
    for (const uint8_t byte : HmacMd5("<1896.697170952@postoffice.reston.mci.net>", password)) {
        // Two digits and the terminating null.
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", byte);
        hex += pair;
    }
    return hex;
}

// Steps of a server that greets and then answers each command line in turn.
std::vector<std::string> Conversation(std::initializer_list<const char*> replies) {
    // For n replies this makes 2n - 1 steps: {"220 ready", "250 hi"} becomes reply, line, reply.
    // The list ends on a reply, so a caller goes on with what the client sends next. One string
    // may hold several lines, which then go out as a single step.
    std::vector<std::string> steps;
    for (const char* reply : replies) {
        // The greeting comes unasked, so no command is read before the first reply.
        if (!steps.empty())
            steps.push_back(ScriptedPeer::Line());
        steps.push_back(ScriptedPeer::Reply(reply));
    }
    return steps;
}

// The steps that take the message text and accept it, then QUIT answered by quit.
std::vector<std::string> AcceptMessage(std::vector<std::string> steps, const char* quit = "221 bye") {
    // Steps must end with the 354 reply, since the next bytes expected are the message. They are
    // taken by value: the caller's list stays as it was and the longer copy is returned.
    const std::string data = KVBSmtpDataText(kMessage);
    // Read by size, not by line, because the text has several lines and is answered once. The size
    // includes the closing dot line: in the expected input QUIT follows data directly.
    steps.push_back("read:" + std::to_string(data.size()));
    steps.push_back(ScriptedPeer::Reply("250 queued"));
    steps.push_back(ScriptedPeer::Line());
    steps.push_back(ScriptedPeer::Reply(quit));
    // Waits for the client to close, which the received text shows as "<eof>".
    steps.push_back(ScriptedPeer::Eof());
    return steps;
}

// Taking mechanisms out of the server's offer one by one forces the dialogue on to its next
// choice, so the order is proved by what the server reports it was authenticated with.
TEST_F(SmtpDialogueTest, MechanismsInOrderOfPreference) {
    const struct {
        // Mechanisms the server is told not to offer.
        std::vector<std::string> excluded;
        std::string account;
        std::string password;
        // The mechanism expected to be chosen from what remains.
        const char* used;
    } cases[] = {
        {{}, "tim", "tanstaaftanstaaf", "CRAM-MD5"},
        // Longer than 24 characters: its base64 answer passes 76 characters.
        {{}, "notifications@orders.example.com", "tanstaaftanstaaf", "CRAM-MD5"},
        {{"CRAM-MD5"}, "notifications@orders.example.com", std::string(70, 'p'), "LOGIN"},
        {{"CRAM-MD5", "LOGIN"}, "notifications@orders.example.com", std::string(70, 'p'), "PLAIN"},
    };
    for (const auto& c : cases) {
        // A new server for each case starts with an empty folder, so its message is number 1 every
        // time.
        SmtpTestServer server({c.account, c.password, c.excluded});
        KVBSmtpEnvelope envelope = Envelope(server.Port());
        envelope.authenticate = true;
        envelope.account = c.account;
        // Lengths for the 32 character account: the CRAM-MD5 answer is 32 + 1 + 32 = 65 bytes, or
        // 88 in base64; the 70 character password alone gives 96; PLAIN's 1 + 32 + 1 + 70 = 104
        // bytes give 140. All pass 76, where a base64 encoder that wraps its lines would break the
        // answer in two.
        envelope.password = c.password;
        envelope.recipients = {"ann@example.org", "bob@example.org"};
        // The debugger is shared by the cases; old lines would let a later case pass on an earlier
        // trace.
        debugger->lines.clear();
        ASSERT_TRUE(Run(envelope)) << c.used << "\n" << Trace();
        EXPECT_EQ(server.Envelope(1), "from shop@example.com\nauth " + std::string(c.used) + " " + c.account +
                                          "\nrcpt ann@example.org\nrcpt bob@example.org\n");
        // The dot line arrives as text, which shows that it was escaped when sent and restored by
        // the server.
        EXPECT_NE(server.MessageText(1).find("Shipped.\r\n.\r\n"), std::string::npos);
        const std::string trace = Trace();
        EXPECT_NE(trace.find(">>> EHLO client.example\r\n|<<< 250-"), std::string::npos) << trace;
        // The line end right after the mechanism shows that no credentials travel on the AUTH
        // command itself; they follow on a line of their own.
        EXPECT_NE(trace.find(">>> AUTH " + std::string(c.used) + "\r\n"), std::string::npos) << trace;
        EXPECT_EQ(trace.find(c.password), std::string::npos) << trace;
        // LOGIN and PLAIN send the password merely encoded in base64, which the search for its
        // plain text above would miss, so the masked line is asked for as well. A CRAM-MD5 answer
        // holds a digest, and the test leaves open how it is traced.
        if (std::string(c.used) != "CRAM-MD5") {
            EXPECT_NE(trace.find(">>> *****\r\n|"), std::string::npos) << trace;
        }
        // The body is traced as this fixed note, not as its text.
        EXPECT_NE(trace.find(">>> Send message body to server|<<< 250 "), std::string::npos) << trace;
        EXPECT_NE(trace.find(">>> QUIT\r\n|<<< 221 "), std::string::npos) << trace;
        EXPECT_TRUE(LoggedErrors().empty());
    }
}

// Two dialogues with the same server: one without authentication that delivers, then one with a
// wrong password that must not.
TEST_F(SmtpDialogueTest, HeloWithoutAuthenticationAndWrongPassword) {
    // Without CRAM-MD5 the dialogue falls to LOGIN, whose password is a step of its own; that is
    // why the error below names PASSWORD.
    SmtpTestServer server({"tim", "tanstaaftanstaaf", {"CRAM-MD5"}});
    KVBSmtpEnvelope envelope = Envelope(server.Port());
    ASSERT_TRUE(Run(envelope, false));
    // No auth line: the server has an account, but the envelope did not ask to use it.
    EXPECT_EQ(server.Envelope(1), "from shop@example.com\nrcpt ann@example.org\n");
    // Nothing logged without a debugger when all went well.
    EXPECT_TRUE(logger->entries.empty());

    envelope.authenticate = true;
    envelope.account = "tim";
    envelope.password = "wrong";
    EXPECT_FALSE(Run(envelope, false));
    EXPECT_EQ(LoggedErrors(), (std::vector<std::string>{"SMTP Sender: PASSWORD rejected"}));
    // Still the message of the first run. Count does not wait, but the Envelope call above already
    // saw that file appear.
    EXPECT_EQ(server.Count(), 1);
}

// Each case is a script for the peer and the full outcome: the result of Run, every byte the
// client wrote and every problem logged. The bytes matter as much as the result, for they show at
// which command the client stopped and whether it still said QUIT.
TEST_F(SmtpDialogueTest, ScriptedServers) {
    const std::string data = KVBSmtpDataText(kMessage);
    // The two encoded lines answer for the account and password set in the loop below and must
    // change with them.
    const std::string login = "AUTH LOGIN\r\ndGlt\r\ncGFzcw==\r\n";
    // For the default single recipient; cases with three recipients spell out their own lines.
    const std::string envelopeLines =
        "MAIL FROM: <shop@example.com>\r\nRCPT TO: <ann@example.org>\r\nDATA\r\n";
    const struct {
        const char* name;
        std::vector<std::string> steps;
        bool authenticate;
        // The expected result of Run, which can be false even though the peer accepted the
        // message.
        bool sent;
        // What the client wrote, closed by "<eof>" where the script waits for its end, by "<gone>"
        // where it left during a drip, and by nothing where the script ends otherwise.
        std::string received;
        std::vector<std::string> logged; // errors and warnings
    } cases[] = {
        {"EHLO lines in three reads",
         AcceptMessage([] {
             // The pauses part the lines so that they come in separate reads. The dialogue must
             // keep reading until the line with a space after its code, "250 HELP", and still
             // remember the AUTH offer from the line before.
             std::vector<std::string> steps = {
                 ScriptedPeer::Reply("220 ready"),        ScriptedPeer::Line(),
                 ScriptedPeer::Reply("250-mail.example"), ScriptedPeer::Pause(100),
                 ScriptedPeer::Reply("250-AUTH LOGIN"),   ScriptedPeer::Pause(100),
                 ScriptedPeer::Reply("250 HELP")};
             // In turn the answers to AUTH LOGIN, the account, the password, MAIL FROM, RCPT TO
             // and DATA.
             for (const char* reply :
                  {"334 VXNlcm5hbWU6", "334 UGFzc3dvcmQ6", "235 ok", "250 ok", "250 ok", "354 go"}) {
                 steps.push_back(ScriptedPeer::Line());
                 steps.push_back(ScriptedPeer::Reply(reply));
             }
             return steps;
         }()),
         true,
         true,
         "EHLO client.example\r\n" + login + envelopeLines + data + "QUIT\r\n<eof>",
         {}},
        {"the old AUTH= form offers nothing",
         AcceptMessage(Conversation(
             {"220 ready", "250-mail.example\r\n250-AUTH=LOGIN\r\n250 OK", "250 ok", "250 ok", "354 go"})),
         true,
         true,
         "EHLO client.example\r\n" + envelopeLines + data + "QUIT\r\n<eof>",
         {}},
        {"GSSAPI and NTLM only",
         [] {
             // An offer without a usable mechanism ends the dialogue: the third reply answers
             // QUIT, not MAIL FROM. The case before differs in that its AUTH= line counts as no
             // offer, and there the message goes out unauthenticated.
             std::vector<std::string> steps =
                 Conversation({"220 ready", "250-mail.example\r\n250 AUTH GSSAPI NTLM", "221 bye"});
             steps.push_back(ScriptedPeer::Eof());
             return steps;
         }(),
         true,
         false,
         "EHLO client.example\r\nQUIT\r\n<eof>",
         {"SMTP Sender: <<< Velmora can't support these auth schemes: GSSAPI NTLM . If you need it support, "
          "please "
          "write us."}},
        {"a challenge too short is cancelled before LOGIN",
         AcceptMessage(Conversation({"220 ready", "250-mail.example\r\n250 AUTH CRAM-MD5 LOGIN", "334 ",
                                     "501 cancelled", "334 VXNlcm5hbWU6", "334 UGFzc3dvcmQ6", "235 ok",
                                     "250 ok", "250 ok", "354 go"})),
         true,
         true,
         "EHLO client.example\r\nAUTH CRAM-MD5\r\n*\r\n" + login + envelopeLines + data + "QUIT\r\n<eof>",
         {}},
        {"CRAM-MD5 preferred whatever the order offered",
         AcceptMessage(Conversation({"220 ready", "250-mail.example\r\n250 AUTH PLAIN LOGIN CRAM-MD5",
                                     "334 PDE4OTYuNjk3MTcwOTUyQHBvc3RvZmZpY2UucmVzdG9uLm1jaS5uZXQ+", "235 ok",
                                     "250 ok", "250 ok", "354 go"})),
         true,
         true,
         "EHLO client.example\r\nAUTH CRAM-MD5\r\n" + KVBBase64EncodeToText("tim " + CramDigest("pass")) +
             envelopeLines + data + "QUIT\r\n<eof>",
         {}},
        {"a 421 greeting",
         [] {
             // After a refused greeting the client closes without writing anything, not even QUIT.
             std::vector<std::string> steps = {ScriptedPeer::Reply("421 busy"), ScriptedPeer::Eof()};
             return steps;
         }(),
         false,
         false,
         "<eof>",
         {"SMTP Sender: Connection rejected"}},
        {"two of three recipients rejected",
         AcceptMessage(Conversation(
             {"220 ready", "250 hi", "250 ok", "550 no such user", "550 no such user", "250 ok", "354 go"})),
         false,
         true,
         "HELO client.example\r\nMAIL FROM: <shop@example.com>\r\nRCPT TO: <a@x>\r\nRCPT TO: <b@x>\r\nRCPT "
         "TO: "
         "<c@x>\r\nDATA\r\n" +
             data + "QUIT\r\n<eof>",
         {"(warning) SMTP Sender: RCPT TO rejected for a@x: 550 no such user",
          "(warning) SMTP Sender: RCPT TO rejected for b@x: 550 no such user"}},
        {"every recipient rejected",
         [] {
             // The last three replies answer one RCPT TO each. With no recipient left DATA is
             // skipped and QUIT sent; the script gives QUIT no reply and just records it up to the
             // end of the connection.
             std::vector<std::string> steps =
                 Conversation({"220 ready", "250 hi", "250 ok", "550 no", "550 no", "550 no"});
             steps.push_back(ScriptedPeer::Eof());
             return steps;
         }(),
         false,
         false,
         "HELO client.example\r\nMAIL FROM: <shop@example.com>\r\nRCPT TO: <a@x>\r\nRCPT TO: <b@x>\r\nRCPT "
         "TO: "
         "<c@x>\r\nQUIT\r\n<eof>",
         {"(warning) SMTP Sender: RCPT TO rejected for a@x: 550 no",
          "(warning) SMTP Sender: RCPT TO rejected for b@x: 550 no",
          "(warning) SMTP Sender: RCPT TO rejected for c@x: 550 no", "SMTPSender1: All recipients rejected"}},
        // The message was accepted, yet the send fails: a QUIT not answered 221 may be a refusal read
        // one reply late.
        {"QUIT answered 250 after the message was accepted",
         AcceptMessage(Conversation({"220 ready", "250 hi", "250 ok", "250 ok", "354 go"}), "250 odd"),
         false,
         false,
         "HELO client.example\r\n" + envelopeLines + data + "QUIT\r\n<eof>",
         {"SMTP Sender: QUIT rejected"}},
        {"QUIT not answered in time",
         [&] {
             // The message is accepted with 250 before the silence, yet the send counts as failed,
             // as with a wrong answer to QUIT. The pause of 1500 outlasts the limit of 300 set for
             // such scripts.
             std::vector<std::string> steps =
                 Conversation({"220 ready", "250 hi", "250 ok", "250 ok", "354 go"});
             steps.insert(steps.end(),
                          {"read:" + std::to_string(data.size()), ScriptedPeer::Reply("250 queued"),
                           ScriptedPeer::Line(), ScriptedPeer::Pause(1500)});
             return steps;
         }(),
         false,
         false,
         "HELO client.example\r\n" + envelopeLines + data + "QUIT\r\n",
         {"SMTP Sender: Can't read QUIT response: Connection timeout: 127.0.0.1"}},
        {"QUIT answered by closing the connection",
         [&] {
             std::vector<std::string> steps =
                 Conversation({"220 ready", "250 hi", "250 ok", "250 ok", "354 go"});
             // Closing after QUIT has been read gives a read error at once, where the case before
             // runs into the time limit.
             steps.insert(steps.end(), {"read:" + std::to_string(data.size()),
                                        ScriptedPeer::Reply("250 queued"), ScriptedPeer::Line(), "close"});
             return steps;
         }(),
         false,
         false,
         "HELO client.example\r\n" + envelopeLines + data + "QUIT\r\n",
         {"SMTP Sender: Can't read QUIT response: SocketConnector::ReadString - Can't read data.\r\nOther "
          "side "
          "terminated connection. Error code 0"}},
        // A line that came with a reply after its last line answers no command of ours (we never
        // pipeline): unless it repeats an accepting reply's code it fails the step, whatever the reply
        // was, RCPT TO included.
        {"DATA answered with a second line in the same segment",
         [&] {
             // Stops after the RCPT TO reply because the answer to DATA needs Send, which takes
             // its text with the line ends written out and so puts two replies into one step. The
             // client must notice before it writes the message: nothing follows DATA, and no QUIT
             // either.
             std::vector<std::string> steps = Conversation({"220 ready", "250 hi", "250 ok", "250 ok"});
             steps.insert(steps.end(),
                          {ScriptedPeer::Line(), ScriptedPeer::Send("354 go\r\n250 fake queued\r\n"),
                           ScriptedPeer::Eof()});
             return steps;
         }(),
         false,
         false,
         "HELO client.example\r\n" + envelopeLines + "<eof>",
         {"SMTP Sender: Replies out of step at DATA: \"354 go\" followed by \"250 fake queued\""}},
        {"the message accepted and refused in the same segment",
         [&] {
             // The first line alone would count as acceptance; reporting success on it would lose
             // the refusal that came along with it.
             std::vector<std::string> steps =
                 Conversation({"220 ready", "250 hi", "250 ok", "250 ok", "354 go"});
             steps.insert(steps.end(),
                          {"read:" + std::to_string(data.size()),
                           ScriptedPeer::Send("250 extra\r\n554 5.7.1 rejected\r\n"), ScriptedPeer::Eof()});
             return steps;
         }(),
         false,
         false,
         "HELO client.example\r\n" + envelopeLines + data + "<eof>",
         {"SMTP Sender: Replies out of step at Message Body: \"250 extra\" followed by \"554 5.7.1 "
          "rejected\""}},
        {"a recipient accepted and refused in the same segment",
         [] {
             // Both lines have a space after the code, so they are two replies. With "250-ok"
             // first they would be one reply, judged by its last line.
             std::vector<std::string> steps =
                 Conversation({"220 ready", "250 hi", "250 ok", "250 ok\r\n550 no"});
             steps.push_back(ScriptedPeer::Eof());
             return steps;
         }(),
         false,
         false,
         "HELO client.example\r\nMAIL FROM: <shop@example.com>\r\nRCPT TO: <ann@example.org>\r\n<eof>",
         {"SMTP Sender: Replies out of step at RCPT TO: \"250 ok\" followed by \"550 no\""}},
        // A refusal repeated is no acceptance to let pass: the recipient is not merely left out.
        {"a recipient refused twice in the same segment",
         [] {
             std::vector<std::string> steps =
                 Conversation({"220 ready", "250 hi", "250 ok", "550 no\r\n550 no again"});
             steps.push_back(ScriptedPeer::Eof());
             return steps;
         }(),
         false,
         false,
         "HELO client.example\r\nMAIL FROM: <shop@example.com>\r\nRCPT TO: <ann@example.org>\r\n<eof>",
         {"SMTP Sender: Replies out of step at RCPT TO: \"550 no\" followed by \"550 no again\""}},
        {"a line with no code after the greeting",
         [] {
             // Checked before HELO is written, so the peer receives nothing but the end of the
             // connection.
             std::vector<std::string> steps = {ScriptedPeer::Send("220 ready\r\nhello\r\n"),
                                               ScriptedPeer::Eof()};
             return steps;
         }(),
         false,
         false,
         "<eof>",
         {"SMTP Sender: Replies out of step at Connection: \"220 ready\" followed by \"hello\""}},
        // A line cut where the segment ends is read to its end; a continuation line that came with the
        // reply is read to the last line of its reply.
        {"lines with the EHLO reply, one cut and one continued",
         [] {
             // The first step ends inside a line: "250 ext" and "ra" join to "250 extra", and
             // "250-more" is followed up to "250 end". All of them repeat the accepting code 250,
             // so the dialogue goes on, and the next line it reads answers MAIL FROM.
             std::vector<std::string> steps = {ScriptedPeer::Reply("220 ready"),
                                               ScriptedPeer::Line(),
                                               ScriptedPeer::Send("250-mail.example\r\n250 HELP\r\n250 ext"),
                                               ScriptedPeer::Pause(50),
                                               ScriptedPeer::Send("ra\r\n250-more\r\n"),
                                               ScriptedPeer::Pause(50),
                                               ScriptedPeer::Reply("250 end")};
             for (const char* reply : {"250 ok", "250 ok", "354 go"}) {
                 steps.push_back(ScriptedPeer::Line());
                 steps.push_back(ScriptedPeer::Reply(reply));
             }
             return AcceptMessage(steps);
         }(),
         true,
         true,
         "EHLO client.example\r\n" + envelopeLines + data + "QUIT\r\n<eof>",
         {}},
        {"a message accepted on the first line of its reply and refused on the last",
         [] {
             std::vector<std::string> steps =
                 Conversation({"220 ready", "250 hi", "250 ok", "250 ok", "354 go"});
             // The size is worked out again because this lambda captures nothing.
             steps.push_back("read:" + std::to_string(KVBSmtpDataText(kMessage).size()));
             // One reply of two lines, whose last code, 554, decides. This is a plain rejection,
             // with replies still in step, so the client does say QUIT.
             steps.push_back(ScriptedPeer::Reply("250-queued\r\n554 5.7.1 refused after all"));
             steps.push_back(ScriptedPeer::Eof());
             return steps;
         }(),
         false,
         false,
         "HELO client.example\r\n" + envelopeLines + data + "QUIT\r\n<eof>",
         {"SMTP Sender: Message Body rejected"}},
        {"continuation lines without end",
         [] {
             // One line plus kKVBSmtpMaxReplyLines more is one line over the limit: 257 where 256
             // are allowed. Without a limit a server could keep the client reading for as long as
             // it sent continuation lines.
             std::string lines = "250-mail.example";
             for (std::size_t i = 0; i < kKVBSmtpMaxReplyLines; ++i)
                 lines += "\r\n250-more";
             // The steps are strings of their own, so they outlive the local text that c_str
             // points into.
             std::vector<std::string> steps = Conversation({"220 ready", lines.c_str()});
             steps.push_back(ScriptedPeer::Eof());
             return steps;
         }(),
         false,
         false,
         "HELO client.example\r\n<eof>",
         {"SMTP Sender: Can't read HELO response: more than 256 lines"}},
        {"a server silent after the greeting",
         {ScriptedPeer::Reply("220 ready"), ScriptedPeer::Line(), ScriptedPeer::Pause(1500)},
         false,
         false,
         "HELO client.example\r\n",
         {"SMTP Sender: Can't read HELO response: Connection timeout: 127.0.0.1"}},
        // Each reply has its time from the moment it is awaited, however its bytes trickle in.
        {"a greeting dripping a byte at a time",
         {ScriptedPeer::Drip(100, "220 a greeting that takes its time to come\r\n")},
         false,
         false,
         "<gone>",
         {"SMTP Sender: Can't read Connection response: Connection timeout: 127.0.0.1"}},
        {"a reply of several lines dripping",
         {ScriptedPeer::Reply("220 ready"), ScriptedPeer::Line(),
          ScriptedPeer::Drip(50, "250-one\r\n250-two\r\n250-three\r\n250 four\r\n")},
         false,
         false,
         "HELO client.example\r\n<gone>",
         {"SMTP Sender: Can't read HELO response: Connection timeout: 127.0.0.1"}},
        {"a server silent in the middle of DATA",
         [&] {
             // The silence comes after the whole message was read, so the failure is reported for
             // the message body and not for DATA.
             std::vector<std::string> steps =
                 Conversation({"220 ready", "250 hi", "250 ok", "250 ok", "354 go"});
             steps.push_back("read:" + std::to_string(data.size()));
             steps.push_back(ScriptedPeer::Pause(1500));
             return steps;
         }(),
         false,
         false,
         "HELO client.example\r\n" + envelopeLines + data,
         {"SMTP Sender: Can't read Message Body response: Connection timeout: 127.0.0.1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Logger and debugger are shared by the cases and compared or searched as a whole.
        logger->entries.clear();
        debugger->lines.clear();
        ScriptedPeer peer(c.steps);
        KVBSmtpEnvelope envelope = Envelope(peer.Port());
        // A server that pauses or drips is met at a short limit; one that answers at once has room for a
        // loaded machine.
        const bool pauses = std::any_of(c.steps.begin(), c.steps.end(), [](const std::string& step) {
            return step.starts_with("pause:") || step.starts_with("drip:");
        });
        // 300 must stay above the pauses of cases that succeed, at most 100 + 100 within one
        // reply, and below those meant to fail: the 1500 pauses, and drips such as 44 bytes at 100
        // each, about 4400 in total although every single byte comes in time.
        envelope.timeout = pauses ? 300 : 20000;
        envelope.authenticate = c.authenticate;
        envelope.account = "tim";
        envelope.password = "pass";
        // The expected text itself tells which cases use three recipients, which spares the table
        // a column.
        if (std::string(c.received).find("<c@x>") != std::string::npos)
            envelope.recipients = {"a@x", "b@x", "c@x"};
        // Without a debugger every failure reaches the host's logger.
        EXPECT_EQ(Run(envelope, false), c.sent);
        EXPECT_EQ(peer.Received(), c.received);
        EXPECT_EQ(LoggedProblems(), c.logged);
    }
}

// Mended: with a debugger attached a failure reached only the debugger, so a run with --debug left the
// host's log without it.
TEST_F(SmtpDialogueTest, AFailureReachesTheHostsLogAlsoWithADebugger) {
    // The 554 answers HELO, the first command, so the script needs no more steps.
    ScriptedPeer peer(
        {ScriptedPeer::Reply("220 ready"), ScriptedPeer::Line(), ScriptedPeer::Reply("554 no")});
    EXPECT_FALSE(Run(Envelope(peer.Port())));
    EXPECT_EQ(LoggedErrors(), std::vector<std::string>{"SMTP Sender: HELO rejected"});
    // The debugger must still get the error too, not the log in its place.
    const std::string trace = Trace();
    EXPECT_NE(trace.find("(type 2) HELO rejected"), std::string::npos) << trace;
}

// A line that comes after a reply and before the next command answers no command: read as the next
// command's answer it would put every later reply one behind, a refusal answering the command after
// it. The dialogue fails on it in either style, and the next command is never written.
TEST_F(SmtpDialogueTest, ALineAfterAReplyFailsTheDialogueAsOutOfStep) {
    // False is the style that returns false and logs, true the one that throws.
    for (const bool raised : {false, true}) {
        SCOPED_TRACE(raised);
        logger->entries.clear();
        // The client is held in its trace of HELO's reply while the stray line comes.
        ScriptedPeer peer({ScriptedPeer::Reply("220 ready"), ScriptedPeer::Line(),
                           ScriptedPeer::Reply("250 hi"), ScriptedPeer::Pause(50),
                           ScriptedPeer::Reply("250 extra"), ScriptedPeer::Eof()});
        ComPtr<PausingDebugger> slow;
        ASSERT_EQ(vlm::CreateObject(slow), S_OK);
        // Holding the client at this entry gives the stray line time to arrive before MAIL FROM
        // would be written; without it the outcome would hang on timing.
        slow->pauseAt = "<<< 250 hi";
        KVBSmtpEnvelope envelope = Envelope(peer.Port());
        // Long enough that a failure here cannot come from the time limit.
        envelope.timeout = 20000;
        KVBSmtpDialogue dialogue(raised ? kKVBMessageSenderStyle : kKVBSmtpSenderStyle, slow.Get(),
                                 "SMTP Sender", "SMTPSender1");
        std::string raisedText;
        // Starts as true so that the check below fails unless the dialogue returned false or
        // threw.
        bool sent = true;
        try {
            sent = dialogue.Run(envelope);
        } catch (CKVBSimpleError& error) {
            raisedText = FormatError(error);
            sent = false;
        }
        EXPECT_FALSE(sent);
        // Neither MAIL FROM nor QUIT follows. The stray line repeats the accepting code 250 and
        // still fails the dialogue, whereas the same code arriving together with its reply is let
        // pass.
        EXPECT_EQ(peer.Received(), "HELO client.example\r\n<eof>");
        // The stray line is traced like any reply, so the debugger shows what broke the order.
        EXPECT_NE(std::find(slow->lines.begin(), slow->lines.end(), "<<< 250 extra\r\n"), slow->lines.end())
            << ::testing::PrintToString(slow->lines);
        if (raised) {
            EXPECT_EQ(raisedText, "Replies out of step at HELO: \"250 hi\" followed by \"250 extra\": SMTP "
                                  "Sender\nError code: 0x80004005");
        } else {
            EXPECT_EQ(LoggedErrors(),
                      std::vector<std::string>{"SMTP Sender: Replies out of step at HELO: \"250 "
                                               "hi\" followed by \"250 extra\""});
        }
    }
}

// A copy's RCPT reply that accepts on its first line and refuses on its last is a refusal, as for a
// main recipient.
TEST_F(SmtpDialogueTest, ACopyRefusedOnTheLastLineOfItsReplyIsLoggedAsRefused) {
    // The replies answer, in turn, the connection, HELO, MAIL FROM, RCPT TO for a@x, RCPT TO for
    // b@x and DATA. The fifth is one reply of two lines, and its last code, 550, counts.
    ScriptedPeer peer(AcceptMessage(
        Conversation({"220 ready", "250 hi", "250 ok", "250 ok", "250-ok\r\n550 no such user", "354 go"})));
    KVBSmtpEnvelope envelope = Envelope(peer.Port());
    envelope.recipients = {"a@x", "b@x"};
    // Makes a@x the main recipient and b@x a copy.
    envelope.mainRecipients = 1;
    ASSERT_TRUE(Run(envelope, false));
    // Only the start is compared, which leaves open how a reply of several lines is written into
    // the warning.
    EXPECT_TRUE(std::any_of(logger->entries.begin(), logger->entries.end(), [](const auto& entry) {
        return entry.type == kKVBLogWarning && entry.text.starts_with("RCPT TO rejected for b@x: ");
    }));
}

TEST_F(SmtpDialogueTest, MessageSenderStyleRaises) {
    // The script refuses the first recipient and then waits for the end, so a client that went on
    // to b@x would show it in the received text.
    ScriptedPeer peer({ScriptedPeer::Reply("220 ready"), ScriptedPeer::Line(), ScriptedPeer::Reply("250 hi"),
                       ScriptedPeer::Line(), ScriptedPeer::Reply("250 ok"), ScriptedPeer::Line(),
                       ScriptedPeer::Reply("550 no"), ScriptedPeer::Eof()});
    KVBSmtpEnvelope envelope = Envelope(peer.Port());
    envelope.recipients = {"a@x", "b@x"};
    KVBSmtpDialogue dialogue(kKVBMessageSenderStyle, nullptr, "Message Sender", "MessageSender1");
    // Stays empty if nothing is thrown, and the comparison below then fails.
    std::string raised;
    try {
        dialogue.Run(envelope);
    } catch (CKVBSimpleError& error) {
        raised = FormatError(error);
    }
    // The first rejected recipient ends the dialogue, and nothing is logged: the caller logs the error.
    EXPECT_EQ(raised, "RCPT TO rejected: Message Sender\nError code: 0x00000001");
    // b@x is not tried and no QUIT is sent, unlike the other style, which goes on to the next
    // recipient after a warning.
    EXPECT_EQ(peer.Received(),
              "HELO client.example\r\nMAIL FROM: <shop@example.com>\r\nRCPT TO: <a@x>\r\n<eof>");
    EXPECT_TRUE(logger->entries.empty());
}

TEST_F(SmtpDialogueTest, RefusedConnection) {
    int port;
    {
        // Lends a port that was free a moment ago; once the peer is destroyed at the end of the
        // block nothing listens there and the connect is refused.
        ScriptedPeer closed({});
        port = closed.Port();
    }
    EXPECT_FALSE(Run(Envelope(port)));
    const std::vector<std::string> errors = LoggedErrors();
    // Stops the test here if the list is empty, since errors[0] is read next.
    ASSERT_EQ(errors.size(), 1u);
    // rfind from position 0 tests for a prefix; the rest of the text, the connector's own reason,
    // is left open.
    EXPECT_EQ(
        errors[0].rfind("SMTPSender1: Can't connect to SMTP server: 127.0.0.1: SocketConnector::Open - ", 0),
        0u)
        << errors[0];
}

} // namespace smtp_dialogue_test
