// The POP3 client's RETR sent ahead (IKVBMessagePrefetch) against scripted servers: only a server whose
// CAPA lists PIPELINING gets it, its answer is kept across a DELE for the LoadMessage that takes it and
// read and dropped before any other command, and the log reads as if each RETR went out when its
// answer was taken; a DELE's answer read by the next call, which a refusal fails.
#include "POP3ClientTestSupport.h"
#include "ScriptedPeer.h"

#include <algorithm>
#include <functional>

namespace pop3client_prefetch_test {
namespace {

using pop3client_test::POP3ClientFixture;
using Server = ScriptedPeer;
using Steps = std::vector<std::string>;

// What the client sends up to and including the listing. Each test appends its later commands and
// compares the whole byte stream, so an extra or reordered command fails it.
const std::string kListed = "USER joe\r\nPASS pw\r\nSTAT\r\nUIDL\r\nLIST\r\n";
const std::string kFirst = "Subject: one\r\n\r\nfirst";
const std::string kSecond = "Subject: two\r\n\r\nsecond";
const std::string kPipelining = "+OK\r\nUIDL\r\nPIPELINING\r\n.\r\n";

// A login and a maildrop of two messages listed, the first one retrieved, then more.
Steps FirstRetrieved(const Steps& more) {
    // The greeting goes out unasked; after it each Line() takes one command, in the order USER,
    // PASS, STAT, UIDL, LIST, RETR, before the answer to it is sent.
    Steps steps{Server::Reply("+OK ready"),
                Server::Line(),
                Server::Reply("+OK"),
                Server::Line(),
                Server::Reply("+OK logged in"),
                Server::Line(),
                Server::Reply("+OK 2 320"),
                Server::Line(),
                Server::Send("+OK\r\n1 aaa\r\n2 bbb\r\n.\r\n"),
                Server::Line(),
                Server::Send("+OK\r\n1 120\r\n2 200\r\n.\r\n"),
                Server::Line(),
                Server::Send("+OK\r\n" + kFirst + "\r\n.\r\n")};
    steps.insert(steps.end(), more.begin(), more.end());
    return steps;
}

class POP3ClientPrefetchTest : public POP3ClientFixture {
protected:
    // Logs in, lists and loads the first message; false when any of it failed.
    bool FirstLoaded(int port) {
        // Needs a server whose steps begin with FirstRetrieved. The text is compared too, so that
        // the later steps start from a connection whose first RETR answer was read to its end.
        Open(port);
        ComPtr<IKVBMessage> message = NewMessage();
        if (Connect("joe", "pw") != S_OK || client->LoadMessagesInfo() != S_OK ||
            client->LoadMessage(0, message.Get()) != S_OK)
            return false;
        return TextOfMessage(message.Get()) == kFirst;
    }

    // Asks the client for the interface on each call, as a caller holding only IKVBPOP3Client
    // would. S_OK means the request is out, S_FALSE that nothing was sent ahead.
    HRESULT Prefetch(LONG index) {
        ComPtr<IKVBMessagePrefetch> prefetch;
        EXPECT_EQ(QueryInterfaceTo(client.Get(), prefetch), S_OK);
        return prefetch ? prefetch->PrefetchMessage(index) : E_NOINTERFACE;
    }

    // The log from the line after the first message's on.
    std::vector<std::string> LogAfterFirst() const {
        std::vector<std::string> lines = LogLines();
        const auto first = std::find(lines.begin(), lines.end(), "0 Message received ok");
        // Without the receipt line the result is empty rather than the whole log, so a comparison
        // with expected lines fails plainly.
        return std::vector<std::string>(first == lines.end() ? first : first + 1, lines.end());
    }
};

TEST_F(POP3ClientPrefetchTest, ARetrSentAheadIsKeptAcrossADeleAndLoggedWhenTaken) {
    // The server answers RETR 2 before it reads DELE 1, so the second message stands in the stream
    // ahead of "+OK deleted". The client has to take the message off first and hold it until
    // LoadMessage(1) asks for it.
    Server server(FirstRetrieved({Server::Line(), Server::Send(kPipelining), Server::Line(),
                                  Server::Send("+OK\r\n" + kSecond + "\r\n.\r\n"), Server::Line(),
                                  Server::Reply("+OK deleted"), Server::Eof()}));
    ASSERT_TRUE(FirstLoaded(server.Port()));
    EXPECT_EQ(Prefetch(1), S_OK);
    EXPECT_EQ(Prefetch(1), S_OK) << "the same request is not sent twice";
    EXPECT_EQ(Prefetch(0), S_FALSE) << "one request ahead at most";
    EXPECT_EQ(client->DeleteMessage(0), S_OK);
    ComPtr<IKVBMessage> message = NewMessage();
    EXPECT_EQ(client->LoadMessage(1, message.Get()), S_OK);
    EXPECT_EQ(TextOfMessage(message.Get()), kSecond);
    connector->Close();
    // The wire has RETR 2 before DELE 1, while the log compared next has them the other way round:
    // the RETR is logged only when LoadMessage takes its answer.
    EXPECT_EQ(server.Received(), kListed + "RETR 1\r\nCAPA\r\nRETR 2\r\nDELE 1\r\n<eof>");
    EXPECT_EQ(LogAfterFirst(), (std::vector<std::string>{"0 >>> CAPA", "0 <<< +OK\r\nUIDL\r\nPIPELINING",
                                                         "0 <<< .", "0 >>> DELE 1\r\n", "0 <<< +OK deleted",
                                                         "0 >>> RETR 2\r\n", "0 Message received ok"}));
}

// The server reads the RETR sent ahead before it answers the DELE sent first: the client never waits
// for that answer before it sends the RETR, and reads the two answers in turn.
TEST_F(POP3ClientPrefetchTest, ARetrSentAheadFollowsADeleWhoseAnswerIsReadFirst) {
    // After the second message come two Line() steps in a row, for DELE 2 and RETR 1, and only
    // then the two answers. A client that reads after each command would get nothing here, since
    // the server is still waiting for the RETR.
    Server server(FirstRetrieved({Server::Line(), Server::Send(kPipelining), Server::Line(),
                                  Server::Send("+OK\r\n" + kSecond + "\r\n.\r\n"), Server::Line(),
                                  Server::Line(), Server::Reply("+OK deleted"),
                                  Server::Send("+OK\r\n" + kFirst + "\r\n.\r\n"), Server::Eof()}));
    // A client that waited for the DELE's answer would wait out this.
    connector->put_Timeout(1000);
    ASSERT_TRUE(FirstLoaded(server.Port()));
    ASSERT_EQ(Prefetch(1), S_OK);
    ComPtr<IKVBMessage> message = NewMessage();
    ASSERT_EQ(client->LoadMessage(1, message.Get()), S_OK);
    // S_OK here says only that the command was sent; the server has not answered it yet. The
    // answer is read by the LoadMessage(0) below, ahead of the message.
    EXPECT_EQ(client->DeleteMessage(1), S_OK);
    EXPECT_EQ(Prefetch(0), S_OK);
    message = NewMessage();
    EXPECT_EQ(client->LoadMessage(0, message.Get()), S_OK);
    EXPECT_EQ(TextOfMessage(message.Get()), kFirst);
    connector->Close();
    EXPECT_EQ(server.Received(), kListed + "RETR 1\r\nCAPA\r\nRETR 2\r\nDELE 2\r\nRETR 1\r\n<eof>");
    const std::vector<std::string> log = LogAfterFirst();
    ASSERT_GE(log.size(), 4u);
    // Only the tail is compared, as the lines before it belong to CAPA and the second message.
    // Each command is logged next to its own answer although both commands were sent before either
    // answer came.
    EXPECT_EQ(std::vector<std::string>(log.end() - 4, log.end()),
              (std::vector<std::string>{"0 >>> DELE 2\r\n", "0 <<< +OK deleted", "0 >>> RETR 1\r\n",
                                        "0 Message received ok"}));
}

TEST_F(POP3ClientPrefetchTest, AServerWithoutPipeliningIsAskedOnceAndGetsNothingAhead) {
    // Two ways of not offering it: CAPA itself refused, and a list whose PIPELINING-X is a
    // different word. The refused CAPA must leave the connection usable, as the RETR after it is
    // expected to work.
    const std::pair<const char*, std::string> cases[] = {
        {"no CAPA", "-ERR unknown command\r\n"},
        {"CAPA without PIPELINING", "+OK\r\nUIDL\r\nPIPELINING-X\r\n.\r\n"},
    };
    for (const auto& [name, capabilities] : cases) {
        Fresh();
        Server server(FirstRetrieved({Server::Line(), Server::Send(capabilities), Server::Line(),
                                      Server::Send("+OK\r\n" + kSecond + "\r\n.\r\n"), Server::Eof()}));
        ASSERT_TRUE(FirstLoaded(server.Port())) << name;
        EXPECT_EQ(Prefetch(1), S_FALSE) << name;
        // The second call must rely on what the first one learned: the bytes received below hold a
        // single CAPA, and RETR 2 only once LoadMessage sends it.
        EXPECT_EQ(Prefetch(1), S_FALSE) << name;
        ComPtr<IKVBMessage> message = NewMessage();
        EXPECT_EQ(client->LoadMessage(1, message.Get()), S_OK) << name;
        EXPECT_EQ(TextOfMessage(message.Get()), kSecond) << name;
        connector->Close();
        EXPECT_EQ(server.Received(), kListed + "RETR 1\r\nCAPA\r\nRETR 2\r\n<eof>") << name;
    }
}

TEST_F(POP3ClientPrefetchTest, AnAnswerNoLoadTakesIsReadAndLoggedBeforeTheNextCommand) {
    struct Case {
        const char* name;
        Steps after; // the server's side after the RETR sent ahead
        std::function<HRESULT(IKVBPOP3Client*)> call;
        std::string command;
    };
    // Neither call wants message 2, whose answer is already on its way. If it were left in the
    // stream, the client would take its "+OK" for the answer to TOP or QUIT.
    const Case cases[] = {
        {"TOP of another message",
         {Server::Line(), Server::Send("+OK\r\nSubject: one\r\n\r\n.\r\n")},
         [](IKVBPOP3Client* client) {
             ComPtr<IKVBMessage> message = NewMessage();
             return client->LoadHeader(0, message.Get());
         },
         "TOP 1 0\r\n"},
        {"QUIT",
         {Server::Line(), Server::Reply("+OK bye")},
         [](IKVBPOP3Client* client) { return client->Disconnect(); },
         "QUIT"},
    };
    for (const Case& c : cases) {
        Fresh();
        Steps steps{Server::Line(), Server::Send(kPipelining), Server::Line(),
                    Server::Send("+OK\r\n" + kSecond + "\r\n.\r\n")};
        steps.insert(steps.end(), c.after.begin(), c.after.end());
        steps.push_back(Server::Eof());
        Server server(FirstRetrieved(steps));
        ASSERT_TRUE(FirstLoaded(server.Port())) << c.name;
        ASSERT_EQ(Prefetch(1), S_OK) << c.name;
        EXPECT_EQ(c.call(client.Get()), S_OK) << c.name;
        connector->Close();
        const std::vector<std::string> log = LogAfterFirst();
        // Three lines for CAPA (command, list, end line), two for the RETR read and dropped, one
        // for the new command and at least one for its answer make 7. The slice below takes
        // indexes 3 to 5.
        ASSERT_GE(log.size(), 7u) << c.name;
        EXPECT_EQ(
            std::vector<std::string>(log.begin() + 3, log.begin() + 6),
            (std::vector<std::string>{"0 >>> RETR 2\r\n", "0 Message received ok", "0 >>> " + c.command}))
            << c.name;
        // The log shows TOP with its line break but QUIT without, so the break is added for QUIT
        // to get the bytes sent.
        EXPECT_EQ(server.Received(), kListed + "RETR 1\r\nCAPA\r\nRETR 2\r\n" +
                                         (c.command == "QUIT" ? "QUIT\r\n" : c.command) + "<eof>")
            << c.name;
    }
}

TEST_F(POP3ClientPrefetchTest, ARefusedDeleAnsweredLaterFailsTheNextCallAndTheSessionEndsWithoutQuit) {
    // Whichever call comes next has to read the late answer, so both a retrieval and the sign-off
    // are tried. LoadMessage fails even though message 1 itself was delivered in full.
    const std::pair<const char*, std::function<HRESULT(IKVBPOP3Client*)>> cases[] = {
        {"LoadMessage",
         [](IKVBPOP3Client* client) {
             ComPtr<IKVBMessage> message = NewMessage();
             return client->LoadMessage(1, message.Get());
         }},
        {"Disconnect", [](IKVBPOP3Client* client) { return client->Disconnect(); }},
    };
    for (const auto& [name, call] : cases) {
        Fresh();
        Server server(FirstRetrieved({Server::Line(), Server::Send(kPipelining), Server::Line(),
                                      Server::Send("+OK\r\n" + kSecond + "\r\n.\r\n"), Server::Line(),
                                      Server::Reply("-ERR cannot delete"), Server::Eof()}));
        ASSERT_TRUE(FirstLoaded(server.Port())) << name;
        ASSERT_EQ(Prefetch(1), S_OK) << name;
        EXPECT_EQ(client->DeleteMessage(0), S_OK) << name << ": answered once sent";
        // The first message was not deleted although DeleteMessage returned S_OK, so this is where
        // the caller learns of it.
        EXPECT_EQ(call(client.Get()), E_FAIL) << name;
        client->Disconnect(); // sends no QUIT either way
        // Nothing in the test closes the connector before this, and the server's last step waits
        // for the client to close. The refusal itself therefore has to end the connection.
        EXPECT_EQ(server.Received(), kListed + "RETR 1\r\nCAPA\r\nRETR 2\r\nDELE 1\r\n<eof>") << name;
        EXPECT_TRUE(logger->Has("0 <<< -ERR cannot delete")) << name;
    }
}

} // namespace
} // namespace pop3client_prefetch_test
