// The IMAP broker filter through `velmora broker`, with Python's poplib as the mail client and
// Dovecot's IMAP as the source, seeded and checked with imaplib.
#include "connectors/tests/peer/IMAPMailbox.h"
#include "host/tests/BrokerClient.h"
#include "host/tests/VelmoraRun.h"
#include "host/tests/peer/BrokerPeer.h"
#include "platform/testing/TempHome.h"

#include "DovecotServer.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace imap_broker_test {

namespace {

using imap_test::IMAPMailbox;
using imap_test::SeedMessage;
using imap_test::StoredMessage;
using vlm::testing::ShellWord;

constexpr char kUser[] = "imapbroker";
// Its blank at the end is part of it: the PASS line's text goes to the server unchanged.
constexpr char kPassword[] = "broker secret ";
constexpr char kDrafts[] = "INBOX.Drafts";
const std::string kRules = VLM_SOURCE_DIR "/host/tests/data/broker-rules.txt";

// Runs a poplib session against the broker; prints go to the result, an error as "error <text>".
std::string RunPoplib(int port, const std::string& user, const std::string& password,
                      const std::string& body) {
    const std::string path = ::testing::TempDir() + "imap_broker_client_" + std::to_string(getpid()) + ".py";
    std::ofstream(path) << "import poplib, sys\n"
                           "p = poplib.POP3('127.0.0.1', int(sys.argv[1]), timeout=20)\n"
                           "try:\n"
                           "    p.user(sys.argv[2])\n"
                           "    p.pass_(sys.argv[3])\n"
                        << body
                        << "except poplib.error_proto as e:\n"
                           "    print('error', e.args[0].decode('latin-1'))\n";
    return vlm::testing::RunShell("python3 " + ShellWord(path) + " " + std::to_string(port) + " " +
                                  ShellWord(user) + " " + ShellWord(password))
        .output;
}

std::string Hex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : bytes) {
        hex += kDigits[c >> 4];
        hex += kDigits[c & 15];
    }
    return hex;
}

// The log file's text with its escapes ("\\", "\r", "\n", "\t") undone.
std::string Unescaped(const std::string& log) {
    std::string text;
    for (std::size_t i = 0; i < log.size(); ++i) {
        if (log[i] != '\\' || i + 1 == log.size()) {
            text += log[i];
            continue;
        }
        const char next = log[++i];
        text += next == 'r' ? '\r' : next == 'n' ? '\n' : next == 't' ? '\t' : next;
    }
    return text;
}

// The commands the broker sent to the IMAP server, as the log shows them, without their tags.
std::vector<std::string> SentToServer(const std::string& log) {
    static const std::regex kSent(R"(>>> VLM\d+ ([^\r\n]*))");
    std::vector<std::string> sent;
    for (auto match = std::sregex_iterator(log.begin(), log.end(), kSent); match != std::sregex_iterator();
         ++match)
        sent.push_back((*match)[1]);
    return sent;
}

class IMAPBrokerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { DovecotServer::Shared().AddUser(kUser, kPassword); }

    void SetUp() override {
        const std::string port = std::to_string(DovecotServer::Shared().ImapPort());
        for (const auto& [name, folder, subFolders] :
             {std::tuple{"drafts", kDrafts, "0"}, std::tuple{"inbox", "INBOX", "0"},
              std::tuple{"subfolders", kDrafts, "1"}}) {
            // The password is the mail client's, judged by the server.
            ASSERT_EQ(
                broker.AddAccount("imap", name, "unused",
                                  {"Server=127.0.0.1", "Port=" + port, std::string("Account=") + kUser,
                                   "Timeout=20000", std::string("IMAPFolder=") + folder, "CheckFolder=1",
                                   std::string("CheckSubFolders=") + subFolders, "LimitFlags=4"}),
                "");
        }
    }

    std::string Log() const { return Unescaped(vlm::testing::ReadFile(home.Path() + "/logs/velmora.log")); }

    static IMAPMailbox Mailbox() { return IMAPMailbox(DovecotServer::Shared().ImapPort(), kUser, kPassword); }

    vlm::testing::TempHome home;
    vlm::testing::BrokerPeer broker{home};
};

TEST_F(IMAPBrokerTest, ServesOneFolderStreamsTopsAndDeletesAtQuit) {
    const IMAPMailbox mailbox = Mailbox();
    mailbox.Seed({kDrafts},
                 {{kDrafts, "\\Seen", "Subject: First\r\n\r\n.\r\n.leading dot\r\n..two\r\nend\r\n"},
                  {kDrafts, "-", "Subject: Second\r\nX-Bytes: caf\xe9\r\n\r\n8-bit \xe9\xff\r\n"},
                  {kDrafts, "-", "Subject: Third\r\nX-Last: yes\r\n\r\nno line end"}});
    const std::vector<StoredMessage> stored = mailbox.Read(kDrafts);
    ASSERT_EQ(stored.size(), 3u);
    ASSERT_TRUE(broker.Start(kRules)) << broker.Failure();

    const std::string out = RunPoplib(broker.Port(), "drafts", kPassword,
                                      "    print(p.getwelcome().decode())\n"
                                      "    print(p.stat())\n"
                                      "    for n in (1, 2, 3):\n"
                                      "        r = p.retr(n)\n"
                                      "        print(r[0].decode(), b'\\r\\n'.join(r[1]).hex())\n"
                                      "    for n, lines in ((3, 0), (1, 2), (3, 10)):\n"
                                      "        print(b'\\r\\n'.join(p.top(n, lines)[1]).hex())\n"
                                      "    print(p.noop().decode())\n"
                                      "    p.dele(1)\n"
                                      "    p.dele(3)\n"
                                      "    print(p.quit().decode())\n");
    std::string expected =
        "+OK Velmora broker ready\n(3, " +
        std::to_string(stored[0].text.size() + stored[1].text.size() + stored[2].text.size()) + ")\n";
    for (const StoredMessage& message : stored) {
        // poplib gives the lines unstuffed and without their ends; the broker ends the last line, and counts
        // that line end in RETR's status line.
        std::string text = message.text;
        if (text.ends_with("\r\n"))
            text.resize(text.size() - 2);
        const std::size_t served = text.size() + 2;
        expected += "+OK " + std::to_string(served) + " octets " + Hex(text) + "\n";
    }
    expected += Hex(stored[2].header.substr(0, stored[2].header.size() - 2)) + "\n";
    // Two body lines of the first, unstuffed; all of the third, whose last line the broker ends.
    expected += Hex("Subject: First\r\n\r\n.\r\n.leading dot") + "\n" + Hex(stored[2].text) + "\n";
    expected += "+OK\n+OK Velmora IMAP Broker signing off\n";
    EXPECT_EQ(out, expected);

    const std::vector<StoredMessage> left = mailbox.Read(kDrafts);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].uid, stored[1].uid);
    EXPECT_EQ(left[0].flags.find("\\Seen"), std::string::npos) << "RETR leaves \\Seen as it was";

    const std::string log = Log();
    const auto fetch = [&](const StoredMessage& message, const char* section) {
        const std::string uid = std::to_string(message.uid);
        return "UID FETCH " + uid + ":" + uid + " BODY.PEEK[" + section + "]";
    };
    const auto store = [&](const StoredMessage& message) {
        const std::string uid = std::to_string(message.uid);
        return "UID STORE " + uid + ":" + uid + " +FLAGS (\\Deleted)";
    };
    EXPECT_EQ(SentToServer(log),
              (std::vector<std::string>{
                  "LOGIN imapbroker *****", "SELECT \"INBOX.Drafts\"", "FETCH 1:3 (UID RFC822.SIZE)",
                  fetch(stored[0], ""), fetch(stored[1], ""), fetch(stored[2], ""),
                  fetch(stored[2], "HEADER"), fetch(stored[0], ""), fetch(stored[2], ""), "NOOP",
                  store(stored[0]), store(stored[2]), "EXPUNGE", "LOGOUT"}))
        << log;
    EXPECT_NE(log.find(">>> PASS *****"), std::string::npos);
    EXPECT_EQ(log.find("broker secret"), std::string::npos);
}

TEST_F(IMAPBrokerTest, RefusesWhatItCannotServeAndServesAnEmptyFolder) {
    const std::string only = "Subject: Only\r\n\r\nx\r\n";
    Mailbox().Seed({kDrafts}, {{kDrafts, "-", only}});
    ASSERT_TRUE(broker.Start(kRules)) << broker.Failure();
    const std::string quit = "    print(p.stat())\n    print(p.quit().decode())\n";
    const std::string served =
        "(1, " + std::to_string(only.size()) + ")\n+OK Velmora IMAP Broker signing off\n";
    const struct {
        const char* account;
        const char* password;
        std::string answer;
        const char* logged;
    } kCases[] = {
        {"drafts", "wrong", "error -ERR unable to lock maildrop\n",
         "IMAPConnector::Connect -> Can't process LOGIN response"},
        {"subfolders", kPassword, "error -ERR unable to lock maildrop\n",
         "IMAPConnector::ReadDataFiles -> Please, choose single IMAP folder for processing in the Broker "
         "mode"},
        {"inbox", kPassword, "(0, 0)\n+OK Velmora IMAP Broker signing off\n", "Mailbox empty"},
        {"drafts", kPassword, served, "1 messages listed, none processed"},
    };
    for (const auto& step : kCases) {
        SCOPED_TRACE(step.account);
        EXPECT_EQ(RunPoplib(broker.Port(), step.account, step.password, quit), step.answer);
        EXPECT_NE(Log().find(step.logged), std::string::npos);
    }
    const std::string log = Log();
    EXPECT_NE(log.find("IMAP connection to 127.0.0.1:" + std::to_string(DovecotServer::Shared().ImapPort()) +
                       " failed"),
              std::string::npos);
    EXPECT_EQ(log.find("FETCH 1:0"), std::string::npos);
}

// A message without an empty line after its header gets the header end "\r\n\r\n"; one whose only empty
// line ends it (no body) gets none.
TEST_F(IMAPBrokerTest, RulesSeeEachMessageAndAHeaderWithoutEndIsCompleted) {
    Mailbox().Seed({kDrafts}, {{kDrafts, "-", "Subject: Order 42\r\n\r\nPlease send.\r\n.\r\n"},
                               {kDrafts, "-", "Subject: Order 43\r\nFrom: a@example.org\r\n"},
                               {kDrafts, "-", "Subject: Order 44\r\n\r\n"}});
    ASSERT_TRUE(broker.Start(kRules)) << broker.Failure();
    const std::string out = RunPoplib(broker.Port(), "drafts", kPassword,
                                      "    for n in (1, 2, 3):\n"
                                      "        print(repr(p.retr(n)[1]))\n"
                                      "    p.quit()\n");
    EXPECT_EQ(out, "[b'Subject: [ORDER] Order 42', b'', b'Please send.', b'.']\n"
                   "[b'Subject: [ORDER] Order 43', b'From: a@example.org', b'', b'']\n"
                   "[b'Subject: [ORDER] Order 44', b'']\n");
    EXPECT_NE(Log().find("3 messages processed, 3 filtered"), std::string::npos);
}

// LIST and STAT give what the server stores (RFC822.SIZE); RETR's "+OK n octets" gives the octets it
// sends: more for a text whose last line has no LF (the line end "\r\n" after it) or that holds no empty
// line (the header end "\r\n\r\n" after it), and changed by a rule's rewrite of the header. The listing
// asks for nothing else, so the server opens no message before one is retrieved.
TEST_F(IMAPBrokerTest, ListGivesTheStoredSizeAndRetrTheOctetsItSends) {
    const struct {
        std::string stored;
        std::string served;
    } kCases[] = {
        {"Subject: Other 1\r\n\r\nbody\r\n", "Subject: Other 1\r\n\r\nbody\r\n"},
        {"Subject: Other 2\r\n\r\nends in a bare CR\r", "Subject: Other 2\r\n\r\nends in a bare CR\r\r\n"},
        // The rule marks a Subject that starts "Order".
        {"Subject: Order 3\r\n\r\nends in a bare CR\r",
         "Subject: [ORDER] Order 3\r\n\r\nends in a bare CR\r\r\n"},
        {"Subject: Other 4\r\n\r\nno line end", "Subject: Other 4\r\n\r\nno line end\r\n"},
        {"Subject: Other 5\r\nX-Empty-Line: none\r\n", "Subject: Other 5\r\nX-Empty-Line: none\r\n\r\n\r\n"},
        {"Subject: Order 6\r\nX-Empty-Line: none\r\n",
         "Subject: [ORDER] Order 6\r\nX-Empty-Line: none\r\n\r\n\r\n"},
        {"Subject: Other 7\r\nX-Empty-Line: none\r", "Subject: Other 7\r\nX-Empty-Line: none\r\r\n\r\n\r\n"},
    };
    // Written into a Maildir as they are: an IMAP APPEND would have their lone CRs made CR LF.
    constexpr char kMaildirUser[] = "imapsizes";
    DovecotServer& dovecot = DovecotServer::Shared();
    dovecot.AddUser(kMaildirUser, kPassword);
    dovecot.ClearMailbox(kMaildirUser);
    std::size_t storedOctets = 0;
    for (const auto& message : kCases) {
        dovecot.SeedMessage(kMaildirUser, message.stored);
        storedOctets += message.stored.size();
    }
    ASSERT_EQ(broker.AddAccount("imap", "sizes", "unused",
                                {"Server=127.0.0.1", "Port=" + std::to_string(dovecot.ImapPort()),
                                 std::string("Account=") + kMaildirUser, "IMAPFolder=INBOX", "CheckFolder=1",
                                 "LimitFlags=4"}),
              "");
    ASSERT_TRUE(broker.Start(kRules)) << broker.Failure();
    // Per message: its LIST size, RETR's count, the octets poplib received (unstuffed) and their hex.
    const std::string out =
        RunPoplib(broker.Port(), "sizes", kPassword,
                  "    print(p.stat())\n"
                  "    for entry in p.list()[1]:\n"
                  "        n, size = entry.split()\n"
                  "        r = p.retr(int(n))\n"
                  "        text = b''.join(line + b'\\r\\n' for line in r[1])\n"
                  "        print(size.decode(), r[0].split()[1].decode(), r[2], text.hex())\n"
                  "    p.quit()\n");
    std::string expected =
        "(" + std::to_string(std::size(kCases)) + ", " + std::to_string(storedOctets) + ")\n";
    for (const auto& message : kCases) {
        const std::string served = std::to_string(message.served.size());
        expected += std::to_string(message.stored.size()) + " " + served + " " + served + " " +
                    Hex(message.served) + "\n";
    }
    EXPECT_EQ(out, expected);

    std::vector<std::string> commands = SentToServer(Log());
    ASSERT_GE(commands.size(), 3u);
    EXPECT_EQ(commands[2], "FETCH 1:7 (UID RFC822.SIZE)");
    EXPECT_TRUE(std::all_of(commands.begin() + 3, commands.end() - 1, [](const std::string& command) {
        return std::regex_match(command, std::regex(R"(UID FETCH (\d+):\1 BODY\.PEEK\[\])"));
    })) << Log();
}

// Far more lines starting with a dot than one read of the server brings, in a message larger than the
// pieces it is handed on in.
TEST_F(IMAPBrokerTest, StreamsALargeMessageWithManyDotLinesUnchanged) {
    std::string text = "Subject: Dots\r\n\r\n";
    for (int i = 0; i < 5000; ++i)
        text += i % 2 ? ".\r\n" : "." + std::to_string(i) + " line of the long message\r\n";
    Mailbox().Seed({kDrafts}, {{kDrafts, "-", text}});
    ASSERT_TRUE(broker.Start(kRules)) << broker.Failure();
    const std::string out = RunPoplib(broker.Port(), "drafts", kPassword,
                                      "    print(b'\\r\\n'.join(p.retr(1)[1]).hex())\n"
                                      "    p.quit()\n");
    EXPECT_EQ(out, Hex(text.substr(0, text.size() - 2)) + "\n");
}

// A folder named in Unicode goes to the server in modified UTF-7, as the server names it; a name that
// is no UTF-8 (which `velmora accounts` refuses, written into the file here) is refused with a log line
// that says so.
TEST_F(IMAPBrokerTest, ServesAFolderNamedInUnicode) {
    const std::string port = std::to_string(DovecotServer::Shared().ImapPort());
    for (const auto& [name, folder] :
         {std::pair{"typed", "INBOX.Entw\xC3\xBCrfe & more"},
          std::pair{"encoded", "INBOX.Entw&APw-rfe &- more"}, std::pair{"latin1", "INBOX.Latin1"}})
        ASSERT_EQ(broker.AddAccount("imap", name, "unused",
                                    {"Server=127.0.0.1", "Port=" + port, std::string("Account=") + kUser,
                                     "Timeout=20000", std::string("IMAPFolder=") + folder, "CheckFolder=1",
                                     "CheckSubFolders=0", "LimitFlags=4"}),
                  "");
    std::string accounts = vlm::testing::ReadFile(broker.AccountsFile());
    accounts.replace(accounts.find("INBOX.Latin1"), 12, "INBOX.Entw\xFCrfe");
    std::ofstream(broker.AccountsFile(), std::ios::binary | std::ios::trunc) << accounts;
    const std::string folder = "INBOX.Entw&APw-rfe &- more";
    const std::string text = "Subject: Umlaut\r\n\r\nbody\r\n";
    Mailbox().Seed({folder}, {{folder, "-", text}});
    ASSERT_TRUE(broker.Start(kRules)) << broker.Failure();
    const std::string quit = "    print(p.stat())\n    print(p.quit().decode())\n";
    const std::string served =
        "(1, " + std::to_string(text.size()) + ")\n+OK Velmora IMAP Broker signing off\n";
    EXPECT_EQ(RunPoplib(broker.Port(), "typed", kPassword, quit), served);
    EXPECT_EQ(RunPoplib(broker.Port(), "encoded", kPassword, quit), served);
    EXPECT_EQ(RunPoplib(broker.Port(), "latin1", kPassword, quit), "error -ERR unable to lock maildrop\n");
    const std::string log = Log();
    EXPECT_NE(log.find("SELECT \"" + folder + "\""), std::string::npos) << log;
    EXPECT_NE(log.find("The IMAP folder name is neither modified UTF-7 nor UTF-8: INBOX.Entw\xFCrfe"),
              std::string::npos)
        << log;
}

// fetchmail told to keep the mail reads each message with "TOP n 99999999".
TEST_F(IMAPBrokerTest, FetchmailKeepingTheMailFetchesEveryMessageOnce) {
    constexpr int kCount = 20;
    std::vector<SeedMessage> seeds;
    for (int i = 0; i < kCount; ++i)
        seeds.push_back({kDrafts, "-",
                         "Subject: Kept " + std::to_string(i) + "\r\n\r\nbody " + std::to_string(i) +
                             "\r\n.dot line\r\n"});
    Mailbox().Seed({kDrafts}, seeds);
    ASSERT_TRUE(broker.Start(kRules)) << broker.Failure();
    const std::string mail = home.Path() + "/fetched", work = home.Path() + "/fetchmail";
    vlm::testing::PeerRun run =
        vlm::testing::RunFetchmail(broker, "drafts", kPassword, mail, work, true, true);
    ASSERT_EQ(run.status, 0) << run.output << Log();
    const std::vector<std::string> stored = vlm::testing::FilesIn(mail);
    ASSERT_EQ(stored.size(), std::size_t{kCount}) << run.output;
    std::set<std::string> subjects;
    for (const std::string& path : stored) {
        const std::string text = vlm::testing::ReadFile(path);
        const std::size_t at = text.find("Subject: Kept ");
        ASSERT_NE(at, std::string::npos) << text;
        const std::string number = text.substr(at + 14, text.find('\n', at) - at - 14);
        subjects.insert(number);
        EXPECT_NE(text.find("\nbody " + number + "\n.dot line\n"), std::string::npos) << text;
    }
    EXPECT_EQ(subjects.size(), std::size_t{kCount});
    EXPECT_NE(Log().find(">>> TOP 1 99999999"), std::string::npos);
    EXPECT_EQ(Mailbox().Read(kDrafts).size(), std::size_t{kCount});

    run = vlm::testing::RunFetchmail(broker, "drafts", kPassword, mail, work, true, true);
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_EQ(vlm::testing::FilesIn(mail).size(), std::size_t{kCount});
}

// A PASS line in lower case, which no library client sends, logs in as well.
TEST_F(IMAPBrokerTest, TakesThePasswordAfterThePassWordInAnyCase) {
    Mailbox().Seed({kDrafts}, {});
    ASSERT_TRUE(broker.Start(kRules)) << broker.Failure();
    vlm::testing::BrokerTestClient client("127.0.0.1:" + std::to_string(broker.Port()));
    client.Line();
    client.Send("USER drafts\r\n");
    client.Line();
    client.Send(std::string("pass ") + kPassword + "\r\n");
    EXPECT_EQ(client.Line(), "+OK Velmora IMAP Broker locked and ready\r\n");
    client.Send("QUIT\r\n");
    EXPECT_EQ(client.Line(), "+OK Velmora IMAP Broker signing off\r\n");
}

} // namespace

} // namespace imap_broker_test
