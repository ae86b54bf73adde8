#include "connectors/tests/BrokerTestSupport.h"

#include <future>

namespace broker_hand_off_test {

using namespace broker_test;

namespace {
// A message with lines that need byte-stuffing on the wire.
constexpr std::string_view kDotted = "Subject: one\r\nFrom: a@b\r\n\r\nfirst\r\n.\r\n.hidden\r\nlast\r\n";
constexpr std::string_view kDottedOnWire =
    "Subject: one\r\nFrom: a@b\r\n\r\nfirst\r\n..\r\n..hidden\r\nlast\r\n.\r\n";
} // namespace

class BrokerHandOffTest : public BrokerTest {};

TEST_F(BrokerHandOffTest, ModeChoiceOverRuleFlags) {
    struct Case {
        std::initializer_list<LONG> flags;
        bool streaming, headerOnly;
    } cases[] = {
        {{}, false, false},           {{0}, false, false},
        {{0x10000}, true, false},     {{0x10002}, false, false},
        {{0x20000, 0}, false, false}, {{0x20000, 0x2}, false, true},
        {{0x20002}, false, false},    {{0x20000, 0x10000}, true, false},
        {{0x30000}, true, true},
    };
    for (const Case& c : cases) {
        ComPtr<IKVBRuleArray> rules = Rules(c.flags);
        EXPECT_EQ(CKVBBrokerFilterBase::NeedsStreaming(rules.Get()), c.streaming) << c.flags.size();
        EXPECT_EQ(CKVBBrokerFilterBase::NeedsHeaderOnly(rules.Get()), c.headerOnly) << c.flags.size();
    }
}

// Without a sink the client gets the message as stored, stuffed for the wire; the host is not called.
TEST_F(BrokerHandOffTest, PassThroughWithoutSink) {
    struct Case {
        std::string_view stored, onWire;
    } cases[] = {
        {kDotted, kDottedOnWire},
        // No empty line after the header: the store completes it, so the answer still ends.
        {"A: b\r\nX: y\r\n", "A: b\r\nX: y\r\n\r\n\r\n.\r\n"},
        // The last line lacks its line end.
        {"A: b\r\n\r\nbody", "A: b\r\n\r\nbody\r\n.\r\n"},
    };
    for (const Case& c : cases)
        store->texts.emplace_back(c.stored);
    BrokerServer server;
    auto client = LoggedIn(server);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        std::string answer = client->AskAll("RETR " + std::to_string(i + 1));
        EXPECT_EQ(answer, "+OK " + std::to_string(cases[i].stored.size()) + " octets\r\n" +
                              std::string(cases[i].onWire))
            << i;
    }
    client->Ask("QUIT");
    server.Join();
    EXPECT_TRUE(logger->Has("0 3 messages processed, 0 filtered"));
    EXPECT_EQ(account->processedCount, 0);
}

// A selected message reaches the client with the header the host rewrote, its status line giving the
// octets sent, and the host then processes the whole message as stored (unstuffed).
TEST_F(BrokerHandOffTest, SelectedMessageGetsTheRewrittenHeader) {
    store->texts = {std::string(kDotted), std::string(kDotted)};
    ComPtr<TestBrokerSink> sink = AdvisedSink();
    sink->select = true;
    sink->newSubject = "[tagged] one";
    BrokerServer server;
    auto client = LoggedIn(server);
    const std::string body = "first\r\n..\r\n..hidden\r\nlast\r\n.\r\n";
    const std::string longer = "Subject: [tagged] one\r\nFrom: a@b\r\n\r\n";
    EXPECT_EQ(client->AskAll("RETR 1"),
              "+OK " + std::to_string(kDotted.size() + 9) + " octets\r\n" + longer + body);
    sink->newSubject = "1";
    const std::string shorter = "Subject: 1\r\nFrom: a@b\r\n\r\n";
    EXPECT_EQ(client->AskAll("RETR 2"),
              "+OK " + std::to_string(kDotted.size() - 2) + " octets\r\n" + shorter + body);
    EXPECT_TRUE(logger->Has("0 <<< +OK " + std::to_string(kDotted.size() + 9) + " octets\r\n"));
    client->Ask("QUIT");
    server.Join();
    EXPECT_EQ(sink->calls, (std::vector<std::string>{"FilterHeader", "ProcessMessage 1", "FilterHeader",
                                                     "ProcessMessage 1"}));
    EXPECT_EQ(sink->processedText, kDotted);
    EXPECT_EQ(account->processedCount, 2);
    EXPECT_NE(account->lastChecked, 0);
    EXPECT_TRUE(logger->Has("0 Header filtering ok"));
    EXPECT_TRUE(logger->Has("0 2 messages processed, 2 filtered"));
}

// A store that serves its text as stored has a header without an empty line filtered all the same: the
// client gets the text as stored, or the rewritten header with no empty line after it, each with the
// octets sent in its status line, while the rules see the header ended.
TEST_F(BrokerHandOffTest, AHeaderEndOnlyTheRulesSeeIsNotServed) {
    const std::string stored = "Subject: one\r\nFrom: a@b\r\n";
    store->texts = {stored, stored};
    store->servesAsStored = true;
    ComPtr<TestBrokerSink> sink = AdvisedSink();
    BrokerServer server;
    auto client = LoggedIn(server);
    EXPECT_EQ(client->AskAll("RETR 1"),
              "+OK " + std::to_string(stored.size()) + " octets\r\n" + stored + ".\r\n");
    sink->select = true;
    sink->newSubject = "[tagged] one";
    const std::string rewritten = "Subject: [tagged] one\r\nFrom: a@b\r\n";
    EXPECT_EQ(client->AskAll("RETR 2"),
              "+OK " + std::to_string(rewritten.size()) + " octets\r\n" + rewritten + ".\r\n");
    client->Ask("QUIT");
    server.Join();
    EXPECT_EQ(sink->processedText, stored + "\r\n");
}

// The message reads a lone CR as a line end too, so the header block the rules rewrite may end before
// the first CR LF CR LF: the new header replaces that block alone, and the text after it (the empty line
// that ended it, and the body) still reaches the client, with the octets sent in the status line.
TEST_F(BrokerHandOffTest, ARewrittenHeaderReplacesOnlyTheBlockTheRulesRead) {
    const struct {
        std::string stored;
        std::string served; // with the marked Subject
        std::string body;
    } kCases[] = {
        // Classic Mac line ends: no CR LF CR LF, so the store adds the header end.
        {"Subject: s\rFrom: a\r\rall\rbare\r\n", "Subject: [x] s\rFrom: a\r\rall\rbare\r\n\r\n\r\n",
         "all\rbare"},
        // A header ended by LF LF before an empty CR LF line in the body.
        {"Subject: s\n\nbody\r\n\r\nmore\r\n", "Subject: [x] s\n\nbody\r\n\r\nmore\r\n", "body\r\n\r\nmore"},
    };
    for (const auto& c : kCases) {
        store->texts.push_back(c.stored);
        store->sizes.push_back(static_cast<LONG>(c.served.size() - 4));
    }
    ComPtr<TestBrokerSink> sink = AdvisedSink();
    sink->select = true;
    sink->newSubject = "[x] s";
    BrokerServer server;
    auto client = LoggedIn(server);
    for (std::size_t i = 0; i < std::size(kCases); ++i)
        EXPECT_EQ(client->AskAll("RETR " + std::to_string(i + 1)),
                  "+OK " + std::to_string(kCases[i].served.size()) + " octets\r\n" + kCases[i].served +
                      ".\r\n");
    client->Ask("QUIT");
    server.Join();

    // Stream mode answers from the processed message: its body is there as well.
    ComPtr<IKVBRuleArray> rules = Rules({0x10000});
    BrokerServer streamed;
    client = LoggedIn(streamed, rules.Get());
    for (std::size_t i = 0; i < std::size(kCases); ++i) {
        const std::string answer = client->AskAll("RETR " + std::to_string(i + 1));
        EXPECT_NE(answer.find("Subject: [x] s"), std::string::npos) << answer;
        EXPECT_NE(answer.find(kCases[i].body), std::string::npos) << answer;
    }
    client->Ask("QUIT");
    streamed.Join();
}

// However the store's pieces cut the message, even inside the empty line that ends the header, the
// rules see the header alone and the client and the processing get the message whole.
TEST_F(BrokerHandOffTest, PiecesCutAnywhereStillFindTheHeaderEnd) {
    const std::string header = "Subject: one\r\nFrom: a@b";
    for (std::size_t pieceBytes = 1; pieceBytes <= kDotted.size(); ++pieceBytes) {
        store->texts.emplace_back(kDotted);
        store->pieceBytes.push_back(pieceBytes);
    }
    ComPtr<TestBrokerSink> sink = AdvisedSink();
    std::vector<std::string> filtered;
    std::vector<std::string> processed;
    // Every other message is selected, so both answers meet every cut.
    sink->whileFiltering = [&] {
        ComPtr<IKVBDataObject> seen;
        sink->message->get_FullMessageObject(seen.ReleaseAndGetAddressOf());
        filtered.push_back(TextOf(seen.Get()));
        sink->select = filtered.size() % 2 == 0;
    };
    sink->whileProcessing = [&] { processed.push_back(sink->processedText); };
    BrokerServer server;
    auto client = LoggedIn(server);
    for (std::size_t i = 1; i <= store->texts.size(); ++i)
        EXPECT_EQ(client->AskAll("RETR " + std::to_string(i)),
                  "+OK " + std::to_string(kDotted.size()) + " octets\r\n" + std::string(kDottedOnWire))
            << "pieces of " << i;
    client->Ask("QUIT");
    server.Join();
    ASSERT_EQ(filtered.size(), store->texts.size());
    for (std::size_t i = 0; i < filtered.size(); ++i) {
        EXPECT_EQ(filtered[i].rfind(header, 0), 0u) << "pieces of " << i + 1 << ": " << filtered[i];
        EXPECT_EQ(filtered[i].find("first"), std::string::npos)
            << "pieces of " << i + 1 << ": " << filtered[i];
    }
    EXPECT_EQ(processed, std::vector<std::string>(store->texts.size() / 2, std::string(kDotted)));
}

// The rules judge a message by the size the source lists for it, in whole kilobytes as the host
// counts them, while filtering its header and while processing it.
TEST_F(BrokerHandOffTest, RulesSeeTheListedSizeInKilobytes) {
    store->texts = {std::string(kDotted), std::string(kDotted), std::string(kDotted)};
    store->sizes = {1, 1024, 1025};
    ComPtr<TestBrokerSink> sink = AdvisedSink();
    sink->select = true;
    std::vector<LONG> seen;
    const auto look = [&] {
        LONG size = -1;
        sink->message->get_Size(&size);
        seen.push_back(size);
    };
    sink->whileFiltering = look;
    sink->whileProcessing = look;
    BrokerServer server;
    auto client = LoggedIn(server);
    for (int n = 1; n <= 3; ++n)
        client->AskAll("RETR " + std::to_string(n));
    client->Ask("QUIT");
    server.Join();
    EXPECT_EQ(seen, (std::vector<LONG>{1, 1, 1, 1, 2, 2}));
}

TEST_F(BrokerHandOffTest, CaughtMessageWithoutResult) {
    store->texts = {std::string(kDotted)};
    hostSystem->catchMessage = 1;
    ComPtr<TestBrokerSink> sink = AdvisedSink();
    BrokerServer server;
    auto client = LoggedIn(server);
    EXPECT_EQ(client->AskAll("RETR 1"),
              "+OK " + std::to_string(kDotted.size()) + " octets\r\n" + std::string(kDottedOnWire));
    client->Ask("QUIT");
    server.Join();
    EXPECT_EQ(sink->calls, (std::vector<std::string>{"FilterHeader", "ProcessMessage 2"}));
    EXPECT_TRUE(logger->Has("0 Header filtering failed"));
    EXPECT_TRUE(logger->Has("0 Message catched"));
    EXPECT_TRUE(logger->Has("0 1 messages processed, 0 filtered"));
}

// A sink that hands back no message leaves the filter's own in place for processing.
TEST_F(BrokerHandOffTest, SinkWithoutMessageKeepsTheCurrentOne) {
    store->texts = {std::string(kDotted)};
    ComPtr<TestBrokerSink> sink = AdvisedSink();
    sink->select = true;
    sink->handBackMessage = false;
    BrokerServer server;
    auto client = LoggedIn(server);
    client->AskAll("RETR 1");
    client->Ask("QUIT");
    server.Join();
    EXPECT_EQ(sink->processedText, kDotted);
}

// Header-only rules: the status line carries the list position, then the header and the end line.
TEST_F(BrokerHandOffTest, HeaderOnlyAnswers) {
    store->texts = {std::string(kDotted), ".odd: x\r\n\r\nbody\r\n"};
    ComPtr<IKVBRuleArray> rules = Rules({0x20000, 0x2});
    BrokerServer server;
    auto client = LoggedIn(server, rules.Get());
    EXPECT_EQ(client->AskAll("RETR 1"), "+OK 0\r\nSubject: one\r\nFrom: a@b\r\n\r\n.\r\n");
    EXPECT_EQ(client->AskAll("RETR 2"), "+OK 1\r\n..odd: x\r\n\r\n.\r\n");
    ComPtr<TestBrokerSink> sink = AdvisedSink();
    sink->select = true;
    sink->newSubject = "[tagged] one";
    std::string answer = client->AskAll("RETR 1");
    EXPECT_EQ(answer.rfind("+OK 0\r\n", 0), 0u) << answer;
    EXPECT_NE(answer.find("Subject: [tagged] one\r\n"), std::string::npos) << answer;
    EXPECT_EQ(answer.find("first"), std::string::npos) << answer;
    EXPECT_EQ(answer.substr(answer.size() - 5), "\r\n.\r\n");
    client->Ask("QUIT");
    server.Join();
    EXPECT_EQ(sink->calls, (std::vector<std::string>{"FilterHeader", "ProcessMessage 1"}));
}

// Stream mode: the client holds the status line and keep-alive header lines while the host works,
// then the processed message. The host finishes only once the client has seen two keep-alive lines.
TEST_F(BrokerHandOffTest, StreamModeKeepsTheClientWaiting) {
    store->texts = {std::string(kDotted)};
    store->SetKeepAliveInterval(std::chrono::milliseconds(20));
    ComPtr<IKVBRuleArray> rules = Rules({0x10000});
    ComPtr<TestBrokerSink> sink = AdvisedSink();
    sink->newSubject = "[streamed] one";
    std::promise<void> clientWaited;
    std::shared_future<void> waited = clientWaited.get_future().share();
    sink->whileProcessing = [waited] { waited.wait_for(std::chrono::seconds(30)); };
    BrokerServer server;
    auto client = LoggedIn(server, rules.Get());
    client->Send("RETR 1\r\n");
    EXPECT_EQ(client->Line(), "+OK " + std::to_string(kDotted.size()) + " octets\r\n");
    EXPECT_EQ(client->Line(), "X-VLM-Timeout: 1\r\n");
    EXPECT_EQ(client->Line(), "X-VLM-Timeout: 2\r\n");
    clientWaited.set_value();
    std::string rest = client->Answer();
    while (rest.rfind("X-VLM-Timeout: ", 0) == 0)
        rest.erase(0, rest.find("\r\n") + 2);
    EXPECT_NE(rest.find("Subject: [streamed] one\r\n"), std::string::npos) << rest;
    EXPECT_NE(rest.find("\r\n\r\nfirst\r\n..\r\n..hidden\r\nlast\r\n.\r\n"), std::string::npos) << rest;
    EXPECT_EQ(client->Ask("NOOP"), "+OK\r\n");
    client->Ask("QUIT");
    server.Join();
    EXPECT_EQ(sink->calls, (std::vector<std::string>{"FilterHeader", "ProcessMessage 0"}));
    EXPECT_GE(store->keepAlives, 2);
    EXPECT_TRUE(logger->Has("0 1 messages processed, 1 filtered"));
}

// A store that cannot read a message: "-ERR" while nothing of the answer went out, else the end line
// after what did; the session goes on either way.
TEST_F(BrokerHandOffTest, ReadFailuresStillEndTheAnswer) {
    std::string large = "Subject: big\r\n\r\n";
    for (int i = 0; i < 2000; ++i)
        large += "line " + std::to_string(i) + " of a message long enough to leave in pieces\r\n";
    store->texts = {std::string(kDotted), large};
    store->readFailsAt = 0;
    store->linesBeforeFailure = 3;
    BrokerServer server;
    auto client = LoggedIn(server);
    EXPECT_EQ(client->Ask("RETR 1"), "-ERR No such message\r\n");
    EXPECT_EQ(client->Ask("NOOP"), "+OK\r\n");
    store->readFailsAt = 1;
    store->linesBeforeFailure = 1900;
    std::string answer = client->AskAll("RETR 2");
    EXPECT_EQ(answer.rfind("+OK ", 0), 0u);
    EXPECT_NE(answer.find("line 1000 of"), std::string::npos);
    EXPECT_EQ(answer.find("line 1900 of"), std::string::npos);
    EXPECT_EQ(answer.substr(answer.size() - 5), "\r\n.\r\n");
    EXPECT_EQ(client->Ask("NOOP"), "+OK\r\n");
    client->Ask("QUIT");
    server.Join();
    EXPECT_EQ(server.executed, S_OK);
    EXPECT_TRUE(logger->Has("2 Message loading failed"));
    EXPECT_TRUE(logger->Has("2 Message answer cut short after a read failure"));
}

} // namespace broker_hand_off_test
