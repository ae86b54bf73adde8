// velmora broker's hand-over in-process: an in-memory store stands in for the Unix mailbox kind's
// broker filter (served by the host registrator under that filter's class id), the rules mark the
// Subject of the messages they select, and a mail client logs in, retrieves and quits.
#include "connectors/tests/BrokerTestStore.h"
#include "framework/registration/ModuleRegistrator.h"
#include "host/accounts/AccountsFile.h"
#include "host/broker/BrokerAccount.h"
#include "host/broker/BrokerHandOver.h"
#include "host/broker/BrokerRules.h"
#include "host/broker/BrokerServer.h"
#include "host/rules/RuleSetFile.h"
#include "host/script/HostRuntime.h"
#include "host/tests/BrokerClient.h"
#include "host/tests/VelmoraRun.h"
#include "host/tests/broker/CountingExecuterItem.h"
#include "platform/testing/TempHome.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using vlm::testing::BrokerTestClient;
using vlm::testing::Velmora;

// The fixture serves CreateStore under this class id, so a session that asks the host registrator
// for this filter gets the in-memory store instead of one that opens a mailbox.
const CLSID kUnixFilter = MakeGuid("F3A65451-0E73-4AF2-B48C-B3EBACCEE237");

// What the next store made holds, and the unlock count of the last one made.
std::vector<std::string> gTexts;
// Shared with the store, so a test can still read the count once the session has let go of the
// store. A further session replaces the pointer with that of its own store.
std::shared_ptr<std::atomic<int>> gUnlocks;

// Takes the messages from gTexts at the moment the store is made, so a test has to set gTexts
// before its client's session needs a store. QueryInterface gives the caller a reference of its
// own, and the local one is dropped on return.
HRESULT CreateStore(IUnknown*, REFIID riid, void** ppv) {
    ComPtr<CKVBTestBrokerStore> store;
    HRESULT hr = vlm::CreateObject(store);
    if (FAILED(hr))
        return hr;
    store->texts = gTexts;
    gUnlocks = store->unlocks;
    return store->QueryInterface(riid, ppv);
}

// Runs a real BrokerServer in this process against an account file written by the velmora command
// line. The home directory and its accounts.txt last for the whole suite, while the runtime, the
// rules and the server are made anew for each test. A test connects a client to server->Address(),
// speaks the protocol through Login and Answer, then stops the server and looks at the log, the
// unlock count or the accounts file. Derived fixtures change the rules file through RulesFile and
// may add to SetUp.
class BrokerSessionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        home_ = new vlm::testing::TempHome;
        ASSERT_EQ(Velmora(*home_, {"register"}).status, 0);
        const std::string password = "horse\n";
        // The password goes in on standard input, where the newline ends it: a client later logs
        // in with "horse" alone. The File value is not where the messages come from, since
        // CreateStore fills the store from gTexts.
        const vlm::testing::Outcome run = Velmora(*home_,
                                                  {"accounts", "add", "unix", "Local", "File=/tmp/none",
                                                   "LimitFlags=4", "Flags=0x20000", "--password-stdin"},
                                                  nullptr, &password);
        ASSERT_EQ(run.status, 0) << run.err;
    }
    static void TearDownTestSuite() {
        delete home_;
        home_ = nullptr;
    }

    void SetUp() override {
        gTexts = {"Subject: Order 42\r\nFrom: a@example.org\r\n\r\nTwo boxes.\r\n",
                  "Subject: Hello\r\n\r\nHi.\r\n"};
        ASSERT_EQ(runtime_.Start(), S_OK);
        // The store is compiled into this program, whose framework copy must find the host's chain.
        KVBSetModuleRegistrator(runtime_.SystemRegistrator());
        // Served before the server starts, so that no session can ask for the filter while another
        // class object, or none, answers for it.
        runtime_.HostRegistrator()->Serve(kUnixFilter, &CreateStore);
        // RulesFile is virtual and called from SetUp rather than from a constructor, so a derived
        // fixture's override is the one that picks the file.
        ASSERT_EQ(vlm::host::LoadRuleSetFile(RulesFile(), rules_), "");
        rules = std::make_unique<vlm::host::BrokerRules>(runtime_, rules_.Get());
        ASSERT_EQ(rules->Prepare(), S_OK);
        vlm::host::BrokerServer::Options options;
        options.accountsPath = home_->Path() + "/accounts.txt";
        // The hand-over gets a bare pointer to the rules and the log callback uses runtime_, so
        // both have to outlive the server. TearDown keeps to that order.
        server = std::make_unique<vlm::host::BrokerServer>(
            options, vlm::host::BrokerHandOver(runtime_, rules.get()),
            [this](LONG type, const std::string& line) { vlm::host::LogBrokerLine(runtime_, type, line); });
        ASSERT_EQ(server->Start(), "");
    }
    // The order is the reverse of SetUp: the server goes first because its hand-over points at
    // rules, then rules, which was built on the array in rules_, and only then are the loaded
    // rules unlinked. The registrator is released last, while runtime_, a member, still exists.
    void TearDown() override {
        server.reset();
        rules.reset();
        vlm::host::UnlinkRules(rules_.Get());
        KVBReleaseModuleRegistrator();
    }

    virtual std::string RulesFile() const { return VLM_SOURCE_DIR "/host/tests/data/broker-rules.txt"; }

    // Asks the logger for its file name and reads the file as it stands now. The tests call this
    // after server->Stop(), so that the lines a session writes as it ends are in it.
    std::string LogText() {
        vlm::Bstr path;
        runtime_.Logger()->get_Filename(path.ReleaseAndGetAddressOf());
        return vlm::testing::ReadFile(vlm::WideToAnsi(path.View()));
    }

    // Logs in as Local; the answer to PASS.
    std::string Login(BrokerTestClient& client, const std::string& password) {
        EXPECT_EQ(client.Line(), "+OK Velmora broker ready\r\n");
        client.Send("USER Local\r\n");
        EXPECT_EQ(client.Line(), "+OK\r\n");
        client.Send("PASS " + password + "\r\n");
        return client.Line();
    }

    // A multi-line answer up to and with its end line.
    static std::string Answer(BrokerTestClient& client) {
        std::string all;
        for (std::string line = client.Line(); !line.empty(); line = client.Line()) {
            all += line;
            if (line == ".\r\n")
                break;
        }
        return all;
    }

    static vlm::testing::TempHome* home_;
    vlm::HostRuntime runtime_;
    ComPtr<IKVBRuleArray> rules_;
    std::unique_ptr<vlm::host::BrokerRules> rules;
    std::unique_ptr<vlm::host::BrokerServer> server;
};

vlm::testing::TempHome* BrokerSessionTest::home_ = nullptr;

TEST_F(BrokerSessionTest, TheRulesMarkTheSubjectOfTheMessagesTheySelect) {
    BrokerTestClient client(server->Address());
    ASSERT_EQ(Login(client, "horse"), "+OK Test Broker locked and ready\r\n");
    client.Send("RETR 1\r\n");
    const std::string first = Answer(client);
    EXPECT_NE(first.find("Subject: [ORDER] Order 42\r\n"), std::string::npos) << first;
    // The blank line, the body and the end line have to follow one another directly, which shows
    // that marking the Subject left the body as it was.
    EXPECT_NE(first.find("\r\n\r\nTwo boxes.\r\n.\r\n"), std::string::npos) << first;
    client.Send("RETR 2\r\n");
    const std::string second = Answer(client);
    EXPECT_NE(second.find("Subject: Hello\r\n\r\nHi.\r\n.\r\n"), std::string::npos) << second;
    client.Send("QUIT\r\n");
    EXPECT_EQ(client.Line(), "+OK Test Broker signing off\r\n");
    EXPECT_TRUE(client.Ended());
    server->Stop();
    // The session has ended by QUIT and the server has been stopped as well, yet the store may be
    // unlocked just once.
    EXPECT_EQ(*gUnlocks, 1);

    ComPtr<IKVBUserArray> accounts;
    // Loaded afresh from disk, so the values checked below are those the broker wrote back. The
    // file is shared by the suite: a further test here that has messages of Local processed could
    // change the count.
    ASSERT_EQ(vlm::host::LoadAccountsFile(home_->Path() + "/accounts.txt", accounts), "");
    ComPtr<IKVBUser> local = vlm::host::FindBrokerAccount(accounts.Get(), "Local");
    LONG count = 0, lastChecked = 0;
    local->get_ProcessedCount(&count);
    local->get_LastChecked(&lastChecked);
    EXPECT_EQ(count, 1) << "the one message the rules selected";
    EXPECT_GT(lastChecked, 0);

    const std::string log = LogText();
    EXPECT_NE(log.find("Header filtering ok"), std::string::npos) << log;
    EXPECT_NE(log.find("Message processing ok"), std::string::npos) << log;
    EXPECT_NE(log.find("2 messages processed, 1 filtered"), std::string::npos) << log;
    EXPECT_EQ(log.find("horse"), std::string::npos) << "a password in the log";
}

// The password differs from the stored one only in the case of its first letter, so the comparison
// has to be exact. The refusal also has to end the connection, not leave it open for another PASS.
TEST_F(BrokerSessionTest, TheFilterRefusesAWrongPassword) {
    BrokerTestClient client(server->Address());
    EXPECT_EQ(Login(client, "Horse"), "-ERR invalid password\r\n");
    EXPECT_TRUE(client.Ended());
}

TEST_F(BrokerSessionTest, ALongLineEndsOnlyItsOwnSession) {
    BrokerTestClient flooding(server->Address());
    ASSERT_EQ(Login(flooding, "horse"), "+OK Test Broker locked and ready\r\n");
    // One line of 8199 bytes: 5 for "NOOP ", 8192 of filler and 2 for the line end.
    flooding.Send("NOOP " + std::string(8 * 1024, 'x') + "\r\n");
    // The server may answer with errors or with nothing before the session ends; what it may not
    // do is accept the line. A result of 0 from rfind with position 0 means that the line starts
    // with "-ERR".
    for (std::string line = flooding.Line(); !line.empty(); line = flooding.Line())
        EXPECT_EQ(line.rfind("-ERR", 0), 0u) << line.substr(0, 80);

    // A second login and an orderly QUIT show that the server still takes sessions and can still
    // open the store after the first one was cut off.
    BrokerTestClient next(server->Address());
    EXPECT_EQ(Login(next, "horse"), "+OK Test Broker locked and ready\r\n");
    next.Send("QUIT\r\n");
    EXPECT_EQ(next.Line(), "+OK Test Broker signing off\r\n");
}

TEST_F(BrokerSessionTest, StopEndsARunningSessionAndUnlocksItsStore) {
    BrokerTestClient client(server->Address());
    ASSERT_EQ(Login(client, "horse"), "+OK Test Broker locked and ready\r\n");
    // The answered NOOP proves that the session is past its login and serving commands when Stop
    // arrives.
    client.Send("NOOP\r\n");
    EXPECT_EQ(client.Line(), "+OK\r\n");
    server->Stop();
    EXPECT_TRUE(client.Ended());
    // Read straight after Stop, so Stop may not return before the session has unlocked its store,
    // even though the client sent no QUIT.
    EXPECT_EQ(*gUnlocks, 1);
    EXPECT_NE(LogText().find("Test broker execution failed."), std::string::npos);
}

// The first rule marks orders and has nothing to process; the second, which has every message read whole
// before it is answered, writes the Subject in upper case. The executer items' runs are counted.
class BrokerPlainSessionTest : public BrokerSessionTest {
protected:
    void SetUp() override {
        // The base has to run first: it starts runtime_ and fills gTexts with its own two
        // messages, which the next statement replaces. The server is already listening by then,
        // but no client has connected, so no session has yet made a store from the old texts.
        BrokerSessionTest::SetUp();
        gTexts = {"Subject: Order 42\r\nFrom: a@example.org\r\n\r\nTwo boxes.\r\n",
                  "Subject: Shout it\r\n\r\nHey.\r\n", "Subject: Hello\r\n\r\nHi.\r\n"};
        runtime_.HostRegistrator()->Serve(CLSID_KVBScriptExecuterItem,
                                          &vlm::testing::CreateCountingExecuterItem);
    }
    std::string RulesFile() const override {
        return VLM_SOURCE_DIR "/host/tests/data/broker-plain-rules.txt";
    }
};

TEST_F(BrokerPlainSessionTest, OnlyAProcessingWithWorkInItReachesTheWorkerAndTheAnswersAreAsBefore) {
    BrokerTestClient client(server->Address());
    ASSERT_EQ(Login(client, "horse"), "+OK Test Broker locked and ready\r\n");
    // The counter is global, so it is cleared after the login to count from the first retrieval
    // on.
    vlm::testing::gExecuterItemRuns = 0;
    struct Retrieval {
        const char* command;
        const char* answer;
        int runs; // of executer items, so far
    };
    // The runs add up across the rows: message 1 is marked without any, message 2 brings the total
    // to 1 with its upper-case Subject, and message 3 leaves it at 1 and comes back unchanged.
    const Retrieval retrievals[] = {
        {"RETR 1\r\n", "Subject: [ORDER] Order 42\r\nFrom: a@example.org\r\n\r\nTwo boxes.\r\n.\r\n", 0},
        {"RETR 2\r\n", "Subject: SHOUT IT\r\n\r\nHey.\r\n.\r\n", 1},
        {"RETR 3\r\n", "Subject: Hello\r\n\r\nHi.\r\n.\r\n", 1},
    };
    for (const Retrieval& retrieval : retrievals) {
        SCOPED_TRACE(retrieval.command);
        client.Send(retrieval.command);
        // Reading the status line separately lets the rest of the answer be compared as a whole,
        // so an extra or missing header or line end fails the test.
        const std::string status = client.Line();
        EXPECT_EQ(status.rfind("+OK", 0), 0u) << status;
        EXPECT_EQ(Answer(client), retrieval.answer);
        EXPECT_EQ(vlm::testing::gExecuterItemRuns, retrieval.runs);
    }
    client.Send("QUIT\r\n");
    EXPECT_EQ(client.Line(), "+OK Test Broker signing off\r\n");
    server->Stop();

    // Read whole, every message is handed to the processing, which is logged around, and none failed.
    const std::string log = LogText();
    std::size_t at = 0;
    // Each search goes on from the previous hit, so the start and the ok of a message have to
    // appear in turn, three times over. The search after the loop then finds no further start.
    for (int i = 0; i < 3; ++i) {
        at = log.find("Start message processing", at);
        ASSERT_NE(at, std::string::npos) << log;
        at = log.find("Message processing ok", at);
        ASSERT_NE(at, std::string::npos) << log;
    }
    EXPECT_EQ(log.find("Start message processing", at), std::string::npos) << log;
    EXPECT_EQ(log.find("processing of a message failed"), std::string::npos) << log;
    EXPECT_NE(log.find("3 messages processed, 3 filtered"), std::string::npos) << log;
}

// The rules only filter, so each session runs them on its own thread.
class BrokerFilterSessionTest : public BrokerSessionTest {
protected:
    std::string RulesFile() const override {
        return VLM_SOURCE_DIR "/host/tests/data/broker-filter-rules.txt";
    }
};

TEST_F(BrokerFilterSessionTest, SessionsAtOnceEachSeeTheMarkTheirOwnRulesPut) {
    BrokerTestClient first(server->Address());
    ASSERT_EQ(Login(first, "horse"), "+OK Test Broker locked and ready\r\n");
    BrokerTestClient second(server->Address());
    ASSERT_EQ(Login(second, "horse"), "+OK Test Broker locked and ready\r\n");
    // Both sessions are logged in before either retrieves, and their turns alternate. The second
    // one fetches message 1 twice, and the exact comparison shows that the mark is not put in
    // front of the Subject a second time.
    for (BrokerTestClient* client : {&second, &first, &second}) {
        client->Send("RETR 1\r\n");
        const std::string status = client->Line();
        EXPECT_EQ(status.rfind("+OK", 0), 0u) << status;
        EXPECT_EQ(Answer(*client),
                  "Subject: [ORDER] Order 42\r\nFrom: a@example.org\r\n\r\nTwo boxes.\r\n.\r\n");
    }
    first.Send("RETR 2\r\n");
    // Drops the status line, so that the answer starts with the Subject.
    first.Line();
    EXPECT_EQ(Answer(first), "Subject: Hello\r\n\r\nHi.\r\n.\r\n");
    for (BrokerTestClient* client : {&first, &second}) {
        client->Send("QUIT\r\n");
        EXPECT_EQ(client->Line(), "+OK Test Broker signing off\r\n");
    }
    server->Stop();
    const std::string log = LogText();
    // The counts are kept per session and by retrieval: the first fetched messages 1 and 2, of
    // which one was marked, and the second fetched message 1 twice, which gives two processed and
    // two filtered.
    EXPECT_NE(log.find("2 messages processed, 1 filtered"), std::string::npos) << log;
    EXPECT_NE(log.find("2 messages processed, 2 filtered"), std::string::npos) << log;
}

} // namespace
