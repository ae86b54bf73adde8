/*
 * Runs POP3 sessions of the broker base against the in-memory store and checks the answers on the
 * wire, the log, and the store's lock and deletions. A BrokerServer plays the host on its own
 * thread while the test plays the client, through a RawClient or Python's poplib; the last test
 * instead calls Attach directly with a connector whose sends fail. Switches on the store and the
 * account are set before the session starts. Join comes before attached, executed or the committed
 * deletions are read, because the session thread writes them without a lock.
 */
#include "connectors/tests/BrokerTestSupport.h"
#include "framework/text/BstrText.h"

namespace broker_session_test {

using namespace broker_test;

class BrokerSessionTest : public BrokerTest {};

TEST_F(BrokerSessionTest, LoginAnswersAndLocking) {
    struct Case {
        const char* name;
        std::string password;
        std::string passLine;
        bool lockFails, listFails, listRaises;
        std::string answer;
        bool lockedAfterAttach;
    } cases[] = {
        {"exact", "s3cret", "PASS s3cret", false, false, false, "+OK Test Broker locked and ready\r\n", true},
        {"blanks around", "s3cret", "PASS   s3cret  ", false, false, false,
         "+OK Test Broker locked and ready\r\n", true},
        {"case differs", "s3cret", "PASS s3Cret", false, false, false, "-ERR invalid password\r\n", false},
        {"empty password, blank PASS", "", "PASS   ", false, false, false, "-ERR invalid password\r\n",
         false},
        {"empty password, short line", "", "PASS", false, false, false, "-ERR invalid password\r\n", false},
        {"lock fails", "s3cret", "PASS s3cret", true, false, false, "-ERR unable to lock maildrop\r\n",
         false},
        {"listing fails", "s3cret", "PASS s3cret", false, true, false, "-ERR unable to lock maildrop\r\n",
         false},
        {"listing raises", "s3cret", "PASS s3cret", false, false, true, "-ERR unable to lock maildrop\r\n",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new store per case starts with unlocked state and default switches. The account and
        // the logger carry over, which is why the refusal for the empty password can still be
        // looked up after the loop.
        ASSERT_EQ(vlm::CreateObject(store), S_OK);
        store->lockFails = c.lockFails;
        store->listFails = c.listFails;
        store->listRaises = c.listRaises;
        account->password = c.password;
        BrokerServer server;
        server.Start(store.Get(), account.Get(), nullptr);
        RawClient client(server.port);
        // Takes the greeting off the stream, so that each later Ask reads the answer to its own
        // command.
        client.Line();
        client.Ask("USER mailbox");
        EXPECT_EQ(client.Ask(c.passLine), c.answer);
        if (c.lockedAfterAttach) {
            EXPECT_TRUE(store->locked);
            // After a successful Attach the thread is inside Execute, and QUIT lets it finish so
            // that Join can return. The refused cases need none: Serve skips Execute and closes
            // the connection.
            client.Ask("QUIT");
        }
        server.Join();
        EXPECT_EQ(SUCCEEDED(server.attached), c.lockedAfterAttach);
        EXPECT_FALSE(store->locked);
        EXPECT_TRUE(logger->Has("0 >>> PASS *****"));
        EXPECT_TRUE(logger->Mentions("<<< " + c.answer));
        // An empty text is found in any string, so Mentions("") would be true for any logged line
        // and the check would fail for the empty password.
        if (!c.password.empty()) {
            EXPECT_FALSE(logger->Mentions(c.password));
        }
    }
    EXPECT_TRUE(logger->Has("2 Login refused: the account has no password"));
}

// Python's poplib as an independent client: the whole dialogue, byte-stuffed lines undone by the
// client, deletion committed at QUIT.
TEST_F(BrokerSessionTest, PoplibDialogue) {
    // The first text is 14 + 2 + 7 + 3 + 12 + 6 = 44 bytes and the second 14 + 2 + 8 = 24, which
    // gives the sizes 44 and 24 and the total 68 expected below. Sizes count the unstuffed text.
    store->texts = {"Subject: one\r\n\r\nfirst\r\n.\r\n..two dots\r\nlast\r\n",
                    "Subject: two\r\n\r\nsecond\r\n"};
    BrokerServer server;
    server.Start(store.Get(), account.Get(), nullptr);
    std::string output = RunPython(R"(
import poplib, sys
p = poplib.POP3('127.0.0.1', int(sys.argv[1]))
p.user('mailbox')
print(p.pass_('s3cret'))
print(p.stat())
print(p.list()[1])
print(p.uidl()[1])
print(p.retr(1)[1])
print(p.dele(2))
print(p.stat())
print(p.quit())
)",
                                   server.port);
    server.Join();
    // The "." and "..two dots" lines come back as they are stored: each travels with one more dot,
    // and poplib takes that one off. After dele(2) the count and total fall to 1 and 44, although
    // the deletion reaches the store only at QUIT.
    EXPECT_EQ(output, "b'+OK Test Broker locked and ready'\n"
                      "(2, 68)\n"
                      "[b'1 44', b'2 24']\n"
                      "[b'1 VLM109:1', b'2 VLM109:2']\n"
                      "[b'Subject: one', b'', b'first', b'.', b'..two dots', b'last']\n"
                      "b'+OK message 2 deleted'\n"
                      "(1, 44)\n"
                      "b'+OK Test Broker signing off'\n");
    EXPECT_EQ(server.executed, S_OK);
    // The store records zero-based indexes, so POP3 message 2 appears as 1.
    EXPECT_EQ(store->committed, std::set<LONG>{1});
    EXPECT_FALSE(store->locked);
    EXPECT_TRUE(logger->Has("0 1 messages processed, 0 filtered"));
}

TEST_F(BrokerSessionTest, CommandWordsAndLogging) {
    BrokerServer server;
    auto client = LoggedIn(server);
    struct Exchange {
        std::string command;
        std::string answer;
    } exchanges[] = {
        {"noop", "+OK\r\n"},
        {"NOOPextra", "+OK\r\n"},
        {"HELO there", "-ERR\r\n"},
        {"USER someone", "-ERR\r\n"},
        {"PASS again", "-ERR\r\n"},
        {"  pass hidden", "-ERR\r\n"},
        {"AUTH PLAIN AHVzZXIAc2VjcmV0", "-ERR\r\n"},
        {" auth plainly", "-ERR\r\n"},
        // A long line the connector still reads is answered like any unknown command.
        {std::string(4000, 'x'), "-ERR\r\n"},
    };
    // The table expects "noop" and "NOOPextra" to be taken as NOOP, so neither letter case nor
    // trailing text matters there. A failure prints just 20 characters, which keeps the
    // 4000-character command out of the output.
    for (const Exchange& e : exchanges)
        EXPECT_EQ(client->Ask(e.command), e.answer) << e.command.substr(0, 20);
    client->Ask("QUIT");
    server.Join();
    std::vector<std::string> lines = logger->Lines();
    auto helo = std::find(lines.begin(), lines.end(), "0 >>> HELO there");
    ASSERT_NE(helo, lines.end());
    // Makes sure that two more lines follow the HELO line before helo[1] and helo[2] are read.
    ASSERT_GE(std::distance(helo, lines.end()), std::ptrdiff_t(3));
    EXPECT_EQ(helo[1], "0 <<< HELO there");
    EXPECT_EQ(helo[2], "0 <<< -ERR\r\n");
    // What follows PASS or AUTH must stay out of the log even when the command is refused in this
    // state, starts with blanks or is in lower case.
    EXPECT_FALSE(logger->Mentions("again"));
    EXPECT_FALSE(logger->Mentions("hidden"));
    EXPECT_FALSE(logger->Mentions("AHVzZXIAc2VjcmV0"));
    EXPECT_FALSE(logger->Mentions("plainly"));
    EXPECT_TRUE(logger->Has("0 >>> AUTH *****"));
}

// A client that goes away, falls silent or sends a line of 8 KB (more than the connector reads as
// one line) ends the session with the failure logged, and the store is unlocked once the filter is
// let go.
TEST_F(BrokerSessionTest, VanishingSilentAndFloodingClients) {
    enum class Client { Vanishing, Silent, Flooding };
    for (Client kind : {Client::Vanishing, Client::Silent, Client::Flooding}) {
        SCOPED_TRACE(static_cast<int>(kind));
        // The previous round let its store go, so each kind of client needs a new one.
        ASSERT_EQ(vlm::CreateObject(store), S_OK);
        {
            BrokerServer server;
            // The silent client is the one that needs a timeout to end its session; the other two
            // end theirs by what they do.
            auto client = LoggedIn(server, nullptr, kind == Client::Silent ? 200 : 0);
            if (kind == Client::Vanishing)
                client->Close();
            if (kind == Client::Flooding)
                client->Send(std::string(8192, 'x') + "\r\n");
            server.Join();
            EXPECT_EQ(server.executed, E_FAIL);
        }
        // The logger is shared by the three rounds, so a line found here may come from an earlier
        // one; executed, checked above, belongs to this round.
        EXPECT_TRUE(logger->Has("2 Test broker execution failed."));
        EXPECT_TRUE(store->locked);
        // Holds the counter on its own, since the store that shares it is about to be released.
        std::shared_ptr<std::atomic<int>> unlocks = store->unlocks;
        store.Reset();
        // The store counts an unlock only when it was locked, so 1 means that the lock was really
        // given back, and once.
        EXPECT_EQ(*unlocks, 1);
    }
    EXPECT_TRUE(logger->Mentions("Connection timeout"));
}

TEST_F(BrokerSessionTest, FailedCommitEndsWithoutSignOff) {
    store->commitFails = true;
    BrokerServer server;
    auto client = LoggedIn(server);
    // Nothing is marked deleted, yet the commit still runs and fails. The broker closes without a
    // reply, which Ask returns as an empty text.
    EXPECT_EQ(client->Ask("QUIT"), "");
    server.Join();
    EXPECT_EQ(server.executed, E_FAIL);
    EXPECT_FALSE(logger->Mentions("signing off"));
}

namespace {
// A client connection whose every send fails the way the socket connector raises it.
class BrokenConnector final : public vlm::ComClass<BrokenConnector, vlm::DispatchImpl<IKVBConnector>> {
public:
    HRESULT Open(BSTR, BSTR, LONG, LONG) override { return S_OK; }
    HRESULT Close() override { return S_OK; }
    HRESULT get_Timeout(LONG*) override { return E_NOTIMPL; }
    HRESULT put_Timeout(LONG) override { return E_NOTIMPL; }
    HRESULT get_ErrorNo(LONG*) override { return E_NOTIMPL; }
    HRESULT get_ErrorStr(BSTR*) override { return E_NOTIMPL; }
    HRESULT Read(unsigned char**, LONG*) override { return E_NOTIMPL; }
    HRESULT Write(unsigned char*, LONG) override { return E_NOTIMPL; }
    HRESULT ReadString(BSTR*, LONG, BSTR) override { return E_NOTIMPL; }
    // Throws instead of returning an error code, so a caller that looked only at the HRESULT would
    // let the exception through.
    HRESULT WriteString(BSTR) override {
        throw vlm::ComError(
            E_FAIL, std::string_view("SocketConnector::WriteString - Can't send data. Error code 32"));
    }
    HRESULT WriteData(VARIANT) override { return E_NOTIMPL; }
    HRESULT get_Terminator(BSTR*) override { return E_NOTIMPL; }
    HRESULT put_Terminator(BSTR) override { return E_NOTIMPL; }
    HRESULT ReservedA(LONG, LONG, BSTR) override { return E_NOTIMPL; }
    HRESULT ReservedB(LONG, LONG, LONG, LONG, LONG, LONG) override { return E_NOTIMPL; }
};
} // namespace

// A send that fails while the PASS line is answered stays inside Attach: E_FAIL, the failure
// logged, the store unlocked.
TEST_F(BrokerSessionTest, AttachKeepsTransportErrorsIn) {
    ComPtr<BrokenConnector> connector;
    ASSERT_EQ(vlm::CreateObject(connector), S_OK);
    // The right password gets as far as locking and listing before the reply fails, so the lock
    // has to be undone; the wrong one fails while the refusal is being sent.
    for (const char* passLine : {"PASS s3cret", "PASS wrong"}) {
        SCOPED_TRACE(passLine);
        EXPECT_EQ(store->Attach(connector.Get(), account.Get(), nullptr, KVBBstrText(passLine).Get(), 7),
                  E_FAIL);
        EXPECT_FALSE(store->locked);
    }
    // An answer that could not be sent is logged with type 2, where a delivered one has type 0.
    EXPECT_TRUE(logger->Has("2 <<< +OK Test Broker locked and ready\r\n"));
    EXPECT_TRUE(logger->Has("2 <<< -ERR invalid password\r\n"));
    EXPECT_TRUE(logger->Has("2 SocketConnector::WriteString - Can't send data. Error code 32"));
}

} // namespace broker_session_test
