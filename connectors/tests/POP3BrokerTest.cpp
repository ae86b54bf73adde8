// The POP3 broker filter against a scripted POP3 server: how it reads the server's answers when they
// come in awkward pieces or as one-line refusals, and what the rules and the client get.
#include "connectors/pop3/POP3Broker.h"
#include "BrokerTestSupport.h"
#include "ScriptedPeer.h"
#include "connectors/pop3/POP3Unstuffer.h"

#include <chrono>
#include <thread>

namespace {

using broker_test::BrokerServer;
using broker_test::RawClient;

TEST(POP3Unstuffer, GivesTheSameTextHoweverTheAnswerIsSplit) {
    const struct {
        const char* stuffed;
        const char* text;
    } kCases[] = {
        {".\r\n", ""},
        {"a\r\n.\r\n", "a\r\n"},
        {"..\r\n.\r\n", ".\r\n"},
        {"...x\r\n..\r\nb.\r\n.\r\n", "..x\r\n.\r\nb.\r\n"},
        {".a\r\n.\r\n", "a\r\n"},
        {".\rx\r\n.\r\n", "\rx\r\n"},
        {"a\r\n.\r\nafter the end\r\n", "a\r\n"},
    };
    for (const auto& c : kCases) {
        const std::string stuffed = c.stuffed;
        for (std::size_t split = 0; split <= stuffed.size(); ++split) {
            CKVBPOP3Unstuffer unstuffer;
            std::string out;
            unstuffer.Feed(std::string_view(stuffed).substr(0, split), out);
            unstuffer.Feed(std::string_view(stuffed).substr(split), out);
            EXPECT_EQ(out, c.text) << c.stuffed << " split at " << split;
            EXPECT_TRUE(unstuffer.Ended()) << c.stuffed << " split at " << split;
        }
    }
}

class POP3BrokerTest : public broker_test::BrokerTest {
protected:
    static void SetUpTestSuite() {
        BrokerTest::SetUpTestSuite();
        ASSERT_EQ(vlm::testing::CallLibraryEntry(CONNECTORS_LIBRARY_PATH, "DllRegisterServer"), S_OK);
    }
    void SetUp() override {
        BrokerTest::SetUp();
        ASSERT_EQ(vlm::CreateObject(filter), S_OK);
    }
    void TearDown() override {
        filter.Reset();
        BrokerTest::TearDown();
    }

    // The server's login steps, then steps.
    static std::vector<std::string> Script(std::vector<std::string> steps) {
        std::vector<std::string> all{ScriptedPeer::Send("+OK scripted\r\n"), "read:14",
                                     ScriptedPeer::Send("+OK\r\n"), "read:13",
                                     ScriptedPeer::Send("+OK in\r\n")};
        all.insert(all.end(), steps.begin(), steps.end());
        return all;
    }
    std::unique_ptr<RawClient> LoggedIn(BrokerServer& server, const ScriptedPeer& peer,
                                        IKVBRuleArray* rules = nullptr) {
        account->port = peer.Port();
        server.Start(filter.Get(), account.Get(), rules);
        auto client = std::make_unique<RawClient>(server.port);
        client->Line();
        client->Ask("USER mailbox");
        EXPECT_EQ(client->Ask("PASS secret"), "+OK in\r\n");
        return client;
    }

    ComPtr<broker_test::TestBrokerSink> AdvisedSink() { return broker_test::AdvisedSinkOn(filter.Get()); }

    ComPtr<CKVBPOP3Filter> filter;
};

TEST_F(POP3BrokerTest, OneLineRefusalsOfMultiLineRequestsEndTheirReadAtOnce) {
    // The account's Timeout is 0: a read that waited for an end line would never end.
    ScriptedPeer peer(Script({
        "read:8",
        ScriptedPeer::Send("-ERR no"),
        "pause:50",
        ScriptedPeer::Send(" such message\r\n"),
        "read:6",
        ScriptedPeer::Send("-ERR locked\r\n"),
        "read:9",
        ScriptedPeer::Send("-ERR gone\r\n"),
        "read:13",
        ScriptedPeer::Send("-ERR busy\r\n"),
        "read:6",
        ScriptedPeer::Send("+OK bye\r\n"),
    }));
    auto sink = AdvisedSink();
    BrokerServer server;
    auto client = LoggedIn(server, peer);
    EXPECT_EQ(client->Ask("RETR 1"), "-ERR no such message\r\n");
    EXPECT_EQ(client->Ask("LIST"), "-ERR locked\r\n");
    EXPECT_EQ(client->Ask("TOP 1 2"), "-ERR gone\r\n");
    EXPECT_EQ(client->Ask("LIST 1 busy"), "-ERR busy\r\n");
    EXPECT_EQ(client->Ask("QUIT"), "+OK bye\r\n");
    server.Join();
    EXPECT_EQ(server.executed, S_OK);
    EXPECT_TRUE(sink->calls.empty());
    EXPECT_EQ(peer.Received(),
              "USER mailbox\r\nPASS secret\r\nRETR 1\r\nLIST\r\nTOP 1 2\r\nLIST 1 busy\r\nQUIT\r\n");
    EXPECT_TRUE(logger->Has("0 >>> PASS *****"));
    EXPECT_FALSE(logger->Mentions("secret"));
}

TEST_F(POP3BrokerTest, TheRulesSeeTheMessageUnstuffedAndTheClientGetsItAsTheServerSentIt) {
    const std::string answer = "+OK 48 octets\r\nSubject: a\r\n\r\n..dot\r\n..\r\nlast\r\n.\r\n";
    // Pieces that split the status line and a stuffed dot from its line.
    ScriptedPeer peer(Script({
        "read:8",
        ScriptedPeer::Send(answer.substr(0, 9)),
        "pause:30",
        ScriptedPeer::Send(answer.substr(9, 21)),
        "pause:30",
        ScriptedPeer::Send(answer.substr(30)),
        // A server that does not take pipelined commands gets no read-ahead.
        "read:6",
        ScriptedPeer::Send("-ERR no capabilities\r\n"),
        "read:9",
        ScriptedPeer::Send("+OK\r\nSubject: a\r\n\r\n..dot\r\n.\r\n"),
        // Then one cut between the status line's CR and LF.
        "read:8",
        ScriptedPeer::Send(answer.substr(0, 14)),
        "pause:30",
        ScriptedPeer::Send(answer.substr(14)),
        "read:6",
        ScriptedPeer::Send("+OK\r\n"),
    }));
    auto sink = AdvisedSink();
    sink->select = true;
    BrokerServer server;
    auto client = LoggedIn(server, peer);
    EXPECT_EQ(client->AskAll("RETR 1"), answer);
    // TOP with arguments is relayed as the server sent it.
    EXPECT_EQ(client->AskAll("TOP 1 1"), "+OK\r\nSubject: a\r\n\r\n..dot\r\n.\r\n");
    EXPECT_EQ(client->AskAll("RETR 1"), answer);
    EXPECT_EQ(client->Ask("QUIT"), "+OK\r\n");
    server.Join();
    EXPECT_EQ(sink->processedText, "Subject: a\r\n\r\n.dot\r\n.\r\nlast\r\n");
    EXPECT_TRUE(logger->Has("0 2 messages processed, 2 filtered"));
    EXPECT_EQ(peer.Received(),
              "USER mailbox\r\nPASS secret\r\nRETR 1\r\nCAPA\r\nTOP 1 1\r\nRETR 1\r\nQUIT\r\n");
}

// The client gets each text as the server sent it, a header without an empty line after it too (the rules
// see it ended), and the server's status line with its count changed by what the rules' rewrite of the
// header added; a status line without a count stays as the server gave it.
TEST_F(POP3BrokerTest, TheStatusLineCountsTheOctetsSentAndAHeaderWithoutItsEndGetsNone) {
    const std::string unended = "Subject: a\r\nFrom: b\r\n";
    const struct {
        const char* what;
        std::string server; // the server's answer to RETR 1
        std::string mark;   // the Subject the rules make; empty: they select nothing
        std::string client;
    } kCases[] = {
        {"no header end", "+OK 23 octets\r\n" + unended + ".\r\n", "",
         "+OK 23 octets\r\n" + unended + ".\r\n"},
        {"no header end, marked", "+OK 23 octets\r\n" + unended + ".\r\n", "[X] a",
         "+OK 27 octets\r\nSubject: [X] a\r\nFrom: b\r\n.\r\n"},
        {"marked", "+OK 20 octets\r\nSubject: a\r\n\r\nbody\r\n.\r\n", "[X] a",
         "+OK 24 octets\r\nSubject: [X] a\r\n\r\nbody\r\n.\r\n"},
        {"no count, marked", "+OK message follows\r\nSubject: a\r\n\r\nbody\r\n.\r\n", "[X] a",
         "+OK message follows\r\nSubject: [X] a\r\n\r\nbody\r\n.\r\n"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(vlm::CreateObject(filter), S_OK);
        ScriptedPeer peer(Script({
            "read:8",
            ScriptedPeer::Send(c.server),
            "read:6",
            ScriptedPeer::Send("-ERR no capabilities\r\n"),
            "read:6",
            ScriptedPeer::Send("+OK bye\r\n"),
        }));
        auto sink = AdvisedSink();
        sink->select = !c.mark.empty();
        sink->newSubject = c.mark;
        BrokerServer server;
        auto client = LoggedIn(server, peer);
        EXPECT_EQ(client->AskAll("RETR 1"), c.client);
        EXPECT_EQ(client->Ask("QUIT"), "+OK bye\r\n");
        server.Join();
    }
}

// The messages of the read-ahead tests: what RETR of each number answers, and TOP n 0 of message 2.
const std::string kAheadFirst = "+OK 29 octets\r\nSubject: one\r\n\r\nbody 1\r\n.\r\n";
const std::string kAheadSecond = "+OK 37 octets\r\nSubject: two\r\nX-A: 1\r\n\r\nbody .2\r\n.\r\n";
const std::string kAheadSecondHeader = "+OK\r\nSubject: two\r\nX-A: 1\r\n\r\n.\r\n";
// A CAPA answer that names PIPELINING among others.
const std::string kPipelining = "+OK\r\nTOP\r\npipelining\r\nUIDL\r\n.\r\n";
const std::string kAheadThird = "+OK 31 octets\r\nSubject: three\r\n\r\nbody 3\r\n.\r\n";

// Has the sink note the Subject of every header the rules are asked about, in order.
void NoteSubjects(broker_test::TestBrokerSink& sink, std::vector<std::string>& subjects) {
    sink.whileFiltering = [&sink, &subjects] {
        vlm::Bstr subject;
        sink.message->get_Header(vlm::Bstr(u"Subject").Get(), subject.ReleaseAndGetAddressOf());
        subjects.push_back(vlm::WideToAnsi(subject.View()));
    };
}

TEST_F(POP3BrokerTest, TheRulesRunOverTheHeaderReadAheadWhileTheServerAnswersTheRetrieval) {
    for (const bool pipelined : {false, true}) {
        SCOPED_TRACE(pipelined ? "pipelined" : "one command at a time");
        ASSERT_EQ(vlm::CreateObject(filter), S_OK);
        ScriptedPeer peer(Script({
            "read:8",
            ScriptedPeer::Send(kAheadFirst),
            "read:6",
            ScriptedPeer::Send(kPipelining),
            // The header read ahead and the text of the RETR behind it come in one piece.
            "read:9",
            "read:8",
            ScriptedPeer::Send(kAheadSecondHeader + kAheadSecond),
            "read:9",
            ScriptedPeer::Send("-ERR no such message\r\n"),
            "read:6",
            ScriptedPeer::Send("+OK bye\r\n"),
        }));
        auto sink = AdvisedSink();
        std::vector<std::string> subjects;
        NoteSubjects(*sink, subjects);
        sink->select = true;
        sink->newSubject = "[MARKED]";
        const std::size_t logStart = logger->Lines().size();
        BrokerServer server;
        auto client = LoggedIn(server, peer);
        // The server's counts grow by what the mark adds.
        const std::string first = "+OK 34 octets\r\nSubject: [MARKED]\r\n\r\nbody 1\r\n.\r\n";
        const std::string second = "+OK 42 octets\r\nSubject: [MARKED]\r\nX-A: 1\r\n\r\nbody .2\r\n.\r\n";
        if (pipelined) {
            client->Send("RETR 1\r\nRETR 2\r\nQUIT\r\n");
            EXPECT_EQ(client->Answer(), first);
            EXPECT_EQ(client->Answer(), second);
            EXPECT_EQ(client->Line(), "+OK bye\r\n");
        } else {
            EXPECT_EQ(client->AskAll("RETR 1"), first);
            EXPECT_EQ(client->AskAll("RETR 2"), second);
            EXPECT_EQ(client->Ask("QUIT"), "+OK bye\r\n");
        }
        server.Join();
        EXPECT_EQ(
            peer.Received(),
            "USER mailbox\r\nPASS secret\r\nRETR 1\r\nCAPA\r\nTOP 2 0\r\nRETR 2\r\nTOP 3 0\r\nQUIT\r\n");
        EXPECT_EQ(subjects, (std::vector<std::string>{"one", "two"}));
        // The second header was filtered before the server's answer to RETR 2 was read.
        const std::vector<std::string> all = logger->Lines();
        const std::vector<std::string> lines(all.begin() + static_cast<std::ptrdiff_t>(logStart), all.end());
        const auto filtered = std::find(lines.begin(), lines.end(), "0 Header filtering ok");
        ASSERT_NE(filtered, lines.end());
        const auto secondFiltered = std::find(std::next(filtered), lines.end(), "0 Header filtering ok");
        const auto secondStatus = std::find(lines.begin(), lines.end(), "0 <<< +OK 42 octets\r\n");
        ASSERT_NE(secondStatus, lines.end());
        EXPECT_LT(secondFiltered, secondStatus);
    }
}

TEST_F(POP3BrokerTest, AHeaderReadAheadServesOnlyTheRetrievalOfItsOwnMessageWithTheSameHeader) {
    ScriptedPeer peer(Script({
        "read:8",
        ScriptedPeer::Send(kAheadFirst),
        "read:6",
        ScriptedPeer::Send(kPipelining),
        "read:9",
        ScriptedPeer::Send(kAheadSecondHeader),
        // The client asks for message 3 instead: the header read ahead is dropped.
        "read:8",
        ScriptedPeer::Send(kAheadThird),
        "read:9",
        ScriptedPeer::Send("-ERR no such message\r\n"),
        // Read and dropped before the DELE goes to the server.
        "read:8",
        ScriptedPeer::Send("+OK deleted\r\n"),
        "read:8",
        ScriptedPeer::Send(kAheadSecond),
        "read:9",
        ScriptedPeer::Send("+OK\r\nSubject: three\r\n\r\n.\r\n"),
        // Message 3 again, whose text now brings another header than the one read ahead.
        "read:8",
        ScriptedPeer::Send("+OK 33 octets\r\nSubject: changed\r\n\r\nbody 3\r\n.\r\n"),
        "read:9",
        ScriptedPeer::Send("-ERR no such message\r\n"),
        "read:6",
        ScriptedPeer::Send("+OK bye\r\n"),
    }));
    auto sink = AdvisedSink();
    std::vector<std::string> subjects;
    NoteSubjects(*sink, subjects);
    const auto note = sink->whileFiltering;
    // Only the header the text brought is marked.
    sink->whileFiltering = [&] {
        note();
        sink->select = subjects.back() == "changed";
        sink->newSubject = sink->select ? "[CHANGED]" : "";
    };
    BrokerServer server;
    auto client = LoggedIn(server, peer);
    client->ExpectAnswers({{"RETR 1", kAheadFirst}, {"RETR 3", kAheadThird}});
    EXPECT_EQ(client->Ask("DELE 1"), "+OK deleted\r\n");
    client->ExpectAnswers({
        {"RETR 2", kAheadSecond},
        {"RETR 3", "+OK 35 octets\r\nSubject: [CHANGED]\r\n\r\nbody 3\r\n.\r\n"},
    });
    EXPECT_EQ(client->Ask("QUIT"), "+OK bye\r\n");
    server.Join();
    EXPECT_EQ(peer.Received(), "USER mailbox\r\nPASS secret\r\nRETR 1\r\nCAPA\r\nTOP 2 0\r\nRETR 3\r\nTOP 4 "
                               "0\r\nDELE 1\r\nRETR 2\r\nTOP 3 0\r\nRETR 3\r\nTOP 4 0\r\nQUIT\r\n");
    EXPECT_EQ(subjects, (std::vector<std::string>{"one", "three", "two", "three", "changed"}));
}

// The rules selected and marked the header read ahead, but the text brings another one: the client gets
// the header the rules made of the text's own.
TEST_F(POP3BrokerTest, AMarkMadeOfTheHeaderReadAheadServesOnlyTheSameHeader) {
    const std::string changed = "+OK 35 octets\r\nSubject: other\r\nX-A: 1\r\n\r\nbody .2\r\n.\r\n";
    ScriptedPeer peer(Script({
        "read:8",
        ScriptedPeer::Send(kAheadFirst),
        "read:6",
        ScriptedPeer::Send(kPipelining),
        "read:9",
        ScriptedPeer::Send(kAheadSecondHeader),
        "read:17",
        ScriptedPeer::Send(changed + "-ERR no such message\r\n"),
        "read:6",
        ScriptedPeer::Send("+OK bye\r\n"),
    }));
    auto sink = AdvisedSink();
    std::vector<std::string> subjects;
    NoteSubjects(*sink, subjects);
    const auto note = sink->whileFiltering;
    sink->select = true;
    sink->whileFiltering = [&] {
        note();
        sink->newSubject = "[" + subjects.back() + "]";
    };
    BrokerServer server;
    auto client = LoggedIn(server, peer);
    client->ExpectAnswers({
        {"RETR 1", "+OK 31 octets\r\nSubject: [one]\r\n\r\nbody 1\r\n.\r\n"},
        {"RETR 2", "+OK 37 octets\r\nSubject: [other]\r\nX-A: 1\r\n\r\nbody .2\r\n.\r\n"},
    });
    EXPECT_EQ(client->Ask("QUIT"), "+OK bye\r\n");
    server.Join();
    EXPECT_EQ(subjects, (std::vector<std::string>{"one", "two", "other"}));
}

TEST_F(POP3BrokerTest, TheHeaderAskedWithARetrievalIsReadAlsoWhenItCameInTheTextsLastPiece) {
    // Once the server takes pipelined commands, the next header is asked for with each RETR; the
    // server's answer to it may come in one piece with the text, or after a refusal of the RETR.
    const std::string kThirdHeader = "+OK\r\nSubject: three\r\n\r\n.\r\n";
    const struct {
        const char* name;
        std::string thirdAnswer;
    } kCases[] = {{"the text", kAheadThird}, {"a refusal", "-ERR locked\r\n"}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(vlm::CreateObject(filter), S_OK);
        ScriptedPeer peer(Script({
            "read:8",
            ScriptedPeer::Send(kAheadFirst),
            "read:6",
            ScriptedPeer::Send(kPipelining),
            "read:9",
            ScriptedPeer::Send(kAheadSecondHeader),
            "read:17",
            ScriptedPeer::Send(kAheadSecond + kThirdHeader),
            "read:17",
            ScriptedPeer::Send(c.thirdAnswer + "-ERR no such message\r\n"),
            "read:6",
            ScriptedPeer::Send("+OK bye\r\n"),
        }));
        // A lost answer would leave the filter waiting for it: it gives up instead.
        account->timeout = 5000;
        auto sink = AdvisedSink();
        std::vector<std::string> subjects;
        NoteSubjects(*sink, subjects);
        BrokerServer server;
        auto client = LoggedIn(server, peer);
        client->ExpectAnswers({{"RETR 1", kAheadFirst}, {"RETR 2", kAheadSecond}, {"RETR 3", c.thirdAnswer}});
        EXPECT_EQ(client->Ask("QUIT"), "+OK bye\r\n");
        server.Join();
        // Closes the server connection, so a peer still waiting for a command ends its script.
        filter.Reset();
        EXPECT_EQ(peer.Received(), "USER mailbox\r\nPASS secret\r\nRETR 1\r\nCAPA\r\nTOP 2 0\r\nRETR "
                                   "2\r\nTOP 3 0\r\nRETR 3\r\nTOP 4 0\r\nQUIT\r\n");
        // The third header was filtered once, as read ahead.
        EXPECT_EQ(subjects, (std::vector<std::string>{"one", "two", "three"}));
    }
}

// Messages around the size at which queued text is sent on: the last piece, which waits for the end
// line however much is queued, and every piece before it reach the client as the server sent them.
TEST_F(POP3BrokerTest, ALargeMessageReachesTheClientWholeWhereverItsPiecesEnd) {
    constexpr std::size_t kFlush = CKVBBrokerFilterBase::kMessageFlushSize;
    // The peer takes its steps as arguments, each at most 128 KB of hex.
    constexpr std::size_t kSendBytes = 60000;
    const auto answerOf = [](std::size_t bodyBytes) {
        std::string text = "Subject: large\r\n\r\n";
        while (text.size() < bodyBytes)
            text += "a line of the body\r\n";
        text += ".a dotted last line\r\n";
        std::string stuffed = text;
        stuffed.insert(stuffed.rfind(".a dotted"), ".");
        return std::make_pair("+OK " + std::to_string(text.size()) + " octets\r\n" + stuffed + ".\r\n", text);
    };
    const struct {
        std::size_t bodyBytes;
        // Where the server pauses, counted from the answer's end; npos for no pause.
        std::size_t pauseFromEnd;
    } kCases[] = {
        {kFlush + 60, std::string::npos},
        {kFlush + 60, 30},
        {kFlush - 60, 2},
        {kFlush + 60, kFlush / 2},
    };
    std::vector<std::string> steps;
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < std::size(kCases); ++i) {
        const std::string answer = answerOf(kCases[i].bodyBytes).first;
        const std::size_t pause = kCases[i].pauseFromEnd == std::string::npos
                                      ? std::string::npos
                                      : answer.size() - kCases[i].pauseFromEnd;
        steps.push_back("read:8");
        for (std::size_t from = 0; from < answer.size();) {
            std::size_t to = std::min(answer.size(), from + kSendBytes);
            if (from < pause && pause < to)
                to = pause;
            steps.push_back(ScriptedPeer::Send(answer.substr(from, to - from)));
            if (to == pause)
                steps.push_back(ScriptedPeer::Pause(30));
            from = to;
        }
        // The server takes no pipelined commands: no header is asked for ahead.
        if (i == 0) {
            steps.push_back("read:6");
            steps.push_back(ScriptedPeer::Send("-ERR no capabilities\r\n"));
        }
        expected.push_back(answer);
    }
    steps.push_back("read:6");
    steps.push_back(ScriptedPeer::Send("+OK bye\r\n"));
    ScriptedPeer peer(Script(steps));
    auto sink = AdvisedSink();
    std::vector<std::string> processed;
    // Every other message is selected, so both the plain answer and the rules' rewrite meet every cut.
    std::size_t filtered = 0;
    sink->whileFiltering = [&] { sink->select = ++filtered % 2 == 0; };
    sink->whileProcessing = [&] { processed.push_back(sink->processedText); };
    BrokerServer server;
    auto client = LoggedIn(server, peer);
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(client->AskAll("RETR " + std::to_string(i + 1)), expected[i]) << "message " << i + 1;
    EXPECT_EQ(client->Ask("QUIT"), "+OK bye\r\n");
    server.Join();
    ASSERT_EQ(processed.size(), std::size(kCases) / 2);
    for (std::size_t i = 0; i < processed.size(); ++i)
        EXPECT_EQ(processed[i], answerOf(kCases[2 * i + 1].bodyBytes).second) << "message " << 2 * i + 2;
}

TEST_F(POP3BrokerTest, TheKeepAliveNoopGoesToTheServerOnlyBetweenReads) {
    // Stream mode starts the keep-alive with the message's first piece; the rest comes after several
    // intervals, during which a NOOP would land in the middle of the answer.
    ScriptedPeer peer(Script({
        "read:8",
        ScriptedPeer::Send("+OK\r\nSubject: a\r\n"),
        "pause:350",
        ScriptedPeer::Send("\r\nbody\r\n.\r\n"),
        "read:6",
        ScriptedPeer::Send("+OK alive\r\n"),
        "read:6",
        ScriptedPeer::Send("+OK bye\r\n"),
    }));
    filter->SetKeepAliveInterval(std::chrono::milliseconds(100));
    auto sink = AdvisedSink();
    // The host works on the message until the server has answered one NOOP.
    sink->whileProcessing = [this] {
        for (int i = 0; i < 500 && !logger->Has("0 <<< +OK alive"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    };
    BrokerServer server;
    auto client = LoggedIn(server, peer, Rules({0x10000}).Get());
    const std::string answer = client->AskAll("RETR 1");
    EXPECT_NE(answer.find("Subject: a\r\n\r\nbody\r\n.\r\n"), std::string::npos) << answer;
    EXPECT_EQ(client->Ask("QUIT"), "+OK bye\r\n");
    server.Join();
    EXPECT_EQ(peer.Received(), "USER mailbox\r\nPASS secret\r\nRETR 1\r\nNOOP\r\nQUIT\r\n");
}

// Each client line is one server command, and each answer is read as the server gives it: a line with a
// lone CR or LF inside is refused unsent, and "LIST " with a blank behind it draws the whole listing.
TEST_F(POP3BrokerTest, EveryRelayedLineIsOneCommandAndItsAnswerIsReadWhole) {
    ScriptedPeer peer(Script({
        "read:7",
        ScriptedPeer::Send("+OK 2 messages\r\n1 120\r\n2 200\r\n.\r\n"),
        "read:6",
        ScriptedPeer::Send("+OK\r\n"),
        "read:6",
        ScriptedPeer::Send("+OK bye\r\n"),
    }));
    BrokerServer server;
    auto client = LoggedIn(server, peer);
    EXPECT_EQ(client->Ask("NOOP\nDELE 1"), "-ERR line break in the command\r\n");
    EXPECT_EQ(client->Ask("NOOP\rDELE 1"), "-ERR line break in the command\r\n");
    client->Send("LIST \r\n");
    EXPECT_EQ(client->Line(), "+OK 2 messages\r\n");
    EXPECT_EQ(client->Line(), "1 120\r\n");
    EXPECT_EQ(client->Line(), "2 200\r\n");
    EXPECT_EQ(client->Line(), ".\r\n");
    EXPECT_EQ(client->Ask("NOOP"), "+OK\r\n");
    EXPECT_EQ(client->Ask("QUIT"), "+OK bye\r\n");
    server.Join();
    EXPECT_EQ(server.executed, S_OK);
    EXPECT_EQ(peer.Received(), "USER mailbox\r\nPASS secret\r\nLIST \r\nNOOP\r\nQUIT\r\n");
}

TEST_F(POP3BrokerTest, APasswordLineWithALineBreakNeverReachesTheServer) {
    ScriptedPeer peer({ScriptedPeer::Send("+OK scripted\r\n"), "drain"});
    BrokerServer server;
    account->port = peer.Port();
    server.Start(filter.Get(), account.Get(), nullptr);
    RawClient client(server.port);
    client.Line();
    client.Ask("USER mailbox");
    EXPECT_EQ(client.Ask("PASS a\rDELE 1"), "-ERR line break in the password\r\n");
    server.Join();
    EXPECT_EQ(server.attached, E_FAIL);
    filter.Reset();
    // The filter never connected: the peer's one connection is this empty one.
    RawClient(peer.Port()).Close();
    EXPECT_EQ(peer.Received(), "");
}

} // namespace
