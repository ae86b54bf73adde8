// `velmora broker` serving a message that a rule matches: the client gets the message's own octets, as
// many as LIST promised, unless a rule changes a field, and then only that field's line. A signed message
// file, and a message of classic Mac line ends (lone CRs) through every kind of account that can hold it.
#include "host/tests/BrokerClient.h"
#include "host/tests/VelmoraRun.h"
#include "host/tests/peer/BrokerPeer.h"

#include "DovecotServer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

using vlm::testing::BrokerPeer;
using vlm::testing::BrokerTestClient;

// Trace fields around a signature, names spelt as their writers spell them, empty fields with and
// without a blank, folded lines and the envelope line a mailbox file leaves in front.
const std::string kSigned = "From alice@example.com Mon Jan  1 10:00:00 2024\r\n"
                            "Received: from relay.example.net\r\n"
                            "\tby mx.example.org; Mon, 1 Jan 2024 10:00:01 +0000\r\n"
                            "DKIM-Signature: v=1; a=rsa-sha256; d=example.com; h=from:subject:x-empty;\r\n"
                            " bh=47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=; b=AbCd\r\n"
                            "Received: from origin.example.com\r\n"
                            "From: Alice <alice@example.com>\r\n"
                            "SUBJECT: Order 12\r\n"
                            "X-Empty:\r\n"
                            "received: from laptop\r\n"
                            "X-Empty: \r\n"
                            "\r\n"
                            "Two lines\r\n"
                            "of body\r\n";

// The broker's usual rules, without the mark of the matching rule when bare is set, matching subjects
// as subject says when it is given.
std::string RulesFile(const std::string& folder, bool bare, const std::string& subject = {}) {
    std::string rules = vlm::testing::ReadFile(BrokerPeer::kDefaultRules);
    if (bare) {
        const std::size_t mark = rules.find("SubjectMark=");
        const std::size_t lineStart = rules.rfind('\n', mark) + 1;
        rules.erase(lineStart, rules.find('\n', mark) + 1 - lineStart);
    }
    if (!subject.empty()) {
        const std::size_t pattern = rules.find("String='Order .*'");
        rules.replace(pattern, 17, "String='" + subject + "'");
    }
    const std::string path =
        folder + "/" + (bare ? "bare-" : "") + (subject.empty() ? "" : "subject-") + "rules.txt";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << rules;
    return path;
}

struct Retrieved {
    std::string listed; // the LIST answer
    std::string text;   // the RETR answer's message, un-stuffed, without its end line
};

Retrieved RetrieveFirst(const BrokerPeer& broker) {
    BrokerTestClient client(broker.Host() + ":" + std::to_string(broker.Port()));
    Retrieved got;
    client.Line();
    client.Send("USER spool\r\nPASS s3cret\r\n");
    client.Line();
    client.Line();
    client.Send("LIST 1\r\nRETR 1\r\n");
    got.listed = client.Line();
    client.Line();
    for (std::string line = client.Line(); !line.empty() && line != ".\r\n"; line = client.Line())
        got.text += line.starts_with("..") ? line.substr(1) : line;
    client.Send("QUIT\r\n");
    client.Line();
    return got;
}

TEST(BrokerHeaderPeerTest, AMatchedMessageIsSentAsReadUnlessARuleChangesAField) {
    vlm::testing::TempHome home;
    const std::string spool = home.Path() + "/spool";
    std::filesystem::create_directories(spool);
    std::ofstream(spool + "/signed.eml", std::ios::binary) << kSigned;
    BrokerPeer broker(home);
    ASSERT_EQ(broker.AddAccount("rfc822", "spool", "s3cret",
                                {"Account=spool", "Directory=" + spool, "LimitFlags=4", "Flags=0x40000"}),
              "");

    ASSERT_TRUE(broker.Start(RulesFile(home.Path(), true))) << broker.Failure();
    Retrieved got = RetrieveFirst(broker);
    EXPECT_EQ(got.listed, "+OK 1 " + std::to_string(kSigned.size()) + "\r\n");
    EXPECT_EQ(got.text, kSigned) << "matched, nothing changed";
    // The session logs its summary after answering QUIT: only a stopped broker has surely written it.
    EXPECT_EQ(broker.Stop(), 0);
    EXPECT_NE(broker.Log().find("1 messages processed, 1 filtered"), std::string::npos) << broker.Log();

    ASSERT_TRUE(broker.Start(RulesFile(home.Path(), false))) << broker.Failure();
    got = RetrieveFirst(broker);
    std::string marked = kSigned;
    marked.replace(marked.find("SUBJECT: Order"), 14, "SUBJECT: [ORDER] Order");
    EXPECT_EQ(got.text, marked) << "the mark changes the Subject line alone";
    EXPECT_EQ(broker.Stop(), 0);
}

// Classic Mac line ends: one line in the CR LF or LF line ends a POP3 server and the stores read, with
// no empty line after it.
const std::string kMacLines = "From: a13@example.org\rTo: b@example.org\rSubject: case 13\r"
                              "Message-ID: <ne13@x>\r\rall\rbare\rcr\r\n";
constexpr char kDovecotUser[] = "maclines";
constexpr char kDovecotPassword[] = "mac secret";

struct Answers {
    std::string stat;   // the STAT answer
    std::string listed; // the LIST answer, every line
    std::string status; // RETR's status line
    std::string text;   // RETR's message, un-stuffed, without its end line
};

Answers Retrieve(const BrokerPeer& broker, const std::string& user, const std::string& password) {
    BrokerTestClient client(broker.Host() + ":" + std::to_string(broker.Port()));
    Answers got;
    client.Line();
    client.Send("USER " + user + "\r\nPASS " + password + "\r\n");
    client.Line();
    client.Line();
    client.Send("STAT\r\nLIST\r\nRETR 1\r\n");
    got.stat = client.Line();
    for (std::string line = client.Line(); !line.empty(); line = client.Line()) {
        got.listed += line;
        if (line == ".\r\n")
            break;
    }
    got.status = client.Line();
    for (std::string line = client.Line(); !line.empty() && line != ".\r\n"; line = client.Line())
        got.text += line.starts_with("..") ? line.substr(1) : line;
    client.Send("QUIT\r\n");
    client.Line();
    return got;
}

// The message through a folder of message files, a Unix mailbox written by Python's mailbox module
// (which ends each message with an empty line), and Dovecot's Maildir through the POP3 relay and an
// IMAP account, each with no rule that matches it, a matching rule that changes nothing, and one that
// marks its Subject: the body is always served, unchanged as the account kind serves it (with the
// header end a text without an empty line gets), RETR's count giving the octets sent and LIST and STAT
// the same but through IMAP, where they give the server's size; a marked Subject changes that line alone,
// and RETR's count with it.
TEST(BrokerHeaderPeerTest, AMessageOfLoneCrsIsServedWholeWithTheOctetsSent) {
    vlm::testing::TempHome home;
    const std::string spool = home.Path() + "/spool";
    std::filesystem::create_directories(spool);
    std::ofstream(spool + "/mac.eml", std::ios::binary) << kMacLines;
    const std::string mailbox = home.Path() + "/mbox";
    ASSERT_EQ(vlm::testing::RunShell("python3 -c 'import mailbox, sys; box = mailbox.mbox(sys.argv[1]); "
                                     "box.add(sys.argv[2].encode()); box.flush()' " +
                                     vlm::testing::ShellWord(mailbox) + " " +
                                     vlm::testing::ShellWord(kMacLines))
                  .status,
              0);
    const std::string written = vlm::testing::ReadFile(mailbox);
    ASSERT_EQ(written.substr(written.find('\n') + 1), kMacLines + "\n")
        << "a separator line, the text as given";
    DovecotServer& dovecot = DovecotServer::Shared();
    dovecot.AddUser(kDovecotUser, kDovecotPassword);
    dovecot.ClearMailbox(kDovecotUser);
    dovecot.SeedMessage(kDovecotUser, kMacLines);

    BrokerPeer broker(home);
    const std::string server = "Server=127.0.0.1";
    const std::string account = std::string("Account=") + kDovecotUser;
    ASSERT_EQ(broker.AddAccount("rfc822", "spool", "s3cret",
                                {"Directory=" + spool, "LimitFlags=4", "Flags=0x40000"}),
              "");
    ASSERT_EQ(
        broker.AddAccount("unix", "mbox", "s3cret", {"File=" + mailbox, "LimitFlags=4", "Flags=0x20000"}),
        "");
    ASSERT_EQ(
        broker.AddAccount("pop3", "relay", "unused",
                          {account, server, "Port=" + std::to_string(dovecot.Pop3Port()), "LimitFlags=4"}),
        "");
    ASSERT_EQ(broker.AddAccount("imap", "imap", "unused",
                                {account, server, "Port=" + std::to_string(dovecot.ImapPort()),
                                 "IMAPFolder=INBOX", "CheckFolder=1", "LimitFlags=4"}),
              "");

    const std::string headerEnded = kMacLines + "\r\n\r\n";
    const struct {
        const char* user;
        const char* password;
        std::string served; // the message unchanged
        std::size_t listed; // what LIST and STAT give
    } kinds[] = {
        {"spool", "s3cret", headerEnded, headerEnded.size()},
        // The empty line the mailbox module wrote after the message is its only one: it ends the header.
        {"mbox", "s3cret", kMacLines + "\r\n", kMacLines.size() + 2},
        // The relay passes on the server's octets.
        {"relay", kDovecotPassword, kMacLines, kMacLines.size()},
        // The server's RFC822.SIZE: the listing opens no message to learn that it has no empty line.
        {"imap", kDovecotPassword, headerEnded, kMacLines.size()},
    };
    const struct {
        const char* what;
        std::string rules;
        bool marked;
    } ruleSets[] = {
        {"no rule matches", RulesFile(home.Path(), false), false},
        {"a rule that changes nothing", RulesFile(home.Path(), true, "case .*"), false},
        {"a Subject mark", RulesFile(home.Path(), false, "case .*"), true},
    };
    for (const auto& rules : ruleSets) {
        ASSERT_TRUE(broker.Start(rules.rules)) << broker.Failure();
        for (const auto& kind : kinds) {
            SCOPED_TRACE(std::string(kind.user) + ", " + rules.what);
            const Answers got = Retrieve(broker, kind.user, kind.password);
            std::string served = kind.served;
            if (rules.marked)
                served.replace(served.find("Subject: case"), 13, "Subject: [ORDER] case");
            EXPECT_EQ(got.text, served);
            const std::string listed = std::to_string(kind.listed);
            EXPECT_EQ(got.stat, "+OK 1 " + listed + "\r\n");
            EXPECT_EQ(got.listed.substr(got.listed.find("\r\n") + 2), "1 " + listed + "\r\n.\r\n");
            EXPECT_EQ(got.status.substr(0, got.status.find(" octets")),
                      "+OK " + std::to_string(served.size()));
        }
        EXPECT_EQ(broker.Stop(), 0);
    }
}

} // namespace
