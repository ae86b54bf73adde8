// The SMS Sender against Net::SNPP::Server (tests/peers/snpp_server.pl) and against scripted gateways
// that refuse a step, answer QUIT oddly or not at all, send lines out of step, close mid-dialogue or stay
// silent: the commands on the wire, the trace with the password masked, the logged failure texts and
// the result.
#include "senders/SMSSender.h"
#include "connectors/SocketConnector.h"
#include "connectors/tests/ScriptedPeer.h"
#include "framework/persistence/CustomProperty.h"
#include "output/tests/OutputTestSupport.h"
#include "platform/testing/ClosedPort.h"
#include "senders/SenderPassword.h"
#include "senders/SnppDialogue.h"
#include "senders/tests/peer/PausingDebugger.h"

#include <cstdlib>

namespace sms_sender_test {

// Replies wait this long in these tests: far longer than a gateway on a loaded machine takes to answer.
constexpr const char* kTestReadTimeoutMs = "20000";
// The silent gateway's test waits only this long (the sender reads the setting once a process).
constexpr const char* kSilentReadTimeoutMs = "300";

class SnppGateway {
public:
    SnppGateway()
        : process_({"perl", VLM_SOURCE_DIR "/senders/tests/peers/snpp_server.pl"}, "SNPP gateway") {}
    int Port() const { return process_.Port(); }
    // The gateway's events once the client has gone, one per line.
    std::string Events() {
        std::string events;
        for (std::string line = process_.ReadLine(); !line.empty(); line = process_.ReadLine())
            events += line + "\n";
        return events;
    }

private:
    vlm::testing::PeerProcess process_;
};

class SMSSenderTest : public OutputFixture {
protected:
    SMSSenderTest() {
        setenv("VELMORA_SNPP_TIMEOUT_MS", kTestReadTimeoutMs, 1);
        vlm::CreateObject(debugger);
        sender = Create<IKVBProcessor>(CLSID_KVBSMSSender);
        descriptor = DescriptorOf(sender.Get());
        descriptor->put_ScriptName(Text("SMSSender1").Get());
    }
    void Put(const char* name, const std::string& text) { PutCustom(descriptor.Get(), name, text); }
    void PutNumber(const char* name, LONG number) {
        ComPtr<IKVBPropertyArray> properties;
        descriptor->get_CustomProperties(properties.ReleaseAndGetAddressOf());
        vlm::Variant value(number);
        put_CustomProperty(properties.Get(), name, value.Get());
    }
    void Address(int port) {
        Put("Server", "127.0.0.1");
        PutNumber("Port", port);
        Put("Phone", "5551234");
        Put("Message", "hi");
    }
    void Attach() { Attach(debugger.Get()); }
    void Attach(IKVBDebugger* attached) {
        ComPtr<IKVBDebugSupport> support;
        ASSERT_EQ(QueryInterfaceTo(sender.Get(), support), S_OK);
        support->put_Debugger(attached);
    }
    LONG Execute() {
        ComPtr<IKVBUserInterface> ui;
        EXPECT_EQ(QueryInterfaceTo(sender.Get(), ui), S_OK);
        LONG result = -1;
        EXPECT_EQ(sender->Execute(&result), S_OK);
        return result;
    }
    std::string Trace() const {
        std::string all;
        for (const std::string& line : debugger->lines)
            all += line + "|";
        return all;
    }
    std::vector<std::string> Logged(LONG type) const {
        std::vector<std::string> lines;
        for (const DebuggerTestEntry& entry : logger->entries)
            if (entry.type == type)
                lines.push_back(entry.source + ": " + entry.text);
        return lines;
    }

    ScopedClass senderClass = ScopedClass::Of<CKVBSMSSender>(CLSID_KVBSMSSender);
    ScopedClass connectorClass = ScopedClass::Of<CKVBSocketConnector>(CLSID_KVBSocketConnector);
    ComPtr<OutputTestDebugger> debugger;
    ComPtr<IKVBProcessor> sender;
    ComPtr<IKVBComponent> descriptor;
};

TEST_F(SMSSenderTest, APageReachesTheGatewayWithItsLoginAndItsLinesAsOne) {
    SnppGateway gateway;
    Address(gateway.Port());
    Put("Username", "rules");
    std::string sealed;
    ASSERT_EQ(KVBSealPassword("s3cret", sealed), "");
    Put("Password", sealed);
    Put("Message", "Order 42<%Unbound%>\r\nfrom Ann\nthanks\rbye");
    Attach();
    EXPECT_EQ(Execute(), 1);
    EXPECT_EQ(gateway.Events(), "login rules s3cret\npage 5551234\tOrder 42 from Ann thanks bye\n");
    const std::string trace = Trace();
    EXPECT_EQ(trace.find("s3cret"), std::string::npos) << trace;
    for (const std::string& expected :
         {std::string("RenderTitle: SMS Sender"), std::string("ScriptName: SMSSender1"),
          "Send SMS to: 127.0.0.1:" + std::to_string(gateway.Port()), std::string("Method: SNPP"),
          std::string("<<< 220 SNPP Gateway Ready\r\n"), std::string(">>> PAGE 5551234\r\n"),
          std::string(">>> LOGI rules *****\r\n"), std::string(">>> MESS Order 42 from Ann thanks bye\r\n"),
          std::string(">>> SEND\r\n"), std::string("<<< 221 OK, Goodbye\r\n"),
          std::string("Status: Succeeded")})
        EXPECT_NE(trace.find(expected), std::string::npos) << expected << "\n" << trace;
    EXPECT_TRUE(Logged(kKVBLogError).empty());
}

// The script declares the names of the placeholders, the password's too, and hands over the variables
// whose values the page then carries.
TEST_F(SMSSenderTest, PlaceholdersAreDeclaredAndFilledFromTheRulesVariables) {
    SnppGateway gateway;
    Address(gateway.Port());
    Put("Phone", "<%pager%>");
    Put("Message", "Order <%order%> for <%pager%>");
    Put("Username", "<%user%>");
    std::string sealed;
    ASSERT_EQ(KVBSealPassword("pw<%pin%>", sealed), "");
    Put("Password", sealed);
    descriptor->put_Safe(1);
    ComPtr<ScriptTestEngine> engine;
    vlm::CreateObject(engine);
    ComPtr<IKVBUserInterface> ui;
    ASSERT_EQ(QueryInterfaceTo(sender.Get(), ui), S_OK);
    ASSERT_EQ(ui->GenerateScript(engine.Get(), 0), S_OK);
    EXPECT_EQ(engine->calls,
              (std::vector<std::string>{
                  "Variable2|SMSSender1|order|order|(null)", "Variable2|SMSSender1|pager|pager|(null)",
                  "Variable2|SMSSender1|pin|pin|(null)", "Variable2|SMSSender1|user|user|(null)",
                  "Code|Retval = SMSSender1.Execute();", "Item|SMSSender1|6"}));
    const std::pair<const char*, const char*> values[] = {
        {"pager", "5550042"}, {"order", "42"}, {"user", "rules"}, {"pin", "7"}};
    std::vector<ComPtr<IDispatchEx>> kept;
    for (const auto& [name, value] : values) {
        kept.push_back(Variable(TextValue(value)));
        LONG added = 0;
        EXPECT_EQ(sender->AddVariable(Text(name).Get(), kept.back().Get(), &added), S_OK);
    }
    EXPECT_EQ(Execute(), 1);
    EXPECT_EQ(gateway.Events(), "login rules pw7\npage 5550042\tOrder 42 for 5550042\n");
}

TEST_F(SMSSenderTest, TheLoginLineFollowsTheUserNameAndPassword) {
    const struct Case {
        const char* user;
        const char* password;
        const char* login; // the LOGI line, "" for none
    } cases[] = {
        {"", "ignored", ""}, {"rules", "", "LOGI rules\r\n"}, {"ru\r\nles", "p\nw", "LOGI rules pw\r\n"}};
    for (const Case& c : cases) {
        const std::string login = c.login;
        std::vector<std::string> steps = {ScriptedPeer::Reply("220 ready"), ScriptedPeer::Line(),
                                          ScriptedPeer::Reply("250 ok")};
        if (!login.empty())
            steps.insert(steps.end(), {ScriptedPeer::Line(), ScriptedPeer::Reply("250 ok")});
        steps.insert(steps.end(),
                     {ScriptedPeer::Line(), ScriptedPeer::Reply("250 ok"), ScriptedPeer::Line(),
                      ScriptedPeer::Reply("250 sent"), ScriptedPeer::Line(), ScriptedPeer::Reply("221 bye")});
        ScriptedPeer peer(steps);
        Address(peer.Port());
        Put("Username", c.user);
        Put("Password", c.password);
        EXPECT_EQ(Execute(), 1) << c.user;
        EXPECT_EQ(peer.Received(), "PAGE 5551234\r\n" + login + "MESS hi\r\nSEND\r\nQUIT\r\n") << c.user;
    }
    EXPECT_TRUE(Logged(kKVBLogError).empty());
}

TEST_F(SMSSenderTest, AStepRefusedEndsTheDialogueWithItsText) {
    using P = ScriptedPeer;
    const struct Case {
        std::vector<std::string> steps;
        const char* sent;
        const char* logged;
    } cases[] = {
        {{P::Reply("421 too busy"), P::Eof()},
         "<eof>",
         "Connection rejected: SMS Sender\nError code: 0x00000001"},
        {{P::Reply("220 ready"), P::Line(), P::Reply("550 Error, Invalid Pager ID"), P::Eof()},
         "PAGE 5551234\r\n<eof>",
         "PAGE rejected: SMS Sender\nError code: 0x00000001"},
        {{P::Reply("220 ready"), P::Line(), P::Reply("250 ok"), P::Line(), P::Reply("421 no"), P::Eof()},
         "PAGE 5551234\r\nLOGI u p\r\n<eof>",
         "LOGI rejected: SMS Sender\nError code: 0x00000001"},
        {{P::Reply("220 ready"), P::Line(), P::Reply("250 ok"), P::Line(), P::Reply("250 ok"), P::Line(),
          P::Reply("503 ERROR, Message Already Entered"), P::Eof()},
         "PAGE 5551234\r\nLOGI u p\r\nMESS hi\r\n<eof>",
         "MESS rejected: SMS Sender\nError code: 0x00000001"},
        {{P::Reply("220 ready"), P::Line(), P::Reply("250 ok"), P::Line(), P::Reply("250 ok"), P::Line(),
          P::Reply("250 ok"), P::Line(), P::Reply("554 Error, failed"), P::Eof()},
         "PAGE 5551234\r\nLOGI u p\r\nMESS hi\r\nSEND\r\n<eof>",
         "SEND rejected: SMS Sender\nError code: 0x00000001"},
        {{P::Reply("220 ready"), P::Line(), "close"},
         "PAGE 5551234\r\n",
         "Can't read PAGE response (connection closed by the gateway): SMS Sender\nError code: 0x80004005"},
    };
    for (const Case& c : cases) {
        logger->entries.clear();
        debugger->lines.clear();
        ScriptedPeer peer(c.steps);
        Address(peer.Port());
        Put("Username", "u");
        Put("Password", "p");
        Attach();
        EXPECT_EQ(Execute(), 0) << c.logged;
        EXPECT_EQ(peer.Received(), c.sent) << c.logged;
        EXPECT_EQ(debugger->lines.back(), "Status: Failed");
        const std::string trace = Trace();
        EXPECT_NE(trace.find("(type 2) " + std::string(c.logged)), std::string::npos) << trace;
        // With a debugger attached the host's log has the line too.
        EXPECT_EQ(Logged(kKVBLogError), std::vector<std::string>{"SMSSender1: " + std::string(c.logged)});
    }
}

// Each reply is read to its last line, whether its lines come in one segment or apart, and that line
// is judged: a gateway one reply behind would take LOGI's answer for MESS's and SEND's refusal for QUIT's.
// Lines that came with the reply are never taken for the next command's answer; only a repeat of an
// accepting reply's code may stand there, so a refusal or a stray text behind an acceptance fails the
// page, and QUIT is never written.
TEST_F(SMSSenderTest, AReplyOfSeveralLinesIsReadToItsLastLine) {
    using P = ScriptedPeer;
    const struct Case {
        const char* name;
        std::vector<std::string> greeting;
        std::vector<std::string> pageReply;
        const char* sendReply; // SEND's reply, sent in one segment
        LONG result;
        const char* traced; // lines the trace shows, in order
    } cases[] = {
        {"continued PAGE reply in one segment",
         {P::Reply("220 ready")},
         {P::Send("250-Pager ID accepted\r\n250 OK\r\n")},
         "250 sent\r\n",
         1,
         "<<< 250-Pager ID accepted\r\n|<<< 250 OK\r\n|>>> LOGI u *****\r\n"},
        {"continued PAGE reply apart",
         {P::Reply("220 ready")},
         {P::Reply("250-Pager ID accepted"), P::Pause(50), P::Reply("250 OK")},
         "250 sent\r\n",
         1,
         "<<< 250-Pager ID accepted\r\n|<<< 250 OK\r\n|>>> LOGI u *****\r\n"},
        {"help lines before the greeting",
         {P::Send("214 Velmora test gateway\r\n214 HELP lists the commands\r\n"), P::Reply("220 ready")},
         {P::Reply("250 OK")},
         "250 sent\r\n",
         1,
         "<<< 214 Velmora test gateway\r\n|<<< 214 HELP lists the commands\r\n|<<< 220 ready\r\n|"},
        {"accepted first, refused last",
         {P::Reply("220 ready")},
         {P::Reply("250 OK")},
         "250-queued\r\n554 Error, failed\r\n",
         0,
         "<<< 250-queued\r\n|<<< 554 Error, failed\r\n|(type 2) SEND rejected: SMS Sender"},
        {"two PAGE replies in one segment, SEND refused",
         {P::Reply("220 ready")},
         {P::Send("250 ok\r\n250 queued\r\n")},
         "554 Error, failed\r\n",
         0,
         "<<< 250 ok\r\n|<<< 250 queued\r\n|>>> LOGI u *****\r\n"},
        {"two PAGE replies in one segment, SEND accepted",
         {P::Reply("220 ready")},
         {P::Send("250 ok\r\n250 queued\r\n")},
         "250 sent\r\n",
         1,
         "<<< 250 ok\r\n|<<< 250 queued\r\n|>>> LOGI u *****\r\n"},
        {"SEND accepted and refused in one segment",
         {P::Reply("220 ready")},
         {P::Reply("250 OK")},
         "250 extra\r\n554 5.7.1 rejected\r\n",
         0,
         "<<< 250 extra\r\n|<<< 554 5.7.1 rejected\r\n|(type 2) Replies out of step at SEND: \"250 extra\" "
         "followed by \"554 5.7.1 rejected\": SMS Sender"},
        {"SEND accepted, then a line without a code",
         {P::Reply("220 ready")},
         {P::Reply("250 OK")},
         "250 sent\r\nqueued\r\n",
         0,
         "(type 2) Replies out of step at SEND: \"250 sent\" followed by \"queued\": SMS Sender"},
        {"a second PAGE line cut in two, SEND refused",
         {P::Reply("220 ready")},
         {P::Send("250 ok\r\n250 que"), P::Pause(50), P::Send("ued\r\n")},
         "554 Error, failed\r\n",
         0,
         "<<< 250 ok\r\n|<<< 250 queued\r\n|>>> LOGI u *****\r\n"},
        {"a second PAGE line cut between its CR and LF, SEND refused",
         {P::Reply("220 ready")},
         {P::Send("250 ok\r\n250 queued\r"), P::Pause(50), P::Send("\n")},
         "554 Error, failed\r\n",
         0,
         "<<< 250 ok\r\n|<<< 250 queued\r\n|>>> LOGI u *****\r\n"},
    };
    for (const Case& c : cases) {
        debugger->lines.clear();
        std::vector<std::string> steps = c.greeting;
        steps.push_back(P::Line());
        steps.insert(steps.end(), c.pageReply.begin(), c.pageReply.end());
        steps.insert(steps.end(), {P::Line(), P::Reply("250 ok"), P::Line(), P::Reply("250 ok"), P::Line(),
                                   P::Send(c.sendReply)});
        if (c.result == 1)
            steps.insert(steps.end(), {P::Line(), P::Reply("221 bye")});
        steps.push_back(P::Eof());
        ScriptedPeer peer(steps);
        Address(peer.Port());
        Put("Username", "u");
        Put("Password", "p");
        Attach();
        EXPECT_EQ(Execute(), c.result) << c.name;
        EXPECT_EQ(peer.Received(), std::string("PAGE 5551234\r\nLOGI u p\r\nMESS hi\r\nSEND\r\n") +
                                       (c.result == 1 ? "QUIT\r\n" : "") + "<eof>")
            << c.name;
        EXPECT_EQ(debugger->lines.back(), c.result == 1 ? "Status: Succeeded" : "Status: Failed") << c.name;
        const std::string trace = Trace();
        EXPECT_NE(trace.find(c.traced), std::string::npos) << c.name << "\n" << trace;
    }
}

// The reply's time runs from the moment it is awaited, whether nothing comes or its bytes trickle in.
TEST_F(SMSSenderTest, ASilentOrDrippingGatewayFailsAtTheReadTimeLimit) {
    setenv("VELMORA_SNPP_TIMEOUT_MS", kSilentReadTimeoutMs, 1);
    for (const std::string& step :
         {ScriptedPeer::Pause(1000),
          ScriptedPeer::Drip(100, "220 a greeting that takes its time to come\r\n")}) {
        debugger->lines.clear();
        ScriptedPeer peer({step});
        Address(peer.Port());
        Attach();
        EXPECT_EQ(Execute(), 0) << step;
        EXPECT_EQ(debugger->lines.back(), "Status: Failed") << step;
        const std::string trace = Trace();
        EXPECT_NE(trace.find("(type 2) Can't read Connection response (timeout: no reply within 300 ms): SMS "
                             "Sender\nError code: 0x80004005"),
                  std::string::npos)
            << trace;
    }
}

// A QUIT answered otherwise than 221, or not at all, fails the page although SEND was accepted: a
// refusal read one reply late looks just so.
TEST_F(SMSSenderTest, AQuitNotAnswered221FailsThePage) {
    using P = ScriptedPeer;
    const struct Case {
        std::vector<std::string> ending;
        const char* timeout;
        const char* logged;
    } cases[] = {
        {{P::Reply("500 what"), P::Eof()},
         kTestReadTimeoutMs,
         "QUIT rejected: SMS Sender\nError code: 0x00000001"},
        {{"close"},
         kTestReadTimeoutMs,
         "Can't read QUIT response (connection closed by the gateway): SMS Sender\nError code: 0x80004005"},
        {{P::Pause(1000)},
         kSilentReadTimeoutMs,
         "Can't read QUIT response (timeout: no reply within 300 ms): SMS Sender\nError code: 0x80004005"},
    };
    for (const Case& c : cases) {
        logger->entries.clear();
        debugger->lines.clear();
        setenv("VELMORA_SNPP_TIMEOUT_MS", c.timeout, 1);
        std::vector<std::string> steps = {P::Reply("220 ready"), P::Line(), P::Reply("250 ok"),   P::Line(),
                                          P::Reply("250 ok"),    P::Line(), P::Reply("250 sent"), P::Line()};
        steps.insert(steps.end(), c.ending.begin(), c.ending.end());
        ScriptedPeer peer(steps);
        Address(peer.Port());
        Attach();
        EXPECT_EQ(Execute(), 0) << c.logged;
        const std::string received = peer.Received();
        EXPECT_TRUE(received.starts_with("PAGE 5551234\r\nMESS hi\r\nSEND\r\nQUIT\r\n")) << received;
        EXPECT_EQ(debugger->lines.back(), "Status: Failed");
        EXPECT_EQ(Logged(kKVBLogError), std::vector<std::string>{"SMSSender1: " + std::string(c.logged)});
        EXPECT_TRUE(Logged(kKVBLogWarning).empty());
    }
}

// A line that comes after a reply and before the next command answers no command: read as the next
// command's answer it would put every later reply one behind. The page fails on it, and the next
// command is never written.
TEST_F(SMSSenderTest, ALineAfterAReplyFailsThePageAsOutOfStep) {
    using P = ScriptedPeer;
    ScriptedPeer peer({P::Reply("220 ready"), P::Line(), P::Reply("250 ok"), P::Pause(50),
                       P::Reply("250 extra"), P::Eof()});
    Address(peer.Port());
    // The sender is held in its trace of PAGE's reply while the stray line comes.
    ComPtr<PausingDebugger> slow;
    ASSERT_EQ(vlm::CreateObject(slow), S_OK);
    slow->pauseAt = "<<< 250 ok";
    Attach(slow.Get());
    EXPECT_EQ(Execute(), 0);
    EXPECT_EQ(peer.Received(), "PAGE 5551234\r\n<eof>");
    EXPECT_NE(std::find(slow->lines.begin(), slow->lines.end(), "<<< 250 extra\r\n"), slow->lines.end())
        << ::testing::PrintToString(slow->lines);
    EXPECT_EQ(slow->lines.back(), "Status: Failed");
    EXPECT_EQ(Logged(kKVBLogError),
              std::vector<std::string>{
                  "SMSSender1: Replies out of step at PAGE: \"250 ok\" followed by \"250 extra\": SMS "
                  "Sender\nError code: 0x80004005"});
}

// A gateway that answers PAGE, then 30 ms later once more, and refuses SEND: whichever command the
// stray line meets, the page fails. The stray is out of step when it comes between a reply and the next
// command; when it comes after a command, every later reply is one behind and SEND's refusal answers
// QUIT; when it came with PAGE's reply, SEND's own reply refuses.
TEST_F(SMSSenderTest, ASecondPageLineLateAndSendRefusedFailThePage) {
    using P = ScriptedPeer;
    ScriptedPeer peer({P::Reply("220 ready"), P::Line(), P::Reply("250 ok"), P::Pause(30),
                       P::Reply("250 extra"), P::Line(), P::Reply("250 ok"), P::Line(), P::Reply("250 ok"),
                       P::Line(), P::Reply("554 Error, failed"), P::Line(), P::Reply("221 bye"), P::Eof()});
    Address(peer.Port());
    Put("Username", "u");
    Put("Password", "p");
    Attach();
    EXPECT_EQ(Execute(), 0);
    peer.Received();
    EXPECT_EQ(debugger->lines.back(), "Status: Failed");
    const std::vector<std::string> errors = Logged(kKVBLogError);
    ASSERT_EQ(errors.size(), 1u) << ::testing::PrintToString(errors);
    const std::string code1 = ": SMS Sender\nError code: 0x00000001";
    EXPECT_TRUE(errors[0].starts_with("SMSSender1: Replies out of step at ") ||
                errors[0] == "SMSSender1: SEND rejected" + code1 ||
                errors[0] == "SMSSender1: QUIT rejected" + code1)
        << errors[0];
}

TEST_F(SMSSenderTest, NoGatewayPortZeroAndNoSocketFailBeforeAnyCommand) {
    const int gone = vlm::testing::ClosedPort();
    Address(gone);
    Attach();
    EXPECT_EQ(Execute(), 0);
    std::vector<std::string> errors = Logged(kKVBLogError);
    ASSERT_EQ(errors.size(), 1u) << "once more for the host's logger";
    EXPECT_EQ(
        errors[0].rfind("SMSSender1: Can't connect to SNPP server: 127.0.0.1: SocketConnector::Open - ", 0),
        0u)
        << errors[0];

    logger->entries.clear();
    debugger->lines.clear();
    // Mended: port 0 is refused as the SMTP Sender refuses it.
    PutNumber("Port", 0);
    EXPECT_EQ(Execute(), 0);
    EXPECT_EQ(Logged(kKVBLogError), (std::vector<std::string>{"SMSSender1: Invalid Port parameter"}));
    EXPECT_EQ(debugger->lines.back(), "Status: Failed");

    logger->entries.clear();
    PutNumber("Port", gone);
    // The connector's class revoked: no socket can be made.
    { const ScopedClass revoked = std::move(connectorClass); }
    EXPECT_EQ(Execute(), 0);
    EXPECT_EQ(Logged(kKVBLogError),
              (std::vector<std::string>{"SMSSender1: Can't create the socket connector"}));
}

TEST_F(SMSSenderTest, WithoutADebuggerASuccessfulRunWritesNothing) {
    SnppGateway gateway;
    Address(gateway.Port());
    EXPECT_EQ(Execute(), 1);
    EXPECT_EQ(gateway.Events(), "page 5551234\thi\n");
    EXPECT_TRUE(logger->entries.empty());
}

TEST(SMSSenderMessageLine, EachLineBreakBecomesOneBlank) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},        {"a", "a"},         {"a\r\nb", "a b"},
        {"a\nb", "a b"}, {"a\rb", "a b"},    {"a\r\n\r\nb", "a  b"},
        {"\r\n", " "},   {"a\n\rb", "a  b"},
    };
    for (const auto& [text, line] : cases)
        EXPECT_EQ(KVBSnppMessageLine(text), line) << text;
}

} // namespace sms_sender_test
