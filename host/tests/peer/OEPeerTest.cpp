// `velmora broker` serving an Outlook Express folder file (the oe kind) to Python poplib and getmail6:
// the listing, the identifiers (computed again with Python's zlib.crc32), the text of each message's
// chain of blocks, and a folder file that no session changes.
#include "framework/dbx/DbxHeader.h"
#include "framework/tests/DbxWriter.h"
#include "host/tests/VelmoraRun.h"
#include "host/tests/peer/BrokerPeer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

using vlm::testing::BrokerPeer;
using vlm::testing::FilesIn;
using vlm::testing::PeerRun;
using vlm::testing::ReadFile;
using vlm::testing::RunShell;
using vlm::testing::ShellWord;

// A dot line split over two blocks, a message the rules mark, a message without field 0x02 (not
// listed), and a text without an empty line.
const std::vector<DbxTestMessage> kMessages = {
    {{"From: ann@example.org\r\nSubject: first\r\n\r\nbody one\r\n", ".\r\n..two\r\nend\r\n"},
     "<1@example.org>",
     "first",
     0x01D9A1B2C3D4E5F6},
    {{"From: bob@example.org\r\nSubject: draft\r\n\r\nnot listed\r\n"}, "<2@example.org>", "draft", 2, false},
    {{"From: cid@example.org\r\nSubject: Order 3\r\n\r\n", "third\r\n"}, "<3@example.org>", "Order 3", 3},
    {{"From: dan@example.org\r\nSubject: header only"}, "", "header only", 4},
};

// Blocks are chained with nothing between them, and the length of this CRLF text is the size the
// broker must report: 66 for the first message, 50 for "Order 3" and 43 for the last.
std::string Joined(const DbxTestMessage& message) {
    std::string text;
    for (const std::string& block : message.blocks)
        text += block;
    return text;
}

// The text as poplib hands it back: lines joined by LF.
std::string AsStored(std::string text) {
    // Each pass turns one CRLF into LF and shortens the text by one, so the search from the start
    // ends once no pair is left.
    for (std::size_t at; (at = text.find("\r\n")) != std::string::npos;)
        text.replace(at, 2, "\n");
    return text;
}

// Python: the identifier of each listed message from the test's texts.
const char* const kUidScript = R"(
import sys, zlib
for i, item in enumerate(sys.argv[1:]):
    message_id, subject, saved, length = item.split('|')
    crc = lambda text: zlib.crc32(text.encode()) if text else 0
    print('uidl: %d VLM105:%d:%d:%s:%s' % (i + 1, crc(message_id), crc(subject), saved, length))
)";

// Each test gets a folder file written from kMessages and a running broker with one account on it.
// Messages are numbered as listed, so message 2 of a session is the third entry of kMessages.
class OEPeerTest : public ::testing::Test {
protected:
    void SetUp() override {
        dbx = home.Path() + "/Identities/Inbox.dbx";
        std::filesystem::create_directories(home.Path() + "/Identities");
        DbxImage image(DbxHeader::kMessageFileKind);
        image.AppendMessageFolder(kMessages, 2);
        std::ofstream(dbx, std::ios::binary) << image.Bytes();
        // The store folder reaches the account through an environment variable, as a profile path does.
        setenv("VLM_OE_STORE", home.Path().c_str(), 1);
        ASSERT_EQ(broker.AddAccount("oe", "oe", "s3cret",
                                    {"FolderDir=%VLM_OE_STORE%/Identities/", "FolderFile=Inbox.dbx",
                                     "LimitFlags=4", "Flags=0x10000"}),
                  "");
        // Started only after setenv, because a child process gets the environment as it is at its
        // start.
        ASSERT_TRUE(broker.Start()) << broker.Failure();
    }
    // The variable belongs to the whole test process, so it is removed before another test can see
    // the path of a past home. GoogleTest calls this after a failed SetUp too.
    void TearDown() override { unsetenv("VLM_OE_STORE"); }

    PeerRun Poplib(const std::vector<std::string>& actions) {
        return vlm::testing::RunPoplib(broker, "oe", "s3cret", actions);
    }

    vlm::testing::TempHome home;
    BrokerPeer broker{home};
    std::string dbx;
};

TEST_F(OEPeerTest, PoplibGetsTheListedMessagesByteForByte) {
    const std::string out = home.Path() + "/out";
    std::filesystem::create_directories(out);
    const PeerRun run =
        Poplib({"stat", "list", "uidl", "retr:1:" + out + "/1", "retr:2:" + out + "/2",
                "retr:3:" + out + "/3", "top:1:0", "top:3:5", "top:2:1", "dele:1", "top:1:0"});
    ASSERT_EQ(run.status, 0) << run.output;

    std::string uidArgs;
    std::vector<const DbxTestMessage*> listed;
    for (const DbxTestMessage& message : kMessages)
        if (message.withTimeCreated) {
            // The pointers stay valid because kMessages never changes. The draft is left out, so
            // listed[i] is message i + 1 of the session.
            listed.push_back(&message);
            // One shell-quoted argument per message, split at '|' by the script, so no field may
            // contain one. Only the low 32 bits of the saved time count: 0x01D9A1B2C3D4E5F6
            // becomes 0xC3D4E5F6, printed as 3285509622.
            uidArgs += " " + ShellWord(message.messageId + "|" + message.subject + "|" +
                                       std::to_string(std::uint32_t(message.timeSaved)) + "|" +
                                       std::to_string(Joined(message).size()));
        }
    const std::string script = home.Path() + "/uids.py";
    std::ofstream(script) << kUidScript;
    const PeerRun uids = RunShell("python3 " + ShellWord(script) + uidArgs);
    ASSERT_EQ(uids.status, 0) << uids.output;

    // The total is 66 + 50 + 43, so the expected text starts with "stat: 3 159".
    std::size_t octets = 0;
    std::string list = "list: +OK 3 messages (";
    std::string sizes;
    for (std::size_t i = 0; i < listed.size(); ++i) {
        octets += Joined(*listed[i]).size();
        sizes += "list: " + std::to_string(i + 1) + " " + std::to_string(Joined(*listed[i]).size()) + "\n";
    }
    const std::string expected = "stat: 3 " + std::to_string(octets) + "\n" + list + std::to_string(octets) +
                                 ") octets\n" + sizes + "uidl: +OK\n" + uids.output;
    EXPECT_NE(run.output.find(expected), std::string::npos) << run.output << "\nexpected:\n" << expected;

    // The lines "." and "..two" must come back unchanged: a dot added for the transfer is taken
    // off again by poplib.
    EXPECT_EQ(ReadFile(out + "/1"), AsStored(Joined(*listed[0])));
    std::string order = AsStored(Joined(*listed[1]));
    // The first match is in the Subject line, as the body says only "third". The mark adds eight
    // characters that the listed size of 50 does not count.
    order.insert(order.find("Order 3"), "[ORDER] ");
    EXPECT_EQ(ReadFile(out + "/2"), order);
    // A text without a line end and without an empty line gets both.
    EXPECT_EQ(ReadFile(out + "/3"), AsStored(Joined(*listed[2])) + "\n\n\n");
    EXPECT_NE(run.output.find("retr: +OK " + std::to_string(Joined(*listed[0]).size()) +
                              " octets subject=first defects=0\n"),
              std::string::npos)
        << run.output;

    // Answers follow the order of the calls: 1, 3, 2. Message 3 has no body, so asking for five
    // lines gives only its header, and message 2 shows its subject without the mark that RETR
    // adds. A deleted message can no longer be addressed within the session.
    const std::string tops =
        "top: +OK top of message follows\n| From: ann@example.org\n| Subject: first\n| \n"
        "top: +OK top of message follows\n| From: dan@example.org\n| Subject: header only\n"
        "top: +OK top of message follows\n| From: cid@example.org\n| Subject: Order 3\n| \n"
        "| third\n"
        "dele: +OK message 1 deleted\n"
        "top:1:0: error: -ERR no such message\n";
    EXPECT_NE(run.output.find(tops), std::string::npos) << run.output;
}

TEST_F(OEPeerTest, DeleteChangesNothingAndGetmailFetchesEachMessageOnce) {
    const std::string before = ReadFile(dbx);
    // POP3 carries deletions out at quit, so the file is compared only after a session that ends
    // that way.
    PeerRun run = Poplib({"dele:1", "dele:2", "quit"});
    EXPECT_NE(run.output.find("quit: +OK Velmora Outlook Express Broker signing off"), std::string::npos)
        << run.output;
    EXPECT_EQ(ReadFile(dbx), before);

    const std::string maildir = home.Path() + "/Maildir", work = home.Path() + "/getmail";
    // Both runs share maildir and work, so the second builds on what the first left there.
    run = vlm::testing::RunGetmail(broker, "oe", "s3cret", maildir, work, true, false);
    ASSERT_EQ(run.status, 0) << run.output << broker.Log();
    // All three listed messages arrive, including the two marked deleted in the poplib session
    // before.
    EXPECT_EQ(FilesIn(maildir + "/new").size(), 3u) << run.output;
    EXPECT_EQ(ReadFile(dbx), before);
    run = vlm::testing::RunGetmail(broker, "oe", "s3cret", maildir, work, true, false);
    ASSERT_EQ(run.status, 0) << run.output << broker.Log();
    // Still three: the identifiers have not changed, so getmail delivers nothing twice.
    EXPECT_EQ(FilesIn(maildir + "/new").size(), 3u) << run.output;
    EXPECT_NE(run.output.find("0 messages"), std::string::npos) << run.output;
    EXPECT_EQ(ReadFile(dbx), before);
}

} // namespace
