// The Unix mailbox and Eudora stores over small mailboxes written by the tests: the listing, the
// answers, the rewrite at QUIT and what bad mailboxes give.
#include "accounts/AccountFlags.h"
#include "connectors/stores/MailboxDotLock.h"
#include "connectors/stores/MailboxListing.h"
#include "connectors/tests/UnixMailboxTestSupport.h"
#include "framework/text/MailboxSeparator.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <zlib.h>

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
// No empty line: the header end "\r\n\r\n" is served after it.
const std::string kMessage3 = "From: a@b\nno identifiers\n";
const std::string kMailbox =
    kPreamble + kSeparator1 + kMessage1 + kSeparator2 + kMessage2 + kSeparator3 + kMessage3;

std::string Crlf(std::string_view text) {
    std::string out;
    for (char c : text)
        out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
}

// Each message's text as served: CR LF lines, without the separator line (the empty line before the
// next "From " line), and with the header end a text without an empty line gets.
const std::string kServed[] = {
    Crlf(kPreamble),
    Crlf(kMessage1.substr(0, kMessage1.size() - 1)),
    Crlf(kMessage2),
    Crlf(kMessage3) + "\r\n\r\n",
};

std::string Stuffed(const std::string& served) {
    std::string stuffed = served;
    if (stuffed.starts_with("."))
        stuffed.insert(0, ".");
    for (std::size_t at = 0; (at = stuffed.find("\r\n.", at)) != std::string::npos; at += 4)
        stuffed.insert(at + 2, ".");
    return stuffed;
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
    for (const Case& c : cases) {
        EXPECT_EQ(KVBIsMailboxSeparator(c.line, false), c.unix) << c.line;
        EXPECT_EQ(KVBIsMailboxSeparator(c.line, true), c.eudora) << c.line;
    }
}

using UnixMailboxStoreTest = MailboxStoreTest<CKVBUnixFilter>;
using EudoraStoreTest = MailboxStoreTest<CKVBEudoraFilter>;

TEST_F(UnixMailboxStoreTest, ListsEveryMessageWithItsSizeAndIdentifier) {
    WriteFile(mailbox, kMailbox);
    BrokerServer server;
    auto client = LoggedIn(server);
    EXPECT_EQ(client->AskAll("LIST"),
              ListAnswer({kServed[0].size(), kServed[1].size(), kServed[2].size(), kServed[3].size()}));
    EXPECT_EQ(client->Ask("STAT"), "+OK 4 " +
                                       std::to_string(kServed[0].size() + kServed[1].size() +
                                                      kServed[2].size() + kServed[3].size()) +
                                       "\r\n");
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
    for (int number = 1; number <= 4; ++number) {
        const std::string& served = kServed[number - 1];
        EXPECT_EQ(client->AskAll("RETR " + std::to_string(number)),
                  "+OK " + std::to_string(served.size()) + " octets\r\n" + Stuffed(served) + ".\r\n")
            << number;
        EXPECT_TRUE(logger->Mentions("<<< +OK " + std::to_string(served.size()) + " octets\r\n")) << number;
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
    EXPECT_EQ(client->AskAll("LIST"), ListAnswer({kServed[1].size()}));
    std::string answer = client->AskAll("RETR 1");
    EXPECT_NE(answer.find("\r\n..leading dot\r\n..\r\n.\r\n"), std::string::npos) << answer;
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
    const std::string served = Crlf(subject) + "\r\n" + longLine + split + "end\r\n";
    EXPECT_EQ(client->AskAll("RETR 1"),
              "+OK " + std::to_string(served.size()) + " octets\r\n" + served + ".\r\n");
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
    EXPECT_EQ(client->Ask("STAT"), "+OK 2 " + std::to_string(kServed[1].size() + kServed[3].size()) + "\r\n");
    client->Ask("QUIT");
}

TEST_F(UnixMailboxStoreTest, FailedRewriteDeletesNothingAndSaysSo) {
    struct Case {
        const char* name;
        std::function<void(const std::string&)> meanwhile;
        const char* logged;
    } cases[] = {
        {"temporary name taken by a folder",
         [](const std::string& path) { std::filesystem::create_directory(path + ".tmp"); },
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
        std::filesystem::remove_all(mailbox + ".tmp");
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
        EXPECT_EQ(std::filesystem::exists(mailbox + ".tmp"),
                  c.name == std::string("temporary name taken by a folder"))
            << c.name;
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

// The Unix kind's own custom-lock bit (0x10000) puts the session's lock file where "CustomLock" says;
// the RFC 822 kind's bit (0x20000, the Unix kind's broker login) leaves it at the default.
TEST_F(UnixMailboxStoreTest, TheCustomLockBitPlacesTheLockFile) {
    WriteFile(mailbox, kMailbox);
    mailboxAccount->Set("CustomLock", "custom.lck");
    for (const auto& [flags, held] :
         {std::pair{kKVBUnixCustomLock, "/custom.lck"}, std::pair{kKVBRfc822CustomLock, "/vlmlock.lck"}}) {
        mailboxAccount->flags = flags;
        BrokerServer server;
        auto client = LoggedIn(server);
        EXPECT_TRUE(std::filesystem::exists(folder + held)) << flags;
        EXPECT_EQ(std::filesystem::exists(folder + "/custom.lck"), std::string_view(held) == "/custom.lck")
            << flags;
        EXPECT_EQ(client->Ask("QUIT"), "+OK Velmora Unix Mailbox Broker signing off\r\n");
        server.Join();
        EXPECT_FALSE(std::filesystem::exists(folder + held)) << flags;
    }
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
    // Whatever the bytes, the octets told are those sent.
    const std::string answer = client->AskAll("RETR 1");
    std::string sent;
    for (std::size_t start = answer.find("\r\n") + 2; start < answer.size() - 3;) {
        std::size_t end = answer.find("\r\n", start) + 2;
        sent.append(answer, start + (answer[start] == '.' ? 1 : 0),
                    end - start - (answer[start] == '.' ? 1 : 0));
        start = end;
    }
    EXPECT_EQ(client->Ask("STAT"), "+OK 1 " + std::to_string(sent.size()) + "\r\n");
    EXPECT_EQ(answer.rfind("+OK " + std::to_string(sent.size()) + " octets\r\n", 0), 0u);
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

// A message's ending is served as stored. A message without a body ends with the empty line that closes
// its header: that line is not taken for the separator's, before another message or at the end of the
// file; a text with no empty line after its first line gets the header end "\r\n\r\n", in its listed
// size too. A line end is LF or CR LF, and any CR before it is text (a line of CRs is no empty line),
// wherever the line buffer cut the line.
TEST_F(UnixMailboxStoreTest, MessageEndingsAreServedAsStored) {
    const std::string empty = "Subject: empty\n\n";
    const std::string served = "Subject: empty\r\n\r\n";
    const std::string next = kSeparator1 + "Subject: next\n\nbody\n";
    // A line whose CRs the line buffer leaves at the end of a chunk.
    const std::string cut(kKVBUnixMailboxChunkLimit - 2, 'x');
    const struct {
        std::string mailbox;
        std::string firstServed;
    } kCases[] = {
        {kSeparator1 + empty, served},
        {kSeparator1 + empty + next, served},
        {kSeparator1 + empty + "\n", served},
        {kSeparator1 + empty + "\n" + next, served},
        {kSeparator1 + "Subject: body\n\ntext\n\n", "Subject: body\r\n\r\ntext\r\n"},
        {kSeparator1 + "Subject: s\n", "Subject: s\r\n\r\n\r\n"},
        {kSeparator1 + "Subject: s\n" + next, "Subject: s\r\n\r\n\r\n"},
        {kSeparator1 + "Subject: s", "Subject: s\r\n\r\n\r\n"},
        {kSeparator1 + "Subject: s\n\r\r\n" + next, "Subject: s\r\n\r\r\n\r\n\r\n"},
        {kSeparator1 + "Subject: s\r\r\n\nbody\r\r\n", "Subject: s\r\r\n\r\nbody\r\r\n"},
        {kSeparator1 + "Subject: s\r\n\r\n" + cut + "\r\r\n" + cut + "\r\n",
         "Subject: s\r\n\r\n" + cut + "\r\r\n" + cut + "\r\n"},
    };
    for (const auto& step : kCases) {
        SCOPED_TRACE(step.mailbox);
        WriteFile(mailbox, step.mailbox);
        BrokerServer server;
        auto client = LoggedIn(server);
        EXPECT_EQ(client->Ask("LIST 1"), "+OK 1 " + std::to_string(step.firstServed.size()) + "\r\n");
        EXPECT_EQ(client->AskAll("RETR 1"), "+OK " + std::to_string(step.firstServed.size()) + " octets\r\n" +
                                                step.firstServed + ".\r\n");
        client->Ask("QUIT");
    }
}

// Each message reaches the client as Python's mailbox module reads it from the file: without the
// empty line before the next separator, so a client filing it into an mbox adds no line.
TEST_F(UnixMailboxStoreTest, ServesEachMessageAsMboxReadersReadIt) {
    const char* write = R"(
import mailbox, sys
box = mailbox.mbox(sys.argv[1])
for i, body in enumerate(['one\n', 'two\n\n\nafter empty lines\n', 'no final line end']):
    m = mailbox.mboxMessage('Subject: number %d\n\n%s' % (i, body))
    m.set_from('sender@example.org Mon Jan  5 10:20:3%d 2004' % i)
    box.add(m)
box.flush()
)";
    ASSERT_EQ(RunPython(write, {mailbox}), "");
    // Trailing empty lines of the file: the last message keeps all but the separator line.
    std::ofstream(mailbox, std::ios::binary | std::ios::app) << "\n\n";
    BrokerServer server;
    auto client = LoggedIn(server);
    std::vector<std::string> args{mailbox};
    for (int number = 1; number <= 3; ++number) {
        std::string body = Body(client->AskAll("RETR " + std::to_string(number)));
        std::string lf;
        for (std::size_t i = 0; i < body.size(); ++i)
            if (!(body[i] == '\r' && i + 1 < body.size() && body[i + 1] == '\n'))
                lf += body[i];
        args.push_back(folder + "/served" + std::to_string(number));
        WriteFile(args.back(), lf);
    }
    client->Ask("QUIT");
    const char* compare = R"(
import mailbox, sys
box = mailbox.mbox(sys.argv[1])
read = [box.get_bytes(key) for key in box.keys()]
served = [open(path, 'rb').read() for path in sys.argv[2:]]
print(read == served or (read, served))
)";
    EXPECT_EQ(RunPython(compare, args), "True\n");
}

// Messages alike in Message-Id, Subject and length get distinct identifiers: the first keeps the one
// it always had, a repeat adds the CRC-32 of its own text, so that a new repeat after a deleted one
// never takes the identifier a client has seen for it.
TEST_F(UnixMailboxStoreTest, RepeatedIdentifiersGetASuffixOfTheirOwnText) {
    const std::string a = kSeparator1 + "Message-ID: <same@x>\nSubject: same\n\nbody A\n\n";
    const std::string b = kSeparator1 + "Message-ID: <same@x>\nSubject: same\n\nbody B\n\n";
    const std::string c = kSeparator1 + "Message-ID: <same@x>\nSubject: same\n\nbody C\n\n";
    const std::string other = kSeparator1 + "Message-ID: <other@x>\nSubject: other\n\nbody\n\n";
    const std::string first = Uid("VLM105:", "<same@x>", "same", a.size());
    const auto repeat = [&](const std::string& text, unsigned step = 0) {
        const uLong crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(text.data()),
                                static_cast<uInt>(text.size()));
        return first + ":" + std::to_string(static_cast<std::uint32_t>(crc) + step);
    };
    const std::string otherUid = Uid("VLM105:", "<other@x>", "other", other.size());
    const struct {
        std::string mailbox;
        std::vector<std::string> uids;
    } kCases[] = {
        {a + other + b + c, {first, otherUid, repeat(b), repeat(c)}},
        // b deleted: c keeps its identifier, and b's is free, not given to the next.
        {a + other + c, {first, otherUid, repeat(c)}},
        // An identical text steps on from its CRC-32.
        {a + b + b + a, {first, repeat(b), repeat(b, 1), repeat(a)}},
    };
    for (const auto& step : kCases) {
        WriteFile(mailbox, step.mailbox);
        BrokerServer server;
        auto client = LoggedIn(server);
        std::string expected = "+OK\r\n";
        for (std::size_t i = 0; i < step.uids.size(); ++i)
            expected += std::to_string(i + 1) + " " + step.uids[i] + "\r\n";
        EXPECT_EQ(client->AskAll("UIDL"), expected + ".\r\n");
        client->Ask("QUIT");
    }
}

// A session killed while it listed or rewrote the mailbox leaves the dotlock and a temporary file;
// the next login neither waits nor is refused, and its QUIT removes what was deleted.
TEST_F(UnixMailboxStoreTest, LeftOversOfAKilledSessionBlockNoLaterOne) {
    WriteFile(mailbox, kMailbox);
    const pid_t gone = fork();
    if (gone == 0)
        _exit(0);
    waitpid(gone, nullptr, 0);
    WriteFile(mailbox + ".lock", std::to_string(gone) + "\n");
    WriteFile(mailbox + ".tmp", kMailbox.substr(0, 30));
    const auto start = std::chrono::steady_clock::now();
    BrokerServer server;
    auto client = LoggedIn(server);
    EXPECT_LT(std::chrono::steady_clock::now() - start, KVBMailboxDotLock::kPatience / 2);
    EXPECT_TRUE(logger->Mentions("Removed the stale lock file " + mailbox + ".lock"));
    client->Ask("DELE 1");
    EXPECT_EQ(client->Ask("QUIT"), "+OK Velmora Unix Mailbox Broker signing off\r\n");
    server.Join();
    EXPECT_EQ(ReadFile(mailbox), kMailbox.substr(kPreamble.size()));
    EXPECT_TRUE(logger->Mentions("Removed " + mailbox + ".tmp, left by a session that ended without it"));
    EXPECT_FALSE(std::filesystem::exists(mailbox + ".tmp"));
    EXPECT_FALSE(std::filesystem::exists(mailbox + ".lock"));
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
              "+OK " + std::to_string(Crlf(message).size()) + " octets\r\n" + Crlf(message) + ".\r\n");
    client->Ask("QUIT");
}

} // namespace
} // namespace mailbox_test
