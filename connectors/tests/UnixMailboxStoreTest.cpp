// The Unix mailbox and Eudora stores over small mailboxes written by the tests: the listing, the
// answers, the rewrite at QUIT and what bad mailboxes give.
#include "connectors/stores/MailboxListing.h"
#include "connectors/tests/UnixMailboxTestSupport.h"

#include <fcntl.h>

namespace mailbox_test {
namespace {

// Text before the first separator, then three separator variants; the body lines look like
// separators or fields but are neither.
const std::string kPreamble = "Preamble: before any separator\n\nstray text\n";
const std::string kSeparator1 = "From someone@example.org Mon Jan  5 10:20:30 2004\n";
const std::string kMessage1 =
    "Message-ID: <one@example.org>\nSubject: First\n\nbody line\n>From someone quoted\n"
    "From here on we meet daily\n.leading dot\n.\n\n";
const std::string kSeparator2 = "From  Mon Jan  5 10:20:30 2004\n";
const std::string kMessage2 =
    "SUBJECT: Second\nmessage-id:\t<two@x>\n\nFrom: someone\nSubject: not this one\n";
const std::string kSeparator3 = "From sender Mon Jan 5 10:20 +0100 2004\n";
// No empty line: the header is completed when it is served.
const std::string kMessage3 = "From: a@b\nno identifiers\n";
const std::string kMailbox =
    kPreamble + kSeparator1 + kMessage1 + kSeparator2 + kMessage2 + kSeparator3 + kMessage3;

std::string Crlf(std::string_view text) {
    std::string out;
    for (char c : text)
        out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
}

std::string ListAnswer(const std::vector<std::size_t>& sizes) {
    std::size_t total = 0;
    std::string lines;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        total += sizes[i];
        lines += std::to_string(i + 1) + " " + std::to_string(sizes[i]) + "\r\n";
    }
    return "+OK " + std::to_string(sizes.size()) + " messages (" + std::to_string(total) + ") octets\r\n" +
           lines + ".\r\n";
}

TEST(MailboxSeparatorTest, TellsSeparatorsFromTextLines) {
    struct Case {
        const char* line;
        bool unix;
        bool eudora;
    } cases[] = {
        {"From someone Mon Jan  5 10:20:30 2004", true, true},
        {"From  Mon Jan  5 10:20:30 2004", true, false},
        {"From Mon Jan  5 10:20:30 2004", false, false},
        {"From sender Mon Jan 5 10:20 +0100 2004", true, true},
        {"From sender Mon Jan 5 10:20:30 2004   ", true, true},
        {"From sender Mon Jan 5 10:20:30 04", false, false},
        {"From: someone", false, false},
        {"From here on we meet daily", false, false},
        {">From someone Mon Jan  5 10:20:30 2004", false, false},
        {"from someone Mon Jan  5 10:20:30 2004", false, false},
        {"From someone Mon Jan  5 10:20:30 2004 trailing", false, false},
    };
    const KVBMailboxFormat unix{4096, false, "VLM105:"};
    const KVBMailboxFormat eudora{1024, true, "VLM107:"};
    for (const Case& c : cases) {
        EXPECT_EQ(KVBIsMailboxSeparator(c.line, unix), c.unix) << c.line;
        EXPECT_EQ(KVBIsMailboxSeparator(c.line, eudora), c.eudora) << c.line;
    }
}

using UnixMailboxStoreTest = MailboxStoreTest<CKVBUnixFilter>;
using EudoraStoreTest = MailboxStoreTest<CKVBEudoraFilter>;

TEST_F(UnixMailboxStoreTest, ListsEveryMessageWithItsSizeAndIdentifier) {
    WriteFile(mailbox, kMailbox);
    BrokerServer server;
    auto client = LoggedIn(server);
    EXPECT_EQ(client->AskAll("LIST"),
              ListAnswer({kPreamble.size(), kMessage1.size(), kMessage2.size(), kMessage3.size()}));
    EXPECT_EQ(client->AskAll("UIDL"),
              "+OK\r\n1 " + Uid("VLM105:", "", "", kPreamble.size()) + "\r\n2 " +
                  Uid("VLM105:", "<one@example.org>", "First", kSeparator1.size() + kMessage1.size()) +
                  "\r\n3 " + Uid("VLM105:", "<two@x>", "Second", kSeparator2.size() + kMessage2.size()) +
                  "\r\n4 " + Uid("VLM105:", "", "", kSeparator3.size() + kMessage3.size()) + "\r\n.\r\n");
    client->Ask("QUIT");
}

TEST_F(UnixMailboxStoreTest, ServesMessagesAsStoredWithCrLfAndStuffedDots) {
    WriteFile(mailbox, kMailbox);
    BrokerServer server;
    auto client = LoggedIn(server);
    struct Case {
        int number;
        std::string text;
    } cases[] = {
        {1, kPreamble},
        {2, kMessage1},
        {3, kMessage2},
        {4, kMessage3 + "\n\n"},
    };
    for (const Case& c : cases) {
        std::string stuffed = Crlf(c.text);
        for (std::size_t at = 0; (at = stuffed.find("\r\n.", at)) != std::string::npos; at += 4)
            stuffed.insert(at + 2, ".");
        std::size_t size = c.number == 4 ? kMessage3.size() : c.text.size();
        EXPECT_EQ(client->AskAll("RETR " + std::to_string(c.number)),
                  "+OK " + std::to_string(size) + " octets\r\n" + stuffed + ".\r\n")
            << c.number;
    }
    EXPECT_EQ(client->AskAll("TOP 2 2"), "+OK top of message follows\r\nMessage-ID: <one@example.org>\r\n"
                                         "Subject: First\r\n\r\nbody line\r\n>From someone quoted\r\n.\r\n");
    EXPECT_EQ(client->AskAll("TOP 2 0"), "+OK top of message follows\r\nMessage-ID: <one@example.org>\r\n"
                                         "Subject: First\r\n\r\n.\r\n");
    EXPECT_EQ(client->Ask("TOP 5 1"), "-ERR no such message\r\n");
    client->Ask("QUIT");
}

TEST_F(UnixMailboxStoreTest, CrLfMailboxKeepsItsLineEnds) {
    WriteFile(mailbox, Crlf(kSeparator1 + kMessage1));
    BrokerServer server;
    auto client = LoggedIn(server);
    EXPECT_EQ(client->AskAll("LIST"), ListAnswer({Crlf(kMessage1).size()}));
    std::string answer = client->AskAll("RETR 1");
    EXPECT_NE(answer.find("\r\n..leading dot\r\n..\r\n\r\n.\r\n"), std::string::npos) << answer;
    EXPECT_EQ(answer.find("\r\r"), std::string::npos);
    client->Ask("QUIT");
}

// Lines longer than the line buffer count in chunks, as before, but leave whole.
TEST_F(UnixMailboxStoreTest, LongLinesLeaveWholeWithSizesAndIdentifiersOfChunks) {
    const std::string subject = "Subject: " + std::string(5000, 's') + "\n";
    const std::string longLine = std::string(10000, 'x') + "\r\n";
    // A line whose CR ends the first chunk and whose LF is the next one.
    const std::string split = std::string(4094, 'y') + "\r\n";
    const std::string message = subject + "\n" + longLine + split + "end\n";
    WriteFile(mailbox, kSeparator1 + message);
    BrokerServer server;
    auto client = LoggedIn(server);
    EXPECT_EQ(client->AskAll("UIDL"),
              "+OK\r\n1 " +
                  Uid("VLM105:", "", std::string(4095 - 9, 's'), kSeparator1.size() + message.size()) +
                  "\r\n.\r\n");
    EXPECT_EQ(client->AskAll("RETR 1"), "+OK " + std::to_string(message.size()) + " octets\r\n" +
                                            Crlf(subject) + "\r\n" + longLine + split + "end\r\n.\r\n");
    EXPECT_EQ(client->AskAll("TOP 1 1"),
              "+OK top of message follows\r\n" + Crlf(subject) + "\r\n" + longLine + ".\r\n");
    client->Ask("QUIT");
}

TEST_F(UnixMailboxStoreTest, QuitRemovesDeletedMessagesOnly) {
    struct Case {
        std::vector<std::string> commands;
        std::string kept;
    } cases[] = {
        {{"DELE 3"}, kPreamble + kSeparator1 + kMessage1 + kSeparator3 + kMessage3},
        {{"DELE 1", "DELE 4"}, kSeparator1 + kMessage1 + kSeparator2 + kMessage2},
        {{"DELE 3", "RSET"}, kMailbox},
        {{"DELE 1", "DELE 2", "DELE 3", "DELE 4"}, ""},
    };
    for (const Case& c : cases) {
        WriteFile(mailbox, kMailbox);
        chmod(mailbox.c_str(), 0640);
        BrokerServer server;
        auto client = LoggedIn(server);
        for (const std::string& command : c.commands)
            client->Ask(command);
        EXPECT_EQ(client->Ask("QUIT"), "+OK Velmora Unix Mailbox Broker signing off\r\n");
        server.Join();
        EXPECT_EQ(ReadFile(mailbox), c.kept) << c.commands.size();
        struct stat status {};
        stat(mailbox.c_str(), &status);
        EXPECT_EQ(status.st_mode & 07777, 0640u);
        EXPECT_FALSE(std::filesystem::exists(mailbox + ".tmp"));
        EXPECT_FALSE(std::filesystem::exists(mailbox + ".lock"));
        ASSERT_EQ(vlm::CreateObject(filter), S_OK);
    }
}

TEST_F(UnixMailboxStoreTest, RewriteKeepsALinkToTheMailboxALink) {
    const std::string target = folder + "/real";
    WriteFile(target, kMailbox);
    std::filesystem::create_symlink(target, mailbox);
    BrokerServer server;
    auto client = LoggedIn(server);
    client->Ask("DELE 1");
    EXPECT_EQ(client->Ask("QUIT"), "+OK Velmora Unix Mailbox Broker signing off\r\n");
    server.Join();
    EXPECT_TRUE(std::filesystem::is_symlink(mailbox));
    EXPECT_EQ(ReadFile(target), kMailbox.substr(kPreamble.size()));
}

// Mail delivered under the agents' locks between login and QUIT is kept; Python's mailbox module
// reads exactly the kept messages back.
TEST_F(UnixMailboxStoreTest, MailDeliveredDuringTheSessionSurvivesTheRewrite) {
    const char* write = R"(
import mailbox, sys
box = mailbox.mbox(sys.argv[1])
box.lock()
for i in range(1, 4):
    m = mailbox.mboxMessage('Message-ID: <%d@x>\nSubject: number %d\n\nFrom the body %d\n>From quoted\n' % (i, i, i))
    m.set_from('sender@example.org Mon Jan  5 10:20:3%d 2004' % i)
    box.add(m)
box.flush()
box.unlock()
)";
    ASSERT_EQ(RunPython(write, {mailbox}), "");
    const std::string before = RunPython(
        "import mailbox, sys\nprint([(m.get_from(), m.as_bytes()) for m in mailbox.mbox(sys.argv[1])])",
        {mailbox});
    BrokerServer server;
    auto client = LoggedIn(server);
    EXPECT_EQ(client->Ask("STAT").rfind("+OK 3 ", 0), 0u);
    client->Ask("DELE 2");
    const char* deliver = R"(
import mailbox, sys
box = mailbox.mbox(sys.argv[1])
box.lock()
box.add(mailbox.mboxMessage('Subject: late\n\nlate body\n'))
box.flush()
box.unlock()
)";
    ASSERT_EQ(RunPython(deliver, {mailbox}), "");
    EXPECT_EQ(client->Ask("QUIT"), "+OK Velmora Unix Mailbox Broker signing off\r\n");
    server.Join();
    // The messages as Python's mailbox module reads them, envelope lines included: those of the
    // first list kept and in order, then the one delivered meanwhile.
    const char* check = R"(
import mailbox, sys
after = [(m.get_from(), m.as_bytes()) for m in mailbox.mbox(sys.argv[1])]
print(len(after) == 3 and after[:2] == [before[0], before[2]] and after[2][1].endswith(b'late body\n'))
)";
    EXPECT_EQ(RunPython(std::string("before = ") + before + check, {mailbox}), "True\n") << before;
}

// A delivery under way when the client logs in is waited for, and listed whole.
TEST_F(UnixMailboxStoreTest, ListingWaitsForADeliveryHoldingTheDotlock) {
    WriteFile(mailbox, kSeparator1 + kMessage1);
    WriteFile(mailbox + ".lock", "");
    std::thread agent([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        std::ofstream(mailbox, std::ios::binary | std::ios::app) << kSeparator3 << kMessage3;
        std::filesystem::remove(mailbox + ".lock");
    });
    BrokerServer server;
    auto client = LoggedIn(server);
    agent.join();
    EXPECT_EQ(client->Ask("STAT"), "+OK 2 " + std::to_string(kMessage1.size() + kMessage3.size()) + "\r\n");
    client->Ask("QUIT");
}

TEST_F(UnixMailboxStoreTest, FailedRewriteDeletesNothingAndSaysSo) {
    struct Case {
        const char* name;
        std::function<void(const std::string&)> meanwhile;
        const char* logged;
    } cases[] = {
        {"left-over temporary file", [](const std::string& path) { WriteFile(path + ".tmp", "left over\n"); },
         "Can't create temporary file: "},
        {"listed part changed",
         [](const std::string& path) {
             int fd = open(path.c_str(), O_WRONLY);
             ASSERT_EQ(pwrite(fd, "X", 1, 0), 1);
             close(fd);
         },
         "changed since it was listed"},
        {"listed part cut short", [](const std::string& path) { truncate(path.c_str(), 10); },
         "changed since it was listed"},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(mailbox + ".tmp");
        WriteFile(mailbox, kMailbox);
        BrokerServer server;
        auto client = LoggedIn(server);
        client->Ask("DELE 2");
        c.meanwhile(mailbox);
        const std::string before = ReadFile(mailbox);
        EXPECT_EQ(client->Ask("QUIT"), "-ERR some deleted messages not removed\r\n") << c.name;
        server.Join();
        EXPECT_EQ(ReadFile(mailbox), before) << c.name;
        EXPECT_TRUE(logger->Mentions(c.logged)) << c.name;
        EXPECT_FALSE(std::filesystem::exists(mailbox + ".lock")) << c.name;
        if (std::filesystem::exists(mailbox + ".tmp")) {
            EXPECT_EQ(ReadFile(mailbox + ".tmp"), "left over\n") << c.name;
        }
        ASSERT_EQ(vlm::CreateObject(filter), S_OK);
    }
}

TEST_F(UnixMailboxStoreTest, SecondSessionIsRefusedWhileTheFirstHoldsTheLockFile) {
    WriteFile(mailbox, kMailbox);
    BrokerServer server;
    auto client = LoggedIn(server);
    EXPECT_TRUE(std::filesystem::exists(folder + "/vlmlock.lck"));
    ComPtr<CKVBUnixFilter> second;
    ASSERT_EQ(vlm::CreateObject(second), S_OK);
    BrokerServer other;
    other.Start(second.Get(), mailboxAccount.Get(), nullptr);
    RawClient refused(other.port);
    refused.Line();
    refused.Ask("USER mailbox");
    EXPECT_EQ(refused.Ask("PASS s3cret"), "-ERR unable to lock maildrop\r\n");
    other.Join();
    client->Ask("DELE 1");
    EXPECT_EQ(client->Ask("QUIT"), "+OK Velmora Unix Mailbox Broker signing off\r\n");
    server.Join();
    EXPECT_FALSE(std::filesystem::exists(folder + "/vlmlock.lck"));
    EXPECT_EQ(ReadFile(mailbox), kMailbox.substr(kPreamble.size()));
}

TEST_F(UnixMailboxStoreTest, BadMailboxesRefuseTheLoginOrListWithoutHarm) {
    std::filesystem::create_directory(folder + "/sub");
    struct Case {
        const char* name;
        std::string file;
    } refused[] = {{"missing file", folder + "/none"}, {"folder", folder + "/sub"}, {"empty setting", ""}};
    for (const Case& c : refused) {
        mailboxAccount->Set("File", c.file);
        BrokerServer server;
        std::string answer;
        auto client = Login(server, &answer);
        EXPECT_EQ(answer, "-ERR unable to lock maildrop\r\n") << c.name;
        EXPECT_TRUE(logger->Mentions("Can't open file for reading: ")) << c.name;
        server.Join();
        ASSERT_EQ(vlm::CreateObject(filter), S_OK);
    }
    mailboxAccount->Set("File", mailbox);
    std::string junk;
    for (int i = 0; i < 3000; ++i)
        junk += static_cast<char>((i * 37) % 256);
    WriteFile(mailbox, junk);
    BrokerServer server;
    auto client = LoggedIn(server);
    EXPECT_EQ(client->Ask("STAT"), "+OK 1 3000\r\n");
    EXPECT_EQ(client->AskAll("RETR 1").rfind("+OK 3000 octets\r\n", 0), 0u);
    client->Ask("DELE 1");
    client->Ask("QUIT");
    server.Join();
    EXPECT_EQ(ReadFile(mailbox), "");
}

TEST_F(UnixMailboxStoreTest, EmptyMailboxAndLoneSeparatorsHoldNoMessages) {
    for (const std::string& text : {std::string(), kSeparator1 + kSeparator2}) {
        WriteFile(mailbox, text);
        BrokerServer server;
        auto client = LoggedIn(server);
        EXPECT_EQ(client->Ask("STAT"), "+OK 0 0\r\n");
        client->Ask("QUIT");
        server.Join();
        ASSERT_EQ(vlm::CreateObject(filter), S_OK);
    }
}

TEST_F(EudoraStoreTest, NeedsASenderWordAndNeverWrites) {
    WriteFile(mailbox, kMailbox);
    BrokerServer server;
    auto client = LoggedIn(server);
    const std::string joined = kMessage1 + kSeparator2 + kMessage2;
    EXPECT_EQ(client->AskAll("UIDL"),
              "+OK\r\n1 " + Uid("VLM107:", "", "", kPreamble.size()) + "\r\n2 " +
                  Uid("VLM107:", "<one@example.org>", "First", kSeparator1.size() + joined.size()) +
                  "\r\n3 " + Uid("VLM107:", "", "", kSeparator3.size() + kMessage3.size()) + "\r\n.\r\n");
    client->Ask("DELE 1");
    client->Ask("DELE 2");
    EXPECT_EQ(client->Ask("QUIT"), "+OK Velmora Eudora Broker signing off\r\n");
    server.Join();
    EXPECT_EQ(ReadFile(mailbox), kMailbox);
    EXPECT_FALSE(std::filesystem::exists(mailbox + ".lock"));
}

TEST_F(EudoraStoreTest, LongLinesLeaveWhole) {
    const std::string message = "Subject: long\n\n" + std::string(1500, 'z') + "\nend\n";
    WriteFile(mailbox, kSeparator1 + message);
    BrokerServer server;
    auto client = LoggedIn(server);
    EXPECT_EQ(client->AskAll("RETR 1"),
              "+OK " + std::to_string(message.size()) + " octets\r\n" + Crlf(message) + ".\r\n");
    client->Ask("QUIT");
}

} // namespace
} // namespace mailbox_test
