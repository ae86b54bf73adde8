// `velmora broker` serving a Simple MAPI inbox (the simplemapi kind) over the MAPI stand-in, which
// `velmora register` entered as the mail client "Velmora MAPI", to Python poplib; each message as
// Python's email reads it.
#include "host/tests/VelmoraRun.h"
#include "host/tests/peer/BrokerPeer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

using vlm::testing::BrokerPeer;
using vlm::testing::PeerRun;
using vlm::testing::RunShell;
using vlm::testing::ShellWord;

// Python: the header lines, the MIME structure, and each file part's name and content.
const char* const kShapeScript = R"(
import email, email.policy, sys
with open(sys.argv[1], 'rb') as f:
    message = email.message_from_bytes(f.read(), policy=email.policy.default)
for name in ('Date', 'From', 'To', 'Subject'):
    print('%s=%s' % (name, message[name]))
print('type=%s defects=%d' % (message.get_content_type(), len(message.defects)))
for part in message.walk():
    if part.is_multipart():
        continue
    if part.get_filename():
        print('file %s=%r' % (part.get_filename(), part.get_content()))
    else:
        print('text=%r' % part.get_content())
)";

// Two accounts serve one inbox of three messages and differ only in their Flags. SetUp writes the
// inbox as text files, adds both accounts and starts the broker, so a test has only to run
// sessions and then look at the files. What one session deletes is missing from the next.
class SimpleMAPIPeerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before the broker starts, so that it inherits the zone. The message's 08:05 is UTC,
        // and Berlin in January is one hour ahead, which gives the 09:05 +0100 that the test
        // expects.
        setenv("TZ", "Europe/Berlin", 1);
        // The path names the profile, the store and the folder. "Work" must agree with
        // provider.txt and with ProfileName in the accounts.
        inbox = home.Path() + "/mapi/Work/Personal/Inbox";
        std::filesystem::create_directories(inbox);
        Write(home.Path() + "/mapi/provider.txt", "DefaultProfile: Work\n");
        Write(home.Path() + "/mapi/Work/Personal/store.txt", "0x3001001E: Personal\n");
        // The full case: unread, with a date, sender, recipient, a line that starts with a dot,
        // and an attachment.
        Write(inbox + "/0001.msg",
              "0x0037001E: Order 1\n0x0E070003: 0\n0x0E060040: 2024-01-15 08:05:00\n"
              "0x0C1A001E: Ann\n0x0C1E001E: SMTP\n0x0C1F001E: ann@example.org\n"
              "0x1000001E: <<END\nHello\n.hidden dot\nthird line\nEND\n"
              "[recipient]\n0x3001001E: Bob\n0x3002001E: SMTP\n0x3003001E: bob@example.org\n"
              "[attachment]\n0x3707001E: notes.txt\n0x37010102: 68656c6c6f0d0a\n");
        // Its flags value of 1 marks it as read, so only an account that serves every message
        // lists it.
        Write(inbox + "/0002.msg", "0x0037001E: already read\n0x0E070003: 1\n");
        // Has neither date, sender nor recipient, to show what the broker makes of a message with
        // almost nothing set.
        Write(inbox + "/0003.msg", "0x0037001E: plain\n0x0E070003: 0\n0x1000001E: just text\n");
        // 0x10C02 is 0x10000 with 0x800, 0x400 and 0x2 added, so the two accounts differ in just
        // these three bits. ClientName is in small letters although the client is registered as
        // "Velmora MAPI": the name must be found regardless of case.
        for (const auto& [name, flags] : {std::pair{"kept", "0x10000"}, std::pair{"removing", "0x10C02"}})
            ASSERT_EQ(broker.AddAccount("simplemapi", name, "s3cret",
                                        {"ClientName=velmora mapi", "ProfileName=Work", "LimitFlags=4",
                                         std::string("Flags=") + flags}),
                      "");
        ASSERT_TRUE(broker.Start()) << broker.Failure();
    }
    // The zone belongs to the whole test process, and later tests must not inherit it.
    void TearDown() override { unsetenv("TZ"); }

    static void Write(const std::string& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    // Runs the script on a stored message and returns what Python reads in it. It uses EXPECT
    // because ASSERT cannot be used in a function that returns a value; on failure the caller
    // compares the error output.
    std::string Shape(const std::string& file) {
        const std::string script = home.Path() + "/shape.py";
        Write(script, kShapeScript);
        const PeerRun run = RunShell("python3 " + ShellWord(script) + " " + ShellWord(file));
        EXPECT_EQ(run.status, 0) << run.output;
        return run.output;
    }

    vlm::testing::TempHome home;
    BrokerPeer broker{home};
    std::string inbox;
};

TEST_F(SimpleMAPIPeerTest, UnreadListingFilesAsPartsAndDeletionOnlyWhenAsked) {
    const std::string out = home.Path() + "/out";
    std::filesystem::create_directories(out);
    // This session must come first: it removes 0001.msg, and the message numbers of the second one
    // depend on that. It lists the two unread messages, 0001 and 0003.
    PeerRun run = vlm::testing::RunPoplib(
        broker, "removing", "s3cret",
        {"stat", "list", "retr:1:" + out + "/1", "top:1:0", "top:1:2", "dele:1", "quit"});
    ASSERT_EQ(run.status, 0) << run.output << broker.Log();
    // The rules mark the subject of what they select: the message went through them.
    const std::string header = "| Date: Mon, 15 Jan 2024 09:05:00 +0100\n| From: \"Ann\" <ann@example.org>\n"
                               "| To: \"Bob\" <bob@example.org>\n| Subject: Order 1\n| \n";
    // Both messages are given as 1024 octets, though their lengths differ, so the size is a fixed
    // figure and not a measured one. The subject has its mark in RETR but not in TOP, which does
    // not go through the rules.
    const std::string expected =
        "stat: 2 2048\nlist: +OK 2 messages (2048) octets\nlist: 1 1024\nlist: 2 1024\n"
        "retr: +OK 1024 octets subject=[ORDER] Order 1 defects=0\n"
        "top: +OK top of message follows\n" +
        header + "top: +OK top of message follows\n" + header +
        "| Hello\n| .hidden dot\ndele: +OK message 1 deleted\n"
        "quit: +OK Velmora Simple MAPI Broker signing off\n";
    // Searched for and not compared whole, as the lines of greeting and login come before it.
    EXPECT_NE(run.output.find(expected), std::string::npos) << run.output;
    // Checks the stored file by its parts, so the test does not depend on the boundary or the
    // encoding chosen for the attachment.
    EXPECT_EQ(Shape(out + "/1"),
              "Date=Mon, 15 Jan 2024 09:05:00 +0100\nFrom=Ann <ann@example.org>\n"
              "To=Bob <bob@example.org>\nSubject=[ORDER] Order 1\ntype=multipart/mixed defects=0\n"
              "text='Hello\\n.hidden dot\\nthird line\\n\\n'\nfile notes.txt='hello\\r\\n'\n");
    EXPECT_FALSE(std::filesystem::exists(inbox + "/0001.msg"));
    EXPECT_TRUE(std::filesystem::exists(inbox + "/0002.msg"));

    // Without 0x800, 0x400 and 0x2: every message, the text alone, and DELE keeps the file.
    run =
        vlm::testing::RunPoplib(broker, "kept", "s3cret", {"stat", "retr:2:" + out + "/2", "dele:2", "quit"});
    ASSERT_EQ(run.status, 0) << run.output << broker.Log();
    // Again two messages, but now 0002, which is read, and 0003. Message 2 is therefore the plain
    // one.
    EXPECT_NE(run.output.find("stat: 2 2048\n"), std::string::npos) << run.output;
    // With nothing to fill them, Date is left out altogether, while From and To read as empty.
    EXPECT_EQ(Shape(out + "/2"), "Date=None\nFrom=\nTo=\nSubject=plain\ntype=text/plain defects=0\n"
                                 "text='just text\\n\\n'\n");
    // DELE was followed by QUIT, which would have committed it; the file stays because of the
    // account's flags.
    EXPECT_TRUE(std::filesystem::exists(inbox + "/0003.msg"));
}

} // namespace
