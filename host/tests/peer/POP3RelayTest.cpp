// velmora broker relaying Python's poplib to a private Dovecot through a POP3 account: the login judged
// by Dovecot, listings and TOP relayed as Dovecot sends them, RETR through the rules, DELE and QUIT
// reaching Dovecot, and the password kept out of the log.
#include "DovecotServer.h"
#include "host/tests/BrokerClient.h"
#include "host/tests/peer/POP3BrokerPeer.h"

#include <gtest/gtest.h>

#include <memory>

namespace pop3_relay_test {

namespace {

// The rules the shared broker runs on. The RETR test counts on them to put [ORDER] before a
// subject such as "Order 42" and to leave "Hello" alone.
const std::string kRules = VLM_SOURCE_DIR "/host/tests/data/broker-rules.txt";
// Every Dovecot user here has this password. The wrong one in the login test is built around it,
// so one search of the log covers both attempts.
const std::string kPassword = "Velvet-Horse-47";

// Lines end in CR LF, and body must bring its own line ends. The Message-ID takes only the first
// five characters of the subject, so "Listed 0" and "Listed 699" share one; no test may tell
// messages apart by it.
std::string Message(const std::string& subject, const std::string& body) {
    return "From: Sender <sender@example.org>\r\nTo: user@example.org\r\nSubject: " + subject +
           "\r\nMessage-ID: <" + subject.substr(0, 5) + "@example.org>\r\n\r\n" + body;
}

// The lines of transcript that follow "> command", up to the next command.
std::string Answer(const std::string& transcript, const std::string& command) {
    // The line end in the search keeps "list" from matching "> list:3". A command given twice
    // yields its first answer.
    const std::size_t start = transcript.find("> " + command + "\n");
    // A missing command returns text that holds the whole transcript, so a failed comparison shows
    // what the session did.
    if (start == std::string::npos)
        return "(no " + command + " in)\n" + transcript;
    // Skips "> " and the line end as well as the command: for "list" that is 4 + 3 = 7 characters.
    const std::size_t from = start + command.size() + 3;
    const std::size_t end = transcript.find("\n> ", from);
    // The second argument is a length. The + 1 keeps the line end that closes the answer; the last
    // command's answer runs to the end of the transcript.
    return transcript.substr(from, end == std::string::npos ? std::string::npos : end + 1 - from);
}

// One broker, started once for the suite, relays four accounts to the shared Dovecot. Tests send
// the same commands through ThroughBroker and Direct and compare the transcripts. The tests that
// fill a mailbox each have a user of their own, so their message counts don't disturb each other,
// but the broker's log is common to all.
class POP3Relay : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        DovecotServer& dovecot = DovecotServer::Shared();
        broker_ = new POP3BrokerPeer(kRules);
        // Each user is known to Dovecot as "login" and to the broker as "Relay-login", so a
        // relayed login works only if the broker sends the account's user name and not the
        // client's.
        for (const char* user : {"login", "lister", "reader", "deleter"}) {
            dovecot.AddUser(user, kPassword);
            // No password goes into the account: the one the client sends is what Dovecot judges.
            broker_->AddAccount(std::string("Relay-") + user, user, dovecot.Pop3Port());
        }
        broker_->Start();
    }
    static void TearDownTestSuite() {
        delete broker_;
        broker_ = nullptr;
    }

    // The "Relay-" prefix must match the account names made in SetUpTestSuite.
    static std::string ThroughBroker(const std::string& user, const std::vector<std::string>& commands,
                                     const std::string& password = kPassword) {
        return POP3Session(broker_->Port(), "Relay-" + user, password, commands);
    }
    // The reference for ThroughBroker: the same user, password and commands, without the broker
    // between.
    static std::string Direct(const std::string& user, const std::vector<std::string>& commands,
                              const std::string& password = kPassword) {
        return POP3Session(DovecotServer::Shared().Pop3Port(), user, password, commands);
    }

    // Static because gtest builds a new fixture object for each test. Created in SetUpTestSuite
    // and deleted in TearDownTestSuite.
    static POP3BrokerPeer* broker_;
};

POP3BrokerPeer* POP3Relay::broker_ = nullptr;

TEST_F(POP3Relay, TheClientGetsDovecotsAnswerToItsPasswordAndTheLogNeverShowsIt) {
    const std::string refused = ThroughBroker("login", {"stat"}, "Wrong-" + kPassword);
    // Equal transcripts show that the refusal is Dovecot's own; the next check makes sure that it
    // was a refusal, since two equal failures of another kind would pass here too.
    EXPECT_EQ(refused, Direct("login", {"stat"}, "Wrong-" + kPassword));
    EXPECT_NE(refused.find("-ERR [AUTH]"), std::string::npos) << refused;

    // The exact "0 0" holds because no test puts mail in this user's mailbox.
    EXPECT_EQ(ThroughBroker("login", {"stat", "quit"}),
              "PASS +OK Logged in.\n> stat\n+OK 0 0\n> quit\n+OK Logging out.\n");

    const std::string log = broker_->Log();
    EXPECT_NE(log.find(">>> PASS *****\n"), std::string::npos) << log;
    EXPECT_EQ(log.find(kPassword), std::string::npos) << log;
    EXPECT_NE(log.find("Mailbox empty"), std::string::npos) << log;
}

TEST_F(POP3Relay, ListingsAndTopAreDovecotsOwnIncludingRefusals) {
    DovecotServer& dovecot = DovecotServer::Shared();
    // The server is shared, so the mailbox is emptied first: message numbers and the count of 700
    // must be exact.
    dovecot.ClearMailbox("lister");
    // Enough messages for a listing of several blocks.
    for (int i = 0; i < 700; ++i)
        dovecot.SeedMessage("lister",
                            Message("Listed " + std::to_string(i), "line one\r\n.dotted\r\n..two\r\n"));
    // Besides the valid requests, 999 lies past the last message and 0 before the first, so
    // refusals are compared as well; 700 is the last message.
    const std::vector<std::string> commands{"stat",    "list",      "list:3", "list:999", "uidl", "uidl:700",
                                            "top:2:2", "top:999:0", "uidl:0", "noop",     "rset", "quit"};
    const std::string relayed = ThroughBroker("lister", commands);
    EXPECT_EQ(relayed, Direct("lister", commands));
    // The last line of the listing must be there, which shows that it was not cut after a first
    // block.
    EXPECT_NE(Answer(relayed, "list").find("| 700 "), std::string::npos) << Answer(relayed, "list");
    // TOP asks for two body lines. The dot that POP3 doubles on the wire must be undone exactly
    // once, so the line reads ".dotted" again.
    EXPECT_NE(Answer(relayed, "top:2:2").find("| line one\n| .dotted\n"), std::string::npos) << relayed;
    EXPECT_EQ(Answer(relayed, "top:999:0").substr(0, 6), "! -ERR") << relayed;
}

TEST_F(POP3Relay, RetrievedMessagesPassTheRulesWithTheirDotLinesIntact) {
    DovecotServer& dovecot = DovecotServer::Shared();
    dovecot.ClearMailbox("reader");
    // A lone dot would end the answer early if it were not doubled on the wire, and the other two
    // lines would lose or gain a dot if that were done unevenly.
    dovecot.SeedMessage("reader", Message("Order 42", "Please send.\r\n.\r\n..\r\n.a dot\r\n"));
    dovecot.SeedMessage("reader", Message("Hello", ".leading dot\r\nend\r\n"));
    // A header only, without the empty line.
    dovecot.SeedMessage("reader", "Subject: Order 43\r\nFrom: a@example.org\r\n");

    const std::string relayed = ThroughBroker("reader", {"retr:1", "retr:2", "retr:3", "retr:4", "quit"});
    const std::string direct = Direct("reader", {"retr:1", "retr:2", "retr:3", "retr:4", "quit"});
    // No rule matches "Hello", so this message must arrive just as Dovecot sends it.
    EXPECT_EQ(Answer(relayed, "retr:2"), Answer(direct, "retr:2"));
    const std::string marked = Answer(relayed, "retr:1");
    EXPECT_NE(marked.find("| Subject: [ORDER] Order 42\n"), std::string::npos) << marked;
    EXPECT_NE(marked.find("| Please send.\n| .\n| ..\n| .a dot\n"), std::string::npos) << marked;
    // The mark must also work on a message that ends within its header.
    EXPECT_NE(Answer(relayed, "retr:3").find("| Subject: [ORDER] Order 43\n"), std::string::npos) << relayed;
    EXPECT_EQ(Answer(relayed, "retr:4").substr(0, 6), "! -ERR") << relayed;
    EXPECT_EQ(Answer(relayed, "quit"), "+OK Logging out.\n");
    EXPECT_EQ(dovecot.Messages("reader").size(), 3u);
    // Messages 1 to 3 were retrieved and the two orders marked; the refused RETR 4 does not count.
    EXPECT_NE(broker_->Log().find("3 messages processed, 2 filtered"), std::string::npos) << broker_->Log();
}

TEST_F(POP3Relay, DeleteAndQuitRemoveTheMessageFromDovecot) {
    DovecotServer& dovecot = DovecotServer::Shared();
    dovecot.ClearMailbox("deleter");
    dovecot.SeedMessage("deleter", Message("First", "one\r\n"));
    dovecot.SeedMessage("deleter", Message("Second", "two\r\n"));

    // Without QUIT the deletion is not committed.
    ThroughBroker("deleter", {"dele:1"});
    // The space after the 2 keeps a count such as 20 from matching; the size that follows is left
    // open.
    EXPECT_EQ(Answer(Direct("deleter", {"stat"}), "stat").substr(0, 6), "+OK 2 ");

    EXPECT_EQ(Answer(ThroughBroker("deleter", {"dele:1", "quit"}), "dele:1").substr(0, 3), "+OK");
    // A new session numbers the remaining mail afresh, so "Second" is now message 1.
    const std::string after = Direct("deleter", {"list", "top:1:0"});
    EXPECT_EQ(Answer(after, "list").substr(0, 5), "+OK 1") << after;
    EXPECT_NE(after.find("| Subject: Second\n"), std::string::npos) << after;
    ASSERT_EQ(dovecot.Messages("deleter").size(), 1u);
}

TEST_F(POP3Relay, APasswordLineWithALineBreakInsideIsRefused) {
    // A raw client, because the test needs control over the exact bytes of the PASS line.
    vlm::testing::BrokerTestClient client("127.0.0.1:" + std::to_string(broker_->Port()));
    ASSERT_TRUE(client.Connected());
    // Reads the greeting, so that the next line read is the answer to USER.
    client.Line();
    client.Send("USER Relay-login\r\n");
    EXPECT_EQ(client.Line(), "+OK\r\n");
    // The line holds a bare CR with a command after it. Relayed as it stands, the rest could be
    // taken for a command of its own, so the broker must answer by itself and end the connection.
    client.Send("PASS " + kPassword + "\rDELE 1\r\n");
    EXPECT_EQ(client.Line(), "-ERR line break in the password\r\n");
    EXPECT_TRUE(client.Ended());
}

} // namespace

} // namespace pop3_relay_test
