// KVBIMAPClient against Dovecot: what it lists and loads equals what Python's imaplib reads, it
// leaves \Seen as it was, carries out deletions folder by folder at Disconnect, and raises each
// failure with its own text.
#include "connectors/imap/IMAPClient.h"
#include "connectors/tests/BrokerTestSupport.h"
#include "connectors/tests/peer/IMAPMailbox.h"
#include "framework/persistence/NameCrc32.h"

#include "DovecotServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>

namespace {

using broker_test::Ansi;
using broker_test::BstrOf;
using broker_test::TextOf;
using imap_test::IMAPMailbox;
using imap_test::SeedMessage;
using imap_test::StoredMessage;

constexpr char kUser[] = "imapclient";
constexpr char kPassword[] = "client secret";
constexpr char kQuotedUser[] = "imapquoted";
// A quoted string in IMAP has to escape the quotes and the backslash, and the blank rules out
// sending the password bare.
constexpr char kQuotedPassword[] = "two words \"quoted\" back\\slash";
constexpr char kDrafts[] = "INBOX.Drafts";
constexpr char kYear[] = "2023";
// "Entwürfe" in IMAP's modified UTF-7.
constexpr char kUmlaut[] = "Entw&APw-rfe";

// Turns a comma-separated list of flag names into the bits get_MessageInfo reports.
// "\\Flagged,\\Answered" gives 0x4 | 0x2 = 0x6; a name not in the table, such as the "-" of the
// seeds, adds nothing.
LONG FlagBits(const std::string& flags) {
    static const std::map<std::string, LONG> kBits{{"\\Seen", 0x1},    {"\\Answered", 0x2},
                                                   {"\\Flagged", 0x4}, {"\\Deleted", 0x8},
                                                   {"\\Draft", 0x10},  {"\\Recent", 0x20}};
    LONG bits = 0;
    for (std::size_t at = 0; at < flags.size();) {
        // The last name has no comma after it, so find gives npos and min cuts it to the length.
        // The position then moves past the end and the loop stops.
        std::size_t end = std::min(flags.find(',', at), flags.size());
        if (auto bit = kBits.find(flags.substr(at, end - at)); bit != kBits.end())
            bits |= bit->second;
        at = end + 1;
    }
    return bits;
}

// Counts only lines closed by CR LF: "a\r\nb" gives just "a". Empty lines are kept, so lists that
// run in parallel stay aligned.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t at = 0, end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
        lines.push_back(text.substr(at, end - at));
    return lines;
}

// Public: the failure table's steps reach the fixture through a reference.
class IMAPClientTest : public broker_test::BrokerTest {
public:
    static void SetUpTestSuite() {
        BrokerTest::SetUpTestSuite();
        // Both before any login: Dovecot may miss a change of its password file within the second.
        DovecotServer::Shared().AddUser(kUser, kPassword);
        DovecotServer::Shared().AddUser(kQuotedUser, kQuotedPassword);
    }

    // Each test starts with a client of its own that has no connection and no noted deletions.
    void SetUp() override {
        BrokerTest::SetUp();
        ASSERT_EQ(vlm::CreateObject(client), S_OK);
    }
    void TearDown() override {
        client.Reset();
        BrokerTest::TearDown();
    }

    static IMAPMailbox Mailbox() { return IMAPMailbox(DovecotServer::Shared().ImapPort(), kUser, kPassword); }

    // A connector open to Dovecot's IMAP port.
    static ComPtr<CKVBSocketConnector> OpenConnector() {
        ComPtr<CKVBSocketConnector> connector;
        EXPECT_EQ(vlm::CreateObject(connector), S_OK);
        connector->put_Timeout(10000);
        connector->Open(nullptr, BstrOf("127.0.0.1").Get(), DovecotServer::Shared().ImapPort(), 0);
        return connector;
    }

    // Opens a new connector on each call, so one test can run two sessions with the same client.
    // The assignment drops the fixture's hold on the former connector.
    void Connect(const std::string& password = kPassword) {
        connector = OpenConnector();
        client->Connect(connector.Get(), BstrOf(kUser).Get(), BstrOf(password).Get(), 3);
    }

    // Selecting and loading belong together: the message numbers the tests use are positions in
    // the table LoadMessagesInfo fills. A failed ASSERT leaves only this helper, not the test,
    // while a raised ComError passes through to RaisedBy.
    void Select(const std::string& folder) {
        client->SelectFolder(BstrOf(folder).Get());
        ASSERT_EQ(client->LoadMessagesInfo(), S_OK);
    }

    // Uses EXPECT because ASSERT can't be used in a function that returns a value.
    ComPtr<IKVBMessage> NewMessage() {
        ComPtr<IKVBMessage> message;
        EXPECT_EQ(CoCreateInstance(CLSID_KVBMessage, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_PPV_ARGS(message.ReleaseAndGetAddressOf())),
                  S_OK);
        return message;
    }

    // The "(none)" keeps a message without text apart from one whose text is empty.
    static std::string MessageText(IKVBMessage* message) {
        ComPtr<IDispatch> text;
        ComPtr<IKVBDataObject> data;
        if (FAILED(message->get_Message(text.ReleaseAndGetAddressOf())) || !text || FAILED(text.As(data)))
            return "(none)";
        return TextOf(data.Get());
    }

    // The commands sent, in order, without their tags.
    std::vector<std::string> SentCommands() const {
        // Drops the first two characters of each logged group, then keeps the lines that carry a
        // tag. In ">>> VLM0001 LOGIN x" the search from position 4 finds the blank after the tag,
        // at 11, which leaves "LOGIN x".
        std::vector<std::string> sent;
        for (const std::string& group : logger->Lines())
            for (const std::string& line : SplitLines(group.substr(2)))
                if (line.rfind(">>> VLM", 0) == 0)
                    sent.push_back(line.substr(line.find(' ', 4) + 1));
        return sent;
    }

    // The description of the ComError that step raises; "" when it raises none.
    static std::string RaisedBy(const std::function<void()>& step) {
        // Only ComError is caught; any other exception goes on and fails the test. A failure that
        // is merely returned as an HRESULT also gives "".
        try {
            step();
        } catch (const vlm::ComError& error) {
            EXPECT_EQ(error.Error(), E_FAIL);
            return error.what();
        }
        return "";
    }

    ComPtr<CKVBIMAPClient> client;
    ComPtr<CKVBSocketConnector> connector;
};

// The tests rely on the order: three messages in Drafts, the first seen and the third not, then
// two in the year folder. The texts cover a line with a lone dot, leading dots, 8-bit bytes and a
// body without a final line end.
const std::vector<SeedMessage> kSeed = {
    {kDrafts, "\\Seen", "From: a@example.org\r\nSubject: First\r\n\r\nHello\r\n.\r\n..two dots\r\n"},
    {kDrafts, "\\Flagged,\\Answered", "Subject: Second\r\nX-Bytes: caf\xe9\r\n\r\n8-bit \xe9\xff body\r\n"},
    {kDrafts, "-", "Subject: Third\r\n\r\nno line end at the end"},
    {kYear, "-", "Subject: Year one\r\n\r\nA\r\n"},
    {kYear, "\\Draft", "Subject: Year two\r\n\r\nB\r\n"},
    {kUmlaut, "-", "Subject: Umlaut folder\r\n\r\nC\r\n"},
};

TEST_F(IMAPClientTest, ListsAndLoadsWhatImaplibReadsAndLeavesSeenAsItWas) {
    const IMAPMailbox mailbox = Mailbox();
    mailbox.Seed({kDrafts, kYear, kUmlaut}, kSeed);
    Connect();

    // The two texts run in parallel, one line per folder. Each pair is joined with a tab to match
    // the form of mailbox.Folders(), and the comparison covers the order as well.
    vlm::Bstr delimiters;
    vlm::Bstr folders;
    ASSERT_EQ(client->LoadFoldersInfo(delimiters.ReleaseAndGetAddressOf(), folders.ReleaseAndGetAddressOf()),
              S_OK);
    const std::vector<std::string> delimiterLines = SplitLines(Ansi(delimiters.Get()));
    const std::vector<std::string> folderLines = SplitLines(Ansi(folders.Get()));
    ASSERT_EQ(delimiterLines.size(), folderLines.size());
    std::vector<std::string> listed;
    for (std::size_t i = 0; i < folderLines.size(); ++i)
        listed.push_back(delimiterLines[i] + "\t" + folderLines[i]);
    EXPECT_EQ(listed, mailbox.Folders());
    // INBOX and the three seeded folders.
    EXPECT_EQ(listed.size(), 4u) << Ansi(folders.Get());

    // What imaplib read before the client opened each folder; kept for the \Seen comparison after
    // the session.
    std::map<std::string, std::vector<StoredMessage>> before;
    for (const char* folder : {"INBOX", kDrafts, kYear, kUmlaut}) {
        SCOPED_TRACE(folder);
        before[folder] = mailbox.Read(folder);
        Select(folder);
        const std::vector<StoredMessage>& expected = before[folder];
        // Starts at -1 so that a size left unset can't pass for an empty folder.
        LONG size = -1;
        client->get_QueueSize(&size);
        ASSERT_EQ(size, LONG(expected.size()));
        // Made unsigned so that a checksum with the top bit set doesn't print with a minus sign in
        // the pattern below.
        const unsigned crc = static_cast<unsigned>(KVBNameCRC32(folder));
        for (LONG i = 0; i < size; ++i) {
            LONG uid = 0, octets = -1, flags = 0;
            vlm::Bstr uidText;
            ASSERT_EQ(client->get_MessageInfo(i, &uid, uidText.ReleaseAndGetAddressOf(), &octets, &flags),
                      S_OK);
            const StoredMessage& stored = expected[static_cast<std::size_t>(i)];
            EXPECT_EQ(static_cast<unsigned>(uid), stored.uid);
            // The folder checksum and the UID must match exactly; the field between them only has
            // to be a number without a leading zero.
            EXPECT_TRUE(std::regex_match(
                Ansi(uidText.Get()),
                std::regex("VLM109:" + std::to_string(crc) + ":[1-9][0-9]*:" + std::to_string(stored.uid))))
                << Ansi(uidText.Get());
            EXPECT_EQ(octets, LONG(stored.text.size())) << "RFC822.SIZE";
            // \Recent belongs to whichever session saw the message first.
            EXPECT_EQ(flags & ~0x20, FlagBits(stored.flags) & ~0x20) << stored.flags;

            ComPtr<IKVBMessage> message = NewMessage();
            ASSERT_EQ(client->LoadMessage(i, message.Get()), S_OK);
            EXPECT_EQ(MessageText(message.Get()), stored.text);
            // Loads into the same message object, so the comparison also shows that the header
            // replaces the full text loaded before.
            ASSERT_EQ(client->LoadHeader(i, message.Get()), S_OK);
            EXPECT_EQ(MessageText(message.Get()), stored.header);
            // Checks the expected side: the header must include the blank line that ends it, or
            // the comparison above would prove less.
            EXPECT_EQ(stored.header.substr(stored.header.size() - 4), "\r\n\r\n");
        }
    }
    // Disconnect comes before Close because it still has commands to send, LOGOUT at the least.
    EXPECT_EQ(client->Disconnect(), S_OK);
    connector->Close();

    // Compares the \Seen bit alone, since \Recent may differ from one session to the next.
    for (const auto& [folder, messages] : before) {
        const std::vector<StoredMessage> after = mailbox.Read(folder);
        ASSERT_EQ(after.size(), messages.size()) << folder;
        for (std::size_t i = 0; i < after.size(); ++i)
            EXPECT_EQ(FlagBits(after[i].flags) & 0x1, FlagBits(messages[i].flags) & 0x1)
                << folder << " " << i;
    }
    // Makes sure the comparison above met both kinds, a message that was seen and one that wasn't.
    // With only seen messages it would hold even if loading set the flag.
    EXPECT_EQ(FlagBits(before[kDrafts][0].flags) & 0x1, 0x1);
    EXPECT_EQ(FlagBits(before[kDrafts][2].flags) & 0x1, 0);
}

TEST_F(IMAPClientTest, DeletesFolderByFolderAtDisconnectInTheOrderOfTheCalls) {
    const IMAPMailbox mailbox = Mailbox();
    mailbox.Seed({kDrafts, kYear, kUmlaut}, kSeed);
    // Taken before the deletions, because the server assigns the UIDs and the deleted messages
    // can't be asked for theirs later.
    const std::vector<StoredMessage> drafts = mailbox.Read(kDrafts);
    const std::vector<StoredMessage> year = mailbox.Read(kYear);
    Connect();
    Select(kDrafts);
    // Number 2 goes before number 0 so that the ascending order of the UIDs sent later can't come
    // from the order of the calls. Both numbers refer to the table Select loaded, which the first
    // call leaves as it is.
    ASSERT_EQ(client->DeleteMessage(2), S_OK);
    ASSERT_EQ(client->DeleteMessage(0), S_OK);
    Select(kYear);
    ASSERT_EQ(client->DeleteMessage(0), S_OK);
    // Marks where Disconnect's commands begin. The STORE and EXPUNGE commands are expected after
    // this point, so the DeleteMessage calls only note what is to go.
    const std::size_t sentBefore = SentCommands().size();
    EXPECT_EQ(client->Disconnect(), S_OK);
    connector->Close();

    // One UID STORE per folder, its UIDs in ascending order, and, Dovecot having UIDPLUS, the UID
    // EXPUNGE of the same set.
    const auto set = [](std::vector<unsigned> uids) {
        // Each UID is written as a range of one: 7 and 5 give "5:5,7:7".
        std::sort(uids.begin(), uids.end());
        std::string set;
        for (unsigned uid : uids)
            set += (set.empty() ? "" : ",") + std::to_string(uid) + ":" + std::to_string(uid);
        return set;
    };
    const std::string draftsSet = set({drafts[2].uid, drafts[0].uid}), yearSet = set({year[0].uid});
    const std::vector<std::string> sent = SentCommands();
    // Both folders are selected anew, even the year folder that was current when Disconnect began.
    // Drafts comes first because its first deletion was asked for first.
    EXPECT_EQ(std::vector<std::string>(sent.begin() + static_cast<std::ptrdiff_t>(sentBefore), sent.end()),
              (std::vector<std::string>{
                  "SELECT \"INBOX.Drafts\"", "UID STORE " + draftsSet + " +FLAGS (\\Deleted)",
                  "UID EXPUNGE " + draftsSet, "SELECT \"2023\"",
                  "UID STORE " + yearSet + " +FLAGS (\\Deleted)", "UID EXPUNGE " + yearSet, "LOGOUT"}));
    // Only the middle message, number 1, was not deleted; its UID shows that the right two went.
    const std::vector<StoredMessage> draftsAfter = mailbox.Read(kDrafts);
    ASSERT_EQ(draftsAfter.size(), 1u);
    EXPECT_EQ(draftsAfter[0].uid, drafts[1].uid);
    const std::vector<StoredMessage> yearAfter = mailbox.Read(kYear);
    ASSERT_EQ(yearAfter.size(), 1u);
    EXPECT_EQ(yearAfter[0].uid, year[1].uid);

    // The lists stay, emptied: a later session selects their folders again and stores nothing.
    Connect();
    // Counted after Connect, so the login isn't part of the comparison.
    const std::size_t sentAgain = SentCommands().size();
    EXPECT_EQ(client->Disconnect(), S_OK);
    const std::vector<std::string> second = SentCommands();
    EXPECT_EQ(std::vector<std::string>(second.begin() + static_cast<std::ptrdiff_t>(sentAgain), second.end()),
              (std::vector<std::string>{"SELECT \"INBOX.Drafts\"", "SELECT \"2023\"", "LOGOUT"}));
}

// A failure in the middle of Disconnect stops it there: the later folders keep their messages.
TEST_F(IMAPClientTest, StopsDisconnectAtAFolderThatCannotBeSelectedAgain) {
    const IMAPMailbox mailbox = Mailbox();
    mailbox.Seed({kDrafts, kYear, kUmlaut}, kSeed);
    Connect();
    Select(kDrafts);
    ASSERT_EQ(client->DeleteMessage(0), S_OK);
    Select(kYear);
    ASSERT_EQ(client->DeleteMessage(0), S_OK);
    // Another session removes the folder while the client still has a deletion noted for it, so
    // the SELECT that Disconnect sends is answered NO.
    mailbox.Delete(kDrafts);

    const std::string raised = RaisedBy([&] { client->Disconnect(); });
    EXPECT_EQ(raised.rfind(
                  "IMAPConnector::SelectFolder -> Can't process SELECT command: the server answered NO ", 0),
              0u)
        << raised;
    const std::vector<std::string> sent = SentCommands();
    // The failed SELECT is the last command: neither the year folder's deletion nor a LOGOUT
    // follows.
    EXPECT_EQ(sent.back(), "SELECT \"INBOX.Drafts\"");
    // Both messages are still there, although one of them was marked for deletion.
    EXPECT_EQ(mailbox.Read(kYear).size(), 2u);
}

TEST_F(IMAPClientTest, LogsInAndSelectsWithBlanksQuotesAndBackslashes) {
    // The name ends in a backslash, which would escape the closing quote if it were sent as it
    // stands.
    const std::string folder = "My \"odd\" box\\";
    IMAPMailbox(DovecotServer::Shared().ImapPort(), kQuotedUser, kQuotedPassword)
        .Seed({folder}, {{folder, "-", "Subject: Odd\r\n\r\nD\r\n"}});
    connector = OpenConnector();
    client->Connect(connector.Get(), BstrOf(kQuotedUser).Get(), BstrOf(kQuotedPassword).Get(), 3);
    Select(folder);
    LONG size = 0;
    client->get_QueueSize(&size);
    EXPECT_EQ(size, 1);
    // The user name needs no quoting and appears bare, while the password is logged as asterisks.
    EXPECT_TRUE(logger->Mentions(">>> VLM0001 LOGIN imapquoted *****"));
    // Looks for a part of the password that has no quote or backslash, so it would be found in the
    // escaped form as well as in the plain one.
    EXPECT_FALSE(logger->Mentions("two words"));
    EXPECT_EQ(client->Disconnect(), S_OK);
}

TEST_F(IMAPClientTest, RaisesEachFailureWithItsText) {
    // Drafts holds a single message, so 0 is the only valid number in the steps below: 1 is the
    // first past the table and -1 lies before it.
    Mailbox().Seed({kDrafts}, {kSeed[0]});
    // Each step brings the client to the point of failure and error is the start of the text it
    // must raise. The steps capture nothing and get the fixture as an argument.
    const struct {
        const char* name;
        std::function<void(IMAPClientTest&)> steps;
        const char* error;
    } kCases[] = {
        {"wrong password", [](IMAPClientTest& t) { t.Connect("wrong"); },
         "IMAPConnector::Connect -> Can't process LOGIN response: the server answered NO "
         "[AUTHENTICATIONFAILED]"},
        {"password with a line feed", [](IMAPClientTest& t) { t.Connect("secret\nA2 LOGOUT"); },
         "IMAPConnector::Connect -> Can't process LOGIN response"},
        {"no folder selected",
         [](IMAPClientTest& t) {
             t.Connect();
             t.client->LoadMessagesInfo();
         },
         "IMAPConnector::LoadMessagesInfo -> Please, select work folder first"},
        {"missing folder",
         [](IMAPClientTest& t) {
             t.Connect();
             // SelectFolder raises inside Select, so the ASSERT on LoadMessagesInfo there is never
             // reached.
             t.Select("No such folder");
         },
         "IMAPConnector::SelectFolder -> Can't process SELECT command: the server answered NO "},
        {"folder with a carriage return",
         [](IMAPClientTest& t) {
             t.Connect();
             // A carriage return sent as it is could end the command line and turn the rest of the
             // name into a command of its own. The checks after the loop look for that rest in the
             // log.
             t.Select("INBOX\rA3 LOGOUT");
         },
         "IMAPConnector::SelectFolder -> Can't process SELECT command"},
        {"message info past the table",
         [](IMAPClientTest& t) {
             t.Connect();
             t.Select(kDrafts);
             // The number is expected to be refused before any of the null results is needed.
             t.client->get_MessageInfo(1, nullptr, nullptr, nullptr, nullptr);
         },
         "IMAPConnector::LoadMessagesInfo -> Invalid message number"},
        {"message before the table",
         [](IMAPClientTest& t) {
             t.Connect();
             t.Select(kDrafts);
             t.client->LoadMessage(-1, nullptr);
         },
         "IMAPConnector::LoadMessage -> Invalid message number"},
        {"header past the table",
         [](IMAPClientTest& t) {
             t.Connect();
             t.Select(kDrafts);
             t.client->LoadHeader(1, nullptr);
         },
         "IMAPConnector::LoadHeader -> Invalid message number"},
        {"delete past the table",
         [](IMAPClientTest& t) {
             t.Connect();
             t.Select(kDrafts);
             t.client->DeleteMessage(1);
         },
         "IMAPConnector::DeleteMessage -> Invalid message number"},
        {"connector not open",
         [](IMAPClientTest& t) {
             // Created but never opened. Only the start of the text is compared, so what the
             // connector says after its own name is left free.
             ComPtr<CKVBSocketConnector> closed;
             vlm::CreateObject(closed);
             t.client->Connect(closed.Get(), BstrOf(kUser).Get(), BstrOf(kPassword).Get(), 3);
         },
         "SocketConnector::"},
    };
    for (const auto& step : kCases) {
        SCOPED_TRACE(step.name);
        // A new client for each step, so that no folder, table or connection from the step before
        // can change the outcome.
        ASSERT_EQ(vlm::CreateObject(client), S_OK);
        const std::string raised = RaisedBy([&] { step.steps(*this); });
        // The text must begin with the expected one; what the server adds after it may vary. A
        // step that raises nothing gives "" and fails here too.
        EXPECT_EQ(raised.rfind(step.error, 0), 0u) << raised;
    }
    // The second halves of the password and of the folder name must not show up among the logged
    // lines.
    EXPECT_FALSE(logger->Mentions("A2 LOGOUT"));
    EXPECT_FALSE(logger->Mentions("A3 LOGOUT"));

    // A failed SELECT leaves no folder selected, and the connection it failed on closed.
    ASSERT_EQ(vlm::CreateObject(client), S_OK);
    Connect();
    Select(kDrafts);
    EXPECT_NE(RaisedBy([&] { client->SelectFolder(BstrOf("No such folder").Get()); }), "");
    // Compared in full, not just by its start: the text is the same as for a client that never
    // selected a folder, although Drafts was selected before the failure.
    EXPECT_EQ(RaisedBy([&] { client->LoadMessagesInfo(); }),
              "IMAPConnector::LoadMessagesInfo -> Please, select work folder first");
    // No deletion is noted in this session, so it is the lost connection that makes Disconnect
    // raise.
    EXPECT_NE(RaisedBy([&] { client->Disconnect(); }), "");
}

} // namespace
