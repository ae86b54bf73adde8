// `velmora broker` serving a Unix mailbox (the unix kind) and an Eudora mailbox (the eudora kind) to
// Python poplib, getmail6, fetchmail and a raw client: what each client stores, the identifiers
// (computed again with Python's zlib.crc32), the rewrite at QUIT, and mailboxes it cannot serve.
#include "host/tests/BrokerClient.h"
#include "host/tests/VelmoraRun.h"
#include "host/tests/peer/BrokerPeer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace unix_mailbox_peer_test {

namespace {

using vlm::testing::BrokerPeer;
using vlm::testing::FilesIn;
using vlm::testing::PeerRun;
using vlm::testing::ReadFile;
using vlm::testing::RunShell;
using vlm::testing::ShellWord;

struct Entry {
    const char* subject;
    std::string text; // as written to the mailbox module, and as a client stores it
};

// Dot lines, a quoted ">From" line and a body line beginning "From " (which the mailbox module
// quotes when it writes it), a message without Message-ID.
const Entry kEntries[] = {
    {"first", "From: ann@example.org\nMessage-ID: <1@example.org>\nSubject: first\n\nbody one\n.\n.sig\n"},
    {"second", "From: bob@example.org\nSubject: second\n\n>From quoted\nFrom the start\n"},
    {"Order 3", "From: cid@example.org\nMessage-ID: <3@example.org>\nSubject: Order 3\n\nthird\n"},
};

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The text as the mailbox module keeps it: body lines beginning "From " quoted.
std::string Quoted(const std::string& text) {
    std::string out;
    for (const std::string& line : Lines(text))
        out += (line.starts_with("From ") ? ">" : "") + line + "\n";
    return out;
}

// The entry as a client stores it: quoted as the mailbox module keeps it, without the empty line the
// module writes after each message (the separator line), and, when it was RETR'd, the Subject marked
// by the rules (BrokerPeer::kDefaultRules). TOP answers are not filtered.
std::string Served(const Entry& entry, bool marked = true) {
    std::string text = Quoted(entry.text);
    const std::size_t at = text.find("\nSubject: Order ");
    if (marked && at != std::string::npos)
        text.insert(at + 10, "[ORDER] ");
    return text;
}

// Whether stored is text after header lines a client adds of its own (trace fields).
::testing::AssertionResult StoredAs(const std::string& stored, const std::string& text) {
    const std::vector<std::string> got = Lines(stored), want = Lines(text);
    if (got.size() < want.size() || !std::equal(want.begin(), want.end(), got.end() - want.size()))
        return ::testing::AssertionFailure() << "stored:\n" << stored << "\nexpected:\n" << text;
    for (auto line = got.begin(); line != got.end() - want.size(); ++line)
        if (!(line->starts_with("Received:") || line->starts_with("Return-Path:") ||
              line->starts_with("Delivered-To:") || line->starts_with("X-getmail-") ||
              line->starts_with("X-Fetchmail") || line->starts_with(" ") || line->starts_with("\t")))
            return ::testing::AssertionFailure() << "added line: " << *line;
    return ::testing::AssertionSuccess();
}

// Python: writes kEntries with the mailbox module (which takes its locks), prints identifiers with
// zlib.crc32, or lists the messages it reads back.
const char* const kMailboxScript = R"(
import mailbox, re, sys, zlib
mode, path = sys.argv[1], sys.argv[2]
if mode == 'write':
    box = mailbox.mbox(path)
    box.lock()
    for i, text in enumerate(sys.argv[3:]):
        message = mailbox.mboxMessage(text)
        message.set_from('sender@example.org Mon Jan  5 10:20:3%d 2004' % i)
        box.add(message)
    box.flush()
    box.unlock()
elif mode == 'uids':
    data = open(path, 'rb').read()
    starts = [m.start() for m in re.finditer(rb'^From ', data, re.M)] + [len(data)]
    for start, end in zip(starts, starts[1:]):
        header = data[start:end].split(b'\n\n', 1)[0].split(b'\n')[1:]
        def value(name):
            found = b''
            for line in header:
                if line.lower().startswith(name):
                    found = line[len(name):].lstrip(b' \t')
            return zlib.crc32(found) if found else 0
        print('%s%d:%d:%d' % (sys.argv[3], value(b'message-id:'), value(b'subject:'), end - start))
else:
    print([m['Subject'] for m in mailbox.mbox(path)])
)";

class UnixMailboxPeerTest : public ::testing::Test {
protected:
    void SetUp() override {
        mailbox = home.Path() + "/inbox";
        script = home.Path() + "/mailbox_module.py";
        WriteFile(script, kMailboxScript);
        std::string command = Python("write");
        for (const Entry& entry : kEntries)
            command += " " + ShellWord(entry.text);
        ASSERT_EQ(RunShell(command).status, 0);
        ASSERT_EQ(
            broker.AddAccount("unix", "box", "s3cret", {"File=" + mailbox, "LimitFlags=4", "Flags=0x20000"}),
            "");
        ASSERT_EQ(broker.AddAccount("eudora", "eudora", "s3cret",
                                    {"MailboxFile=" + mailbox, "LimitFlags=4", "Flags=0x10000"}),
                  "");
        ASSERT_TRUE(broker.Start()) << broker.Failure();
    }

    std::string Python(const std::string& mode) const {
        return "python3 " + ShellWord(script) + " " + mode + " " + ShellWord(mailbox);
    }
    PeerRun Poplib(const std::string& user, const std::vector<std::string>& actions) {
        return vlm::testing::RunPoplib(broker, user, "s3cret", actions);
    }
    std::string Address() const { return broker.Host() + ":" + std::to_string(broker.Port()); }

    vlm::testing::TempHome home;
    BrokerPeer broker{home};
    std::string mailbox;
    std::string script;
};

TEST_F(UnixMailboxPeerTest, PoplibGetsEachMessageWithItsIdentifier) {
    const std::string out = home.Path() + "/out";
    std::filesystem::create_directories(out);
    for (const char* user : {"box", "eudora"}) {
        std::vector<std::string> actions{"uidl"};
        for (std::size_t i = 1; i <= std::size(kEntries); ++i)
            actions.push_back("retr:" + std::to_string(i) + ":" + out + "/" + user + std::to_string(i));
        actions.insert(actions.end(), {"top:1:1", "quit"});
        const PeerRun run = Poplib(user, actions);
        ASSERT_EQ(run.status, 0) << run.output;
        const bool unix = std::string_view(user) == "box";
        const PeerRun uids = RunShell(Python("uids") + (unix ? " VLM105:" : " VLM107:"));
        std::string expected = "uidl: +OK\n";
        int n = 0;
        for (const std::string& uid : Lines(uids.output))
            expected += "uidl: " + std::to_string(++n) + " " + uid + "\n";
        n = 0;
        for (const Entry& entry : kEntries) {
            const std::string stored = ReadFile(out + "/" + user + std::to_string(++n));
            EXPECT_EQ(stored, Served(entry)) << user << n;
            // The octets sent: each line ended by CR LF, and the mark the rules put in a subject.
            const std::string quoted = Quoted(entry.text);
            const bool marked = entry.subject[0] == 'O';
            expected += "retr: +OK " +
                        std::to_string(quoted.size() + Lines(quoted).size() + (marked ? 8 : 0)) +
                        " octets subject=" + (marked ? "[ORDER] " : "") + entry.subject + " defects=0\n";
        }
        expected +=
            "top: +OK top of message follows\n| From: ann@example.org\n| Message-ID: <1@example.org>\n"
            "| Subject: first\n| \n| body one\n";
        EXPECT_NE(run.output.find(expected), std::string::npos) << run.output << "\nexpected:\n" << expected;
        EXPECT_NE(run.output.find(unix ? "quit: +OK Velmora Unix Mailbox Broker signing off"
                                       : "quit: +OK Velmora Eudora Broker signing off"),
                  std::string::npos);
    }
}

TEST_F(UnixMailboxPeerTest, GetmailEmptiesTheMailboxButEudoraNeverWrites) {
    const std::string before = ReadFile(mailbox);
    const std::string eudoraMaildir = home.Path() + "/EudoraMaildir";
    PeerRun run =
        vlm::testing::RunGetmail(broker, "eudora", "s3cret", eudoraMaildir, home.Path() + "/ge", true);
    ASSERT_EQ(run.status, 0) << run.output << broker.Log();
    EXPECT_EQ(FilesIn(eudoraMaildir + "/new").size(), std::size(kEntries));
    EXPECT_EQ(ReadFile(mailbox), before);

    const std::string maildir = home.Path() + "/Maildir";
    run = vlm::testing::RunGetmail(broker, "box", "s3cret", maildir, home.Path() + "/getmail", true);
    ASSERT_EQ(run.status, 0) << run.output << broker.Log();
    const std::vector<std::string> stored = FilesIn(maildir + "/new");
    ASSERT_EQ(stored.size(), std::size(kEntries));
    std::size_t matched = 0;
    for (const std::string& path : stored)
        for (const Entry& entry : kEntries)
            matched += StoredAs(ReadFile(path), Served(entry));
    EXPECT_EQ(matched, std::size(kEntries));
    EXPECT_EQ(ReadFile(mailbox), "");
    EXPECT_EQ(RunShell(Python("subjects")).output, "[]\n");
    EXPECT_FALSE(std::filesystem::exists(home.Path() + "/vlmlock.lck"));
}

TEST_F(UnixMailboxPeerTest, FetchmailKeepsTheMailboxAndFetchesNothingTwiceWithUidl) {
    const std::string before = ReadFile(mailbox);
    const std::string mail = home.Path() + "/fetched", work = home.Path() + "/fetchmail";
    PeerRun run = vlm::testing::RunFetchmail(broker, "box", "s3cret", mail, work, true, true);
    ASSERT_EQ(run.status, 0) << run.output << broker.Log();
    const std::vector<std::string> stored = FilesIn(mail);
    ASSERT_EQ(stored.size(), std::size(kEntries)) << run.output;
    for (std::size_t i = 0; i < stored.size(); ++i)
        EXPECT_TRUE(StoredAs(ReadFile(stored[i]), Served(kEntries[i], false)));
    // fetchmail keeping the mail reads it with TOP.
    EXPECT_NE(broker.Log().find(">>> TOP 1 "), std::string::npos);
    EXPECT_EQ(ReadFile(mailbox), before);
    run = vlm::testing::RunFetchmail(broker, "box", "s3cret", mail, work, true, true);
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_EQ(FilesIn(mail).size(), std::size(kEntries));
    EXPECT_EQ(ReadFile(mailbox), before);
}

// poplib refuses lines over 2,048 bytes: a raw client reads the 10,000-byte line.
TEST_F(UnixMailboxPeerTest, LongLineLeavesWhole) {
    const std::string line(10000, 'w');
    WriteFile(mailbox, "From someone Mon Jan  5 10:20:30 2004\nSubject: long\n\n" + line + "\n");
    vlm::testing::BrokerTestClient client(Address());
    client.Line();
    client.Send("USER box\r\nPASS s3cret\r\nRETR 1\r\n");
    client.Line();
    EXPECT_EQ(client.Line(), "+OK Velmora Unix Mailbox Broker locked and ready\r\n");
    EXPECT_EQ(client.Line(), "+OK " + std::to_string(line.size() + 19) + " octets\r\n");
    EXPECT_EQ(client.Line(), "Subject: long\r\n");
    EXPECT_EQ(client.Line(), "\r\n");
    EXPECT_EQ(client.Line(), line + "\r\n");
    EXPECT_EQ(client.Line(), ".\r\n");
    client.Send("QUIT\r\n");
    EXPECT_EQ(client.Line(), "+OK Velmora Unix Mailbox Broker signing off\r\n");
}

TEST_F(UnixMailboxPeerTest, MailboxesItCannotServeAreRefusedWithALogLine) {
    const std::string folder = home.Path() + "/folder";
    std::filesystem::create_directories(folder);
    const struct {
        const char* account;
        std::string file;
    } kCases[] = {{"missing", home.Path() + "/none"}, {"folder", folder}};
    broker.Stop();
    for (const auto& c : kCases)
        ASSERT_EQ(broker.AddAccount("unix", c.account, "s3cret",
                                    {"File=" + c.file, "LimitFlags=4", "Flags=0x20000"}),
                  "");
    ASSERT_TRUE(broker.Start()) << broker.Failure();
    for (const auto& c : kCases) {
        const PeerRun run = Poplib(c.account, {"stat"});
        EXPECT_TRUE(run.output.ends_with("pass: error: -ERR unable to lock maildrop\n")) << run.output;
        EXPECT_NE(broker.Log().find("Can't open file for reading:  " + c.file), std::string::npos)
            << broker.Log();
    }
    // The broker lives on and serves the good mailbox, unchanged.
    const std::string before = ReadFile(mailbox);
    const PeerRun good = Poplib("box", {"stat", "dele:1", "rset", "quit"});
    EXPECT_NE(good.output.find("stat: 3 "), std::string::npos) << good.output;
    EXPECT_EQ(ReadFile(mailbox), before);
    EXPECT_EQ(broker.Stop(), 0);
}

} // namespace

} // namespace unix_mailbox_peer_test
