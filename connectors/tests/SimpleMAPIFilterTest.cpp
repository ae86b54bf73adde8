// The Simple MAPI broker over the MAPI stand-in's inbox, with a raw client: the mail client found in
// the registry, every lock failure's text, the listing with its nominal sizes and identifiers, the
// written header and note, files as parts, and deletion at QUIT.
#include "connectors/stores/SimpleMAPIFilter.h"
#include "accounts/AccountFlags.h"
#include "connectors/stores/SimpleMAPIText.h"
#include "connectors/tests/StoreTestSupport.h"
#include "platform/seal/PasswordSeal.h"
#include "platform/win32/Registry.h"

#include <sodium.h>
#include <zlib.h>

#include <filesystem>

namespace simple_mapi_filter_test {

namespace {

using broker_test::BrokerServer;
using broker_test::RawClient;
using store_test::ReadFile;
using store_test::WriteFile;

constexpr const char* kLoginReply = "+OK Velmora Simple MAPI Broker locked and ready\r\n";
constexpr const char* kClient = "Velmora MAPI";

// CRC-32 in decimal, the form of the fields in the expected identifiers. An empty text gives "0",
// which is how a message without date, sender or recipient shows up there.
std::string Crc(const std::string& text) {
    return std::to_string(
        text.empty() ? 0 : crc32(0, reinterpret_cast<const Bytef*>(text.data()), uInt(text.size())));
}

// Registers a mail client under the machine's Software\Clients\Mail key. A null value creates the
// key alone. A key that exists is opened and keeps its other values. The ASSERT leaves just this
// helper, not the calling test.
void SetClient(const char* name, const char* value, const std::string& path) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, (std::string("Software\\Clients\\Mail\\") + name).c_str(),
                              0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    if (value)
        RegSetValueExA(key, value, 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                       DWORD(path.size() + 1));
    RegCloseKey(key);
}

// Each test gets its own mail clients and a profile "Work" written as text files below mapi. The
// tests change those files to provoke failures or read them to see what a session did. The time
// zone is fixed because dates in headers and identifiers are in local time.
class SimpleMAPIFilterTest : public store_test::FilterSessionTest<CKVBSimpleMAPIFilter> {
protected:
    SimpleMAPIFilterTest() : FilterSessionTest(kLoginReply) {}

    // The base has to run first, since ResetStore builds its paths from home. tzset makes the C
    // library take up the new TZ.
    void SetUp() override {
        StoreTest::SetUp();
        setenv("TZ", "Europe/Berlin", 1);
        tzset();
        ResetStore();
    }
    // The mail clients and the profile as every test starts with them.
    void ResetStore() {
        mapi = home->Path() + "/mapi";
        // Clears what an earlier case wrote, such as a profile.txt that makes the logon fail,
        // before the files are written again.
        std::filesystem::remove_all(mapi);
        // Setting a value leaves the others of a key in place, so the key is deleted first.
        // "Other" then has DLLPathEx but no DLLPath, and the lookup of its library has to fail.
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\Clients\\Mail\\Other");
        SetClient("Other", "DLLPathEx", "/nowhere");
        SetClient(kClient, "DLLPath", VLM_MAPI_PROVIDER_PATH);
        Write("provider.txt", "DefaultProfile: Work\n");
        Write("Work/Personal/store.txt", "0x3001001E: Personal\n");
        Write("Work/Personal/Inbox/0001.msg", kFirst);
        // The flags value 1 marks this message as read, 0 in the first one as unread. It also has
        // no date, sender or recipient.
        Write("Work/Personal/Inbox/0002.msg", "0x0037001E: Read already\n0x0E070003: 1\n");
    }
    void TearDown() override {
        unsetenv("TZ");
        tzset();
        StoreTest::TearDown();
    }

    void Write(const std::string& relative, const std::string& text) {
        std::filesystem::create_directories(std::filesystem::path(mapi + "/" + relative).parent_path());
        WriteFile(mapi + "/" + relative, text);
    }

    // An account on the "Work" profile. The password is handed over as stored, so a caller can
    // pass a sealed one or plain text.
    ComPtr<IKVBUser> InboxAccount(LONG flags, std::string client = kClient, std::string password = "") {
        return Account(CLSID_KVBSimpleMAPI, flags,
                       {{"ClientName", client}, {"ProfileName", "Work"}, {"ProfilePassword", password}});
    }

    // Winter time in Berlin: 09:05 local; a body with a dot line and an attached file.
    static constexpr const char* kFirst =
        "0x0037001E: Order 1\n0x0E070003: 0\n0x0E060040: 2024-01-15 08:05:00\n"
        "0x0C1A001E: Ann\n0x0C1E001E: SMTP\n0x0C1F001E: ann@example.org\n"
        "0x1000001E: <<END\nHello\n.hidden dot\nlast\nEND\n"
        "[recipient]\n0x3001001E: Bob\n0x3002001E: SMTP\n0x3003001E: bob@example.org\n"
        "[attachment]\n0x3707001E: notes.txt\n0x37010102: 68656c6c6f0d0a\n"
        "[attachment]\n0x37050003: 2\n0x3704001E: gone.bin\n0x3708001E: /nowhere/gone.bin\n";
    // The stored 08:05 is UTC and shows as 09:05 +0100 in Berlin's winter. The blank line is
    // included, so a test can append the body directly.
    static constexpr const char* kFirstHeader = "Date: Mon, 15 Jan 2024 09:05:00 +0100\r\n"
                                                "From: \"Ann\" <ann@example.org>\r\n"
                                                "To: \"Bob\" <bob@example.org>\r\n"
                                                "Subject: Order 1\r\n\r\n";

    std::string mapi;
};

TEST_F(SimpleMAPIFilterTest, LockFailuresRefuseTheLoginWithTheirTexts) {
    setenv("VLM_SMAPI_LIBRARY", VLM_MAPI_PROVIDER_PATH, 1);
    const std::string missing = "/nowhere/libmissing.so";
    // Each case changes the registry or the profile, then logs in. Failures before the logon name
    // the client or the library path, logon failures the client, and a failed header read the
    // message. The last case shows that one unreadable header refuses the whole login.
    const struct {
        std::function<void()> arrange;
        std::string client;
        std::string logged; // "" when the login succeeds
    } cases[] = {
        {[] {}, "velmora mapi", ""}, // the client's name ignoring case
        {[] { SetClient(kClient, "DLLPath", "%VLM_SMAPI_LIBRARY%"); }, kClient, ""},
        {[] {}, "Nobody", "OpenLocks::Can't find MAPI library: Nobody\nError code: 0x80004005"},
        {[] {}, "Other", "OpenLocks::Can't find MAPI library: Other\nError code: 0x80004005"},
        {[&] { SetClient(kClient, "DLLPath", missing); }, kClient,
         "OpenLocks::Can't load library: " + missing + "\nError code: 0x0000007e"},
        {[] { SetClient(kClient, "DLLPath", MAPI_WITHOUT_ALLOCATE_PATH); }, kClient,
         std::string("OpenLocks::Can't find Simple MAPI functions: ") + MAPI_WITHOUT_ALLOCATE_PATH +
             "\nError code: 0x80004005"},
        {[this] { Write("Work/profile.txt", "!MAPILogon: 3\n"); }, kClient,
         "MAPILogon::There was no default logon, please select correct profile name and password: " +
             std::string(kClient) + "\nError code: 0x00000003"},
        {[this] { Write("Work/profile.txt", "!MAPILogon: 8\n"); }, kClient,
         "MAPILogon::Too many sessions open simultaneously: Velmora MAPI\nError code: 0x00000008"},
        {[this] { Write("Work/profile.txt", "!MAPILogon: 1\n"); }, kClient,
         "MAPILogon::Unknown Simple MAPI logon error: Velmora MAPI\nError code: 0x00000001"},
        {[this] { Write("Work/Personal/Inbox/0001.msg", std::string("!MAPIReadMail: 2\n") + kFirst); },
         kClient, "MAPIReadMail::Can't read message header: Personal/Inbox/0001.msg\nError code: 0x80004005"},
    };
    for (const auto& c : cases) {
        // Undoes the change of the case before; without it, a "!MAPILogon" line or a wrong DLLPath
        // would carry over into the next login.
        ResetStore();
        c.arrange();
        ComPtr<IKVBUser> account = InboxAccount(kKVBAccountBrokerLogin, c.client);
        BrokerServer server;
        std::string answer;
        auto client = Session(server, account.Get(), answer);
        if (c.logged.empty()) {
            EXPECT_EQ(answer, kLoginReply) << c.client;
            EXPECT_EQ(client->Ask("QUIT"), "+OK Velmora Simple MAPI Broker signing off\r\n");
        } else {
            EXPECT_EQ(answer, "-ERR unable to lock maildrop\r\n");
            EXPECT_TRUE(logger->Has("2 " + c.logged)) << c.logged;
        }
        server.Join();
    }
    // The variable belongs to the whole process and would otherwise still be set for later tests.
    unsetenv("VLM_SMAPI_LIBRARY");
}

// The profile accepts "pr0file" alone, checked against a hash. Stored sealed, it opens and the
// login succeeds. Stored as plain text, it is not used as it stands: the log says that it cannot
// be opened, and the logon fails with code 3.
TEST_F(SimpleMAPIFilterTest, TheProfilePasswordIsOpenedFromItsSealAndNeverLogged) {
    ASSERT_GE(sodium_init(), 0);
    char hash[crypto_pwhash_STRBYTES];
    // 7 is the length of "pr0file". The lowest cost settings keep the hash quick to make and to
    // check.
    ASSERT_EQ(crypto_pwhash_str(hash, "pr0file", 7, crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN),
              0);
    Write("Work/profile.txt", std::string("PasswordHash: ") + hash + "\n");
    std::string sealed;
    ASSERT_EQ(vlm::accounts::SealPasswordText("pr0file", sealed), "");
    for (const std::string& stored : {sealed, std::string("pr0file")}) {
        ComPtr<IKVBUser> account = InboxAccount(kKVBAccountBrokerLogin, kClient, stored);
        BrokerServer server;
        std::string answer;
        auto client = Session(server, account.Get(), answer);
        if (stored == sealed) {
            EXPECT_EQ(answer, kLoginReply);
            EXPECT_EQ(client->Ask("QUIT"), "+OK Velmora Simple MAPI Broker signing off\r\n");
        } else {
            EXPECT_EQ(answer, "-ERR unable to lock maildrop\r\n");
        }
        server.Join();
    }
    EXPECT_TRUE(logger->Mentions("the profile password of Velmora MAPI cannot be opened: "));
    EXPECT_TRUE(logger->Has("2 MAPILogon::There was no default logon, please select correct profile name and "
                            "password: Velmora MAPI\nError code: 0x00000003"));
    // Looks at the whole log, so it covers the login that worked as well as the refused one.
    EXPECT_FALSE(logger->Mentions("pr0file"));
}

TEST_F(SimpleMAPIFilterTest, ListsNominalSizesAndServesTheWrittenMessage) {
    // Two later messages equal to the first in date, subject, sender and first recipient.
    Write("Work/Personal/Inbox/0003.msg", kFirst);
    Write("Work/Personal/Inbox/0004.msg", kFirst);
    ComPtr<IKVBUser> account = InboxAccount(kKVBAccountBrokerLogin);
    BrokerServer server;
    ComPtr<CKVBSimpleMAPIFilter> filter;
    // Set before the login, with the sink advised on the filter that LoggedIn hands back, so that
    // the text of the later RETR is there to compare.
    hostSystem->catchMessage = 1;
    auto client = LoggedIn(server, account.Get(), &filter);
    auto sink = broker_test::AdvisedSinkOn(filter.Get());

    // Sizes are nominal: 1024 for each message whatever its length, so four make 4096. RETR 1
    // below announces 1024 octets too, though it sends far fewer.
    EXPECT_EQ(client->AskAll("LIST"),
              "+OK 4 messages (4096) octets\r\n1 1024\r\n2 1024\r\n3 1024\r\n4 1024\r\n.\r\n");
    // The identifier is made of date, subject, sender and first recipient. The date enters as
    // local time to the minute, 09:05 and not the stored 08:05, so the expected value depends on
    // the time zone set in SetUp.
    const std::string first = "VLM107:" + Crc("2024/01/15 09:05") + ":" + Crc("Order 1") + ":" +
                              Crc("\"Ann\" <ann@example.org>") + ":" + Crc("\"Bob\" <bob@example.org>");
    const std::string uidl = client->AskAll("UIDL");
    EXPECT_TRUE(uidl.starts_with("+OK\r\n1 " + first + "\r\n2 VLM107:0:" + Crc("Read already") + ":0:0\r\n"))
        << uidl;
    std::vector<std::string> later;
    for (const char* n : {"3 ", "4 "}) {
        // Finds the line by the CR LF before its number; the 4 characters skipped are CR, LF, the
        // digit and the space.
        const std::size_t at = uidl.find(std::string("\r\n") + n) + 4;
        later.push_back(uidl.substr(at, uidl.find("\r\n", at) - at));
    }
    // The first identifier up to its last colon. Equal messages share that much and differ in the
    // last field, so a client still sees each as a message of its own, with the same count of four
    // colons.
    const std::string prefix = first.substr(0, first.rfind(':') + 1);
    for (const std::string& uid : later) {
        EXPECT_TRUE(uid.starts_with(prefix) && uid != first) << uid;
        EXPECT_EQ(std::count(uid.begin(), uid.end(), ':'), 4) << uid;
    }
    EXPECT_NE(later[0], later[1]);

    // Without Flags 0x800 the files are left out; the dot line is stuffed toward the client only.
    const std::string body = "Hello\r\n.hidden dot\r\nlast\r\n\r\n";
    EXPECT_EQ(client->AskAll("RETR 1"), "+OK 1024 octets\r\n" + std::string(kFirstHeader) +
                                            "Hello\r\n..hidden dot\r\nlast\r\n\r\n.\r\n");
    // One more round trip before the sink is read: with this answer in hand, the server has
    // finished with RETR.
    EXPECT_EQ(client->Ask("NOOP"), "+OK\r\n");
    // The sink gets the message before stuffing, with a single dot in front of "hidden".
    EXPECT_EQ(sink->processedText, kFirstHeader + body);
    // In message 2 the missing date leaves out the Date line altogether, while From and To stay as
    // empty fields.
    client->ExpectAnswers({
        {"TOP 1 0", "+OK top of message follows\r\n" + std::string(kFirstHeader) + ".\r\n"},
        {"TOP 1 2",
         "+OK top of message follows\r\n" + std::string(kFirstHeader) + "Hello\r\n..hidden dot\r\n.\r\n"},
        {"TOP 2 3", "+OK top of message follows\r\nFrom: \r\nTo: \r\nSubject: Read already\r\n\r\n.\r\n"},
        {"TOP 5 1", "-ERR no such message\r\n"},
    });
    // Reading changes nothing: the message stays unread.
    EXPECT_NE(ReadFile(mapi + "/Work/Personal/Inbox/0001.msg").find("0x0E070003: 0\n"), std::string::npos);
    EXPECT_EQ(client->Ask("QUIT"), "+OK Velmora Simple MAPI Broker signing off\r\n");
    server.Join();
}

TEST_F(SimpleMAPIFilterTest, UnreadOnlyAndFilesAsPartsWithAFileThatCannotBeRead) {
    // The flag for unread messages leaves 0001.msg alone in the listing, so it is message 1 here.
    // The other flag turns the message into multipart/mixed.
    ComPtr<IKVBUser> account =
        InboxAccount(kKVBAccountBrokerLogin | kSimpleMAPIUnreadOnly | kSimpleMAPIIncludeAttachments);
    BrokerServer server;
    auto client = LoggedIn(server, account.Get());
    EXPECT_EQ(client->Ask("STAT"), "+OK 1 1024\r\n");
    const std::string message = client->AskAll("RETR 1");
    EXPECT_TRUE(message.starts_with("+OK 1024 octets\r\n")) << message;
    EXPECT_NE(message.find("Date: Mon, 15 Jan 2024 09:05:00 +0100\r\n"), std::string::npos) << message;
    EXPECT_NE(message.find("Content-Type: multipart/mixed"), std::string::npos) << message;
    EXPECT_NE(message.find("filename=\"notes.txt\""), std::string::npos) << message;
    // The base64 form of the seven bytes that the attachment notes.txt holds.
    EXPECT_NE(message.find("aGVsbG8NCg=="), std::string::npos) << message;
    EXPECT_NE(message.find("..hidden dot\r\n"), std::string::npos) << message;
    // The file that cannot be read is dropped without a trace in the message; the log names it,
    // and the rest of the message is still served.
    EXPECT_EQ(message.find("gone.bin"), std::string::npos) << message;
    EXPECT_TRUE(logger->Mentions("Attached file left out: /nowhere/gone.bin"));
    EXPECT_EQ(client->Ask("QUIT"), "+OK Velmora Simple MAPI Broker signing off\r\n");
    server.Join();
}

TEST_F(SimpleMAPIFilterTest, QuitDeletesOnlyWhenAskedAndSaysWhenAMessageStays) {
    const std::string first = mapi + "/Work/Personal/Inbox/0001.msg";
    const std::string second = mapi + "/Work/Personal/Inbox/0002.msg";
    // Without kSimpleMAPIRemoveMessages, DELE and QUIT are answered as usual but both files stay.
    // In the last case the profile refuses to delete 0002.msg, so QUIT answers with an error
    // although 0001.msg is gone.
    const struct {
        LONG flags;
        const char* secondFile;
        const char* quit;
        bool firstStays;
    } cases[] = {
        {kKVBAccountBrokerLogin, nullptr, "+OK Velmora Simple MAPI Broker signing off\r\n", true},
        {kKVBAccountBrokerLogin | kSimpleMAPIRemoveMessages, nullptr,
         "+OK Velmora Simple MAPI Broker signing off\r\n", false},
        {kKVBAccountBrokerLogin | kSimpleMAPIRemoveMessages, "!MAPIDeleteMail: 2\n0x0037001E: kept\n",
         "-ERR some deleted messages not removed\r\n", false},
    };
    for (const auto& c : cases) {
        // Brings back the files that the case before deleted.
        ResetStore();
        if (c.secondFile)
            Write("Work/Personal/Inbox/0002.msg", c.secondFile);
        ComPtr<IKVBUser> account = InboxAccount(c.flags);
        BrokerServer server;
        auto client = LoggedIn(server, account.Get());
        EXPECT_EQ(client->Ask("DELE 1"), "+OK message 1 deleted\r\n");
        EXPECT_EQ(client->Ask("DELE 2"), "+OK message 2 deleted\r\n");
        EXPECT_EQ(client->Ask("QUIT"), c.quit);
        server.Join();
        EXPECT_EQ(std::filesystem::exists(first), c.firstStays) << c.flags;
        // The second file remains in two cases: when nothing is to be removed, and when its own
        // deletion fails.
        EXPECT_EQ(std::filesystem::exists(second), c.firstStays || c.secondFile) << c.flags;
    }
    EXPECT_TRUE(logger->Has(
        "2 MAPIDeleteMail::Can't delete message: Personal/Inbox/0002.msg\nError code: 0x00000002"));
}

TEST_F(SimpleMAPIFilterTest, AMessageThatCannotBeReadIsRefusedBeforeItsStatusLine) {
    // The header can be read and the body cannot, so the login succeeds and the failure first
    // shows at RETR.
    Write("Work/Personal/Inbox/0002.msg", "!MAPIReadMail.Body: 2\n0x0037001E: envelope only\n");
    ComPtr<IKVBUser> account = InboxAccount(kKVBAccountBrokerLogin);
    BrokerServer server;
    auto client = LoggedIn(server, account.Get());
    // The body is read before the status line goes out. The client gets a plain refusal in place
    // of a "+OK" with a broken message behind it, and the session goes on.
    EXPECT_EQ(client->Ask("RETR 2"), "-ERR No such message\r\n");
    EXPECT_TRUE(logger->Has(
        "2 MAPIReadMail::Can't read message body: Personal/Inbox/0002.msg\nError code: 0x80004005"));
    EXPECT_EQ(client->Ask("NOOP"), "+OK\r\n");
    EXPECT_EQ(client->Ask("QUIT"), "+OK Velmora Simple MAPI Broker signing off\r\n");
    server.Join();
}

// January gives -0500 and July -0400 in the same zone, so the offset has to come from the date
// itself and not from the time of the run. Text that is no date, empty text and null all give an
// empty result.
TEST(SimpleMAPIText, DatesReadInLocalTimeWithTheOffsetOfThatInstant) {
    setenv("TZ", "America/New_York", 1);
    tzset();
    const struct {
        const char* received;
        const char* expected;
    } rows[] = {
        {"2024/01/15 09:05", "Mon, 15 Jan 2024 09:05:00 -0500"},
        {"2024/07/04 23:59", "Thu, 4 Jul 2024 23:59:00 -0400"},
        {"not a date", ""},
        {"", ""},
        {nullptr, ""},
    };
    for (const auto& row : rows)
        EXPECT_EQ(KVBSimpleMAPIFormatDate(row.received), row.expected)
            << (row.received ? row.received : "null");
    // Puts the zone back for later tests; tzset is needed again for the change to take effect.
    unsetenv("TZ");
    tzset();
}

} // namespace

} // namespace simple_mapi_filter_test
