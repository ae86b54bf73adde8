// The MAPI store in a session with a raw client, over the stand-in provider's files: the listing from
// the store's sizes and entry identifiers, messages converted when asked for (stuffed toward the client
// only), TOP, a DELE that never reaches the store, and the message verbs the rules send, which change
// the store's files at once.
#include "connectors/stores/MAPIFilter.h"
#include "accounts/AccountFlags.h"
#include "connectors/tests/StoreTestSupport.h"
#include "framework/variables/ValueExchange.h"
#include "platform/com/ExpandoObject.h"
#include "platform/com/VariantHolder.h"

#include <filesystem>
#include <map>

namespace mapi_filter_test {

namespace {

using broker_test::BrokerServer;
using broker_test::RawClient;
using store_test::IdOf;
using store_test::ReadFile;
using store_test::WriteFile;

constexpr const char* kLoginReply = "+OK Velmora MAPI Broker locked and ready\r\n";
constexpr const char* kSignOff = "+OK Velmora MAPI Broker signing off\r\n";
// Account flag that drops read messages from the listing: with it, message 2, stored with flags 1,
// disappears and 0003.msg moves up to number 2.
constexpr LONG kOnlyUnread = 0x400;

// A message file: its transport header, its body, its stored size and flags.
std::string MessageFile(const std::string& subject, const std::string& body, int size, int flags) {
    // The header text gets its newline before END here, but the body does not, so callers must
    // pass a body that ends in "\n" or its last line would run into the END marker. The result
    // ends in a newline too, which lets tests append further property or "!" lines.
    return "0x007D001E: <<END\nFrom: ann@example.org\nSubject: " + subject + "\nEND\n" +
           "0x1000001E: <<END\n" + body + "END\n" + "0x0E080003: " + std::to_string(size) + "\n" +
           "0x0E070003: " + std::to_string(flags) + "\n";
}

// Text as the client must receive it: every line that begins with "." gets one more.
std::string Stuffed(const std::string& text) {
    std::string out;
    // Starts true so that a dot as the very first character is doubled as well.
    bool lineStart = true;
    for (char c : text) {
        if (lineStart && c == '.')
            out.push_back('.');
        out.push_back(c);
        // Only "\n" opens a new line, which suits CRLF text: "\r\n.sig" becomes "\r\n..sig", while
        // the dot in "a.b" stays single.
        lineStart = c == '\n';
    }
    return out;
}

// The value of the property tag in a message file, "" when it has none.
std::string StoredValue(const std::string& path, const std::string& tag) {
    const std::string text = ReadFile(path);
    // The first match wins, so a property of the message itself is found before one in an
    // attachment section appended after it.
    const std::size_t at = text.find(tag + ": ");
    if (at == std::string::npos)
        return "";
    // Skips the tag and the two characters ": ", then reads to the end of the line: "0x0E070003:
    // 1" gives "1". A multi-line property would give only its "<<END" marker.
    const std::size_t start = at + tag.size() + 2;
    return text.substr(start, text.find('\n', start) - start);
}

// Fixture that gives each test a fresh store on disk and an account pointing at its Inbox. Tests
// talk to the filter through a socket client and then compare replies, log lines and the files
// themselves.
class MAPIFilterTest : public store_test::FilterSessionTest<CKVBMAPIFilter> {
protected:
    MAPIFilterTest() : FilterSessionTest(kLoginReply) {}

    void SetUp() override {
        // The base set-up goes first because WriteStore builds its paths under the inherited home.
        StoreTest::SetUp();
        WriteStore();
    }
    // Two folders of the store Personal in the profile Work: Inbox with three messages, the second
    // read, and an empty Archive.
    void WriteStore() {
        mapi = home->Path() + "/mapi";
        // Makes WriteStore repeatable: the verb test calls it before each case, and files that an
        // earlier case moved or copied into Archive must not remain. Removing a directory that
        // does not exist yet is no error.
        std::filesystem::remove_all(mapi);
        inbox = mapi + "/Work/Personal/Inbox";
        archive = mapi + "/Work/Personal/Archive";
        std::filesystem::create_directories(inbox);
        std::filesystem::create_directories(archive);
        WriteFile(mapi + "/provider.txt", "DefaultProfile: Work\n");
        WriteFile(mapi + "/Work/Personal/store.txt", "0x3001001E: Personal Folders\n");
        // The body has a lone "." and a line starting with one, since a bare "." would end a
        // multi-line POP3 reply early. The stored sizes 1000, 2000 and 3000 are far from the real
        // lengths, so a reply that counted bytes instead of using the store's value would show.
        WriteFile(inbox + "/0001.msg", MessageFile("first", "line one\n.\n.sig\nthree\nfour\n", 1000, 0));
        WriteFile(inbox + "/0002.msg", MessageFile("second", "read already\n", 2000, 1));
        WriteFile(inbox + "/0003.msg", MessageFile("third", "last\n", 3000, 0));
    }

    void TearDown() override {
        // The filters' loaders uninitialise MAPI as they go; nothing of the provider may stay alive.
        filters.clear();
        // Checked only after the filters are released, as a reference still held would count as a
        // leak. The log's text is printed when the check fails.
        EXPECT_FALSE(std::filesystem::exists(mapi + "/leaks.log")) << ReadFile(mapi + "/leaks.log");
        StoreTest::TearDown();
    }

    // The argument replaces the default flags rather than adding to them, so callers that want
    // another flag must pass kMAPIUseProfileName along with it.
    ComPtr<IKVBUser> MapiAccount(LONG flags = kMAPIUseProfileName) {
        return Account(CLSID_KVBMAPIAccount, flags,
                       {{"ClientDLL", VLM_MAPI_PROVIDER_PATH},
                        {"ProfileName", "Work"},
                        {"ClientName", "Mail Client"},
                        {"MAPIStorage", "Personal Folders"},
                        {"MAPIStorageID", IdOf("Personal")},
                        {"MAPIFolder", "Inbox"},
                        {"MAPIFolderID", IdOf("Personal/Inbox")}});
    }

    // Every file of the store with its bytes.
    std::map<std::string, std::string> StoreFiles() const {
        // Keyed by path relative to the store, so comparing two snapshots reveals files that were
        // added, removed, moved or changed, whatever order the directory walk takes. Directories
        // are not recorded.
        std::map<std::string, std::string> files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(mapi))
            if (entry.is_regular_file())
                files[entry.path().lexically_relative(mapi).string()] = ReadFile(entry.path().string());
        return files;
    }

    std::string mapi, inbox, archive;
};

TEST_F(MAPIFilterTest, ListsTheStoresSizesAndIdentifiersTheSameInEverySession) {
    const struct {
        LONG flags;
        std::vector<std::pair<std::string, int>> listed;
    } kCases[] = {
        {kMAPIUseProfileName,
         {{"Personal/Inbox/0001.msg", 1000},
          {"Personal/Inbox/0002.msg", 2000},
          {"Personal/Inbox/0003.msg", 3000}}},
        {kMAPIUseProfileName | kOnlyUnread,
         {{"Personal/Inbox/0001.msg", 1000}, {"Personal/Inbox/0003.msg", 3000}}},
    };
    // The expected replies are built from the case's list. For the unread case LIST must give "+OK
    // 2 messages (4000) octets", then "1 1000" and "2 3000".
    for (const auto& step : kCases) {
        ComPtr<IKVBUser> account = MapiAccount(step.flags);
        std::string uids = "+OK\r\n", sizes;
        int octets = 0;
        for (std::size_t i = 0; i < step.listed.size(); ++i) {
            // Message numbers follow the position in the listing, counted from 1, not the file
            // name.
            uids += std::to_string(i + 1) + " " + IdOf(step.listed[i].first) + "\r\n";
            sizes += std::to_string(i + 1) + " " + std::to_string(step.listed[i].second) + "\r\n";
            octets += step.listed[i].second;
        }
        const std::string count = std::to_string(step.listed.size());
        // The second round logs in again through a new server with the same account, and must see
        // the same identifiers, as POP3 clients use them to recognise messages they already have.
        for (int session = 0; session < 2; ++session) {
            BrokerServer server;
            auto client = LoggedIn(server, account.Get());
            EXPECT_EQ(client->AskAll("UIDL"), uids + ".\r\n") << step.flags;
            EXPECT_EQ(client->AskAll("LIST"), "+OK " + count + " messages (" + std::to_string(octets) +
                                                  ") octets\r\n" + sizes + ".\r\n");
            EXPECT_EQ(client->Ask("STAT"), "+OK " + count + " " + std::to_string(octets) + "\r\n");
            EXPECT_EQ(client->Ask("QUIT"), kSignOff);
            server.Join();
        }
    }
}

TEST_F(MAPIFilterTest, ServesTheConversionStuffedToTheClientAndAsConvertedToTheRules) {
    hostSystem->catchMessage = 1;
    ComPtr<IKVBUser> account = MapiAccount();
    BrokerServer server;
    ComPtr<CKVBMAPIFilter> filter;
    auto client = LoggedIn(server, account.Get(), &filter);
    auto sink = broker_test::AdvisedSinkOn(filter.Get());

    const std::string answer = client->AskAll("RETR 1");
    // Commands of a session are answered in turn, so the reply to NOOP shows that RETR is finished
    // before the sink's text is read. Other tests get the same assurance from QUIT and Join.
    EXPECT_EQ(client->Ask("NOOP"), "+OK\r\n");
    const std::string converted = sink->processedText;
    // The rules see the message unstuffed; the status line repeats the store's size.
    EXPECT_NE(converted.find("\r\n\r\nline one\r\n.\r\n.sig\r\nthree\r\n"), std::string::npos) << converted;
    EXPECT_NE(converted.find("Subject: first\r\n"), std::string::npos) << converted;
    EXPECT_EQ(answer, "+OK 1000 octets\r\n" + Stuffed(converted) + ".\r\n");
    EXPECT_EQ(filter->CurrentMessage(), IdOf("Personal/Inbox/0001.msg"));

    // The 4 keeps the CRLF of the last header line and the blank line after it, both of which TOP
    // sends even when asked for 0 body lines.
    const std::string header = converted.substr(0, converted.find("\r\n\r\n") + 4);
    // TOP counts body lines before stuffing: three lines of message 1 are "line one", "." and
    // ".sig", sent as "line one", ".." and "..sig". Numbers 0 and 4 lie just outside the range 1
    // to 3.
    client->ExpectAnswers({
        {"TOP 1 0", "+OK top of message follows\r\n" + header + ".\r\n"},
        {"TOP 1 3", "+OK top of message follows\r\n" + header + "line one\r\n..\r\n..sig\r\n.\r\n"},
        {"TOP 4 1", "-ERR no such message\r\n"},
        {"TOP 0 1", "-ERR no such message\r\n"},
    });
    // The refused TOP 4 and TOP 0 must not move the current message, whereas the successful TOP 3
    // below does.
    EXPECT_EQ(filter->CurrentMessage(), IdOf("Personal/Inbox/0001.msg"));
    client->AskAll("TOP 3 0");
    EXPECT_EQ(filter->CurrentMessage(), IdOf("Personal/Inbox/0003.msg"));
    EXPECT_EQ(client->Ask("DELE 1"), "+OK message 1 deleted\r\n");
    // A message marked by DELE is refused for the rest of the session, although its file is still
    // in the store.
    EXPECT_EQ(client->Ask("TOP 1 0"), "-ERR no such message\r\n");
    EXPECT_EQ(client->Ask("QUIT"), kSignOff);
    server.Join();
}

TEST_F(MAPIFilterTest, AttachmentsComeOnlyWhenTheAccountIncludesThem) {
    // The attachment is a section of its own behind the message's properties, and its file name is
    // what the test looks for in the converted text.
    WriteFile(inbox + "/0001.msg", MessageFile("first", "body\n", 1000, 0) +
                                       "[attachment]\n0x0E210003: 0\n0x37050003: 1\n0x3707001E: note.txt\n"
                                       "0x37010102: 6e6f7465\n");
    for (LONG flags : {kMAPIUseProfileName, kMAPIUseProfileName | kMAPIIncludeAttachments}) {
        hostSystem->catchMessage = 1;
        ComPtr<IKVBUser> account = MapiAccount(flags);
        BrokerServer server;
        ComPtr<CKVBMAPIFilter> filter;
        auto client = LoggedIn(server, account.Get(), &filter);
        auto sink = broker_test::AdvisedSinkOn(filter.Get());
        client->AskAll("RETR 1");
        EXPECT_EQ(client->Ask("QUIT"), kSignOff);
        server.Join();
        const bool attached = sink->processedText.find("note.txt") != std::string::npos;
        // The expectation is taken from the flag, so one line checks both that the name is missing
        // without it and present with it.
        EXPECT_EQ(attached, (flags & kMAPIIncludeAttachments) != 0) << sink->processedText;
    }
}

TEST_F(MAPIFilterTest, DeleteAndQuitLeaveTheStoreAsItWas) {
    const auto before = StoreFiles();
    ComPtr<IKVBUser> account = MapiAccount();
    BrokerServer server;
    auto client = LoggedIn(server, account.Get());
    EXPECT_EQ(client->Ask("DELE 1"), "+OK message 1 deleted\r\n");
    EXPECT_EQ(client->Ask("DELE 3"), "+OK message 3 deleted\r\n");
    EXPECT_EQ(client->Ask("QUIT"), kSignOff);
    // POP3 servers carry out deletions at QUIT, so the files are compared only once the session
    // has ended completely.
    server.Join();
    EXPECT_EQ(StoreFiles(), before);
}

// A verb the rules send while the host filters message 1, and what it leaves in the store.
struct VerbCase {
    const char* what;
    LONG verb;
    // For move and copy, the entry identifier of the target folder; the other verbs here get an
    // empty string.
    std::string param1;
    // What DoVerb writes to its result. It is 0 for a move whose target is not a usable folder,
    // but 1 for unknown verbs such as 77 and -1, which still leave the store alone.
    LONG expected;
    // Given the Inbox and Archive folders.
    std::function<void(const std::string&, const std::string&)> check;
};

TEST_F(MAPIFilterTest, VerbsFromTheRulesChangeTheStoreAtOnce) {
    // The status is a decimal bit mask: 1 highlighted, 2 tagged, 4 hidden, 8 deleted. Setting
    // verbs are odd and start from 0, so "deleted" gives 8; clearing verbs are even and start from
    // 15, so "not deleted" gives 15 - 8 = 7.
    auto status = [](const std::string& inbox) { return StoredValue(inbox + "/0001.msg", "0x0E170003"); };
    // Each case starts from the fixture's store.
    const std::vector<VerbCase> kCases = {
        {"move", 0, IdOf("Personal/Archive"), 1,
         [](const std::string& inbox, const std::string& archive) {
             EXPECT_FALSE(std::filesystem::exists(inbox + "/0001.msg"));
             EXPECT_NE(ReadFile(archive + "/0001.msg").find("Subject: first"), std::string::npos);
         }},
        {"move to a message", 0, IdOf("Personal/Inbox/0002.msg"), 0, nullptr},
        // An empty identifier would open the store's root folder.
        {"move to nothing", 0, "", 0, nullptr},
        {"move to a damaged identifier", 0, "zz" + IdOf("Personal/Archive"), 0, nullptr},
        {"copy", 1, IdOf("Personal/Archive"), 1,
         [](const std::string& inbox, const std::string& archive) {
             EXPECT_EQ(ReadFile(archive + "/0001.msg"), ReadFile(inbox + "/0001.msg"));
         }},
        {"delete", 2, "", 1,
         [](const std::string& inbox, const std::string&) {
             EXPECT_FALSE(std::filesystem::exists(inbox + "/0001.msg"));
         }},
        {"read", 3, "", 1,
         [](const std::string& inbox, const std::string&) {
             EXPECT_EQ(StoredValue(inbox + "/0001.msg", "0x0E070003"), "1");
         }},
        {"unread", 4, "", 1,
         [](const std::string& inbox, const std::string&) {
             // This case starts with flags 1, so the 0 shows a real change.
             EXPECT_EQ(StoredValue(inbox + "/0001.msg", "0x0E070003"), "0");
         }},
        {"deleted", 5, "", 1,
         [=](const std::string& inbox, const std::string&) { EXPECT_EQ(status(inbox), "8"); }},
        {"not deleted", 6, "", 1,
         [=](const std::string& inbox, const std::string&) { EXPECT_EQ(status(inbox), "7"); }},
        {"hidden", 7, "", 1,
         [=](const std::string& inbox, const std::string&) { EXPECT_EQ(status(inbox), "4"); }},
        {"not hidden", 8, "", 1,
         [=](const std::string& inbox, const std::string&) { EXPECT_EQ(status(inbox), "11"); }},
        {"highlighted", 9, "", 1,
         [=](const std::string& inbox, const std::string&) { EXPECT_EQ(status(inbox), "1"); }},
        {"not highlighted", 10, "", 1,
         [=](const std::string& inbox, const std::string&) { EXPECT_EQ(status(inbox), "14"); }},
        {"tagged", 11, "", 1,
         [=](const std::string& inbox, const std::string&) { EXPECT_EQ(status(inbox), "2"); }},
        {"not tagged", 12, "", 1,
         [=](const std::string& inbox, const std::string&) { EXPECT_EQ(status(inbox), "13"); }},
        {"no such verb", 77, "", 1, nullptr},
        {"negative verb", -1, "", 1, nullptr},
    };
    ComPtr<IKVBUser> account = MapiAccount();
    for (const VerbCase& step : kCases) {
        // Undoes the previous case, such as a message that was moved or deleted.
        WriteStore();
        // The status verbs that clear a bit start from every bit set but the ones they leave alone.
        const int initial = step.verb % 2 == 0 && step.verb >= 6 && step.verb <= 12 ? 15 : 0;
        // Replaces message 1 with a starting state in which the verb has something to change:
        // flags 1 only for "unread", and status 15 for verbs 6, 8, 10 and 12.
        WriteFile(inbox + "/0001.msg", MessageFile("first", "body\n", 1000, step.verb == 4 ? 1 : 0) +
                                           "0x0E170003: " + std::to_string(initial) + "\n");
        // Taken after message 1 is rewritten, so that only the verb's own effect can differ.
        const auto before = StoreFiles();
        BrokerServer server;
        ComPtr<CKVBMAPIFilter> filter;
        auto client = LoggedIn(server, account.Get(), &filter);
        auto sink = broker_test::AdvisedSinkOn(filter.Get());
        hostSystem->catchMessage = 1;
        // Neither expected value is -1, so a verb that never runs or never writes its result fails
        // the check.
        LONG result = -1;
        // The rules' processing of the retrieved message sends the verb.
        sink->whileProcessing = [&] {
            // The verb goes through the message being processed, not straight to the filter, and
            // so takes the route a rule would. The result is written during the session and read
            // only after Join.
            sink->message->DoVerb(step.verb, *vlm::Variant(vlm::AnsiToWide(step.param1)), *vlm::Variant(),
                                  &result);
        };
        client->AskAll("RETR 1");
        EXPECT_EQ(client->Ask("QUIT"), kSignOff);
        server.Join();
        EXPECT_EQ(result, step.expected) << step.what;
        // A case without a check expects the whole store to stay the same, byte for byte.
        if (step.check)
            step.check(inbox, archive);
        else
            EXPECT_EQ(StoreFiles(), before) << step.what;
        // Together with the local pointers that end here, this releases the filter before the next
        // WriteStore deletes the files beneath it.
        filters.clear();
    }
}

TEST_F(MAPIFilterTest, VerbsActOnlyOnTheAccountsOwnMessages) {
    ComPtr<IKVBUser> account = MapiAccount();
    const auto before = StoreFiles();
    BrokerServer server;
    ComPtr<CKVBMAPIFilter> filter;
    auto client = LoggedIn(server, account.Get(), &filter);
    auto sink = broker_test::AdvisedSinkOn(filter.Get());
    hostSystem->catchMessage = 1;
    // All three start at -1, which no DoVerb check here expects, so a call that is not made cannot
    // pass.
    LONG otherAccount = -1, entryId = -1, withoutVariable = -1;
    ComPtr<IDispatchEx> variable;
    ASSERT_EQ(vlm::CreateExpandoObject(variable.ReleaseAndGetAddressOf()), S_OK);
    sink->whileFiltering = [&] {
        // Verb 1001 puts the message's entry identifier into the object given as first parameter.
        // Both 1001 calls must come before the account is renamed, since afterwards the filter
        // refuses the message.
        sink->message->DoVerb(1001, *vlm::Variant(static_cast<IDispatch*>(variable.Get())), *vlm::Variant(),
                              &entryId);
        // With a string in place of an object there is nowhere to store the identifier, yet the
        // verb still reports 1.
        sink->message->DoVerb(1001, *vlm::Variant(u"not an object"), *vlm::Variant(), &withoutVariable);
        // Differs from the account's own name, "mailbox", only in its first letter, so a
        // comparison that ignored case would let the delete below through.
        sink->message->put_Account(broker_test::BstrOf("Mailbox").Get());
        sink->message->DoVerb(2, *vlm::Variant(), *vlm::Variant(), &otherAccount);
    };
    client->AskAll("RETR 3");
    EXPECT_EQ(client->Ask("QUIT"), kSignOff);
    server.Join();

    // Account names compare with case.
    EXPECT_EQ(otherAccount, 0);
    // Shows that the refused delete left 0003.msg in place and that verb 1001 writes nothing to
    // the store.
    EXPECT_EQ(StoreFiles(), before);
    EXPECT_EQ(entryId, 1);
    EXPECT_EQ(withoutVariable, 1);
    vlm::Variant value;
    ASSERT_EQ(GetVariableValueEx(variable.Get(), value.ReleaseAndGetAddressOf()), S_OK);
    // Must stop the test on a mismatch, because bstrVal is meaningful only when the variant holds
    // a string.
    ASSERT_EQ(value.Type(), VT_BSTR);
    EXPECT_EQ(broker_test::Ansi(value->bstrVal), IdOf("Personal/Inbox/0003.msg"));
}

TEST_F(MAPIFilterTest, ListFailuresRefuseTheLoginWithTheTextLogged) {
    const struct {
        const char* failure;
        const char* logged;
    } kCases[] = {
        {"!GetContentsTable: 0x8004010F", "GetContentsTable::Can't open messages table"},
        {"!ContentsTable.SetColumns: 0x80040102", "SetColumns::Can't read messages table"},
        {"!ContentsTable.GetRowCount: 0x8004010E", "GetRowCount::Can't read messages table"},
        {"!ContentsTable.QueryRows: 0x80004005", "QueryRows::Can't read messages table"},
    };
    ComPtr<IKVBUser> account = MapiAccount();
    for (const auto& step : kCases) {
        // Overwrites the previous case's line, so just one call fails at a time.
        WriteFile(inbox + "/folder.txt", std::string(step.failure) + "\n");
        BrokerServer server;
        ComPtr<CKVBMAPIFilter> filter;
        // The filter is created and started by hand because LoggedIn is for sessions whose login
        // succeeds, and here the reply to the password is an error.
        EXPECT_EQ(vlm::CreateObject(filter), S_OK);
        filters.push_back(filter);
        server.Start(filter.Get(), account.Get(), nullptr);
        std::string answer;
        auto client = broker_test::ClientAfterPass(server.port, "s3cret", answer);
        EXPECT_EQ(answer, "-ERR unable to lock maildrop\r\n") << step.failure;
        server.Join();
        // The log prints the code in lower case, so "0x8004010F" from the case is looked up as
        // "0x8004010f".
        std::string code = std::string(step.failure).substr(std::string(step.failure).find("0x"));
        for (char& c : code)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_TRUE(logger->Has("2 " + std::string(step.logged) + ": Inbox\nError code: " + code))
            << step.failure;
    }
}

TEST_F(MAPIFilterTest, AMessageThatDoesNotOpenIsRefusedAndLeavesTheSourceUnlocked) {
    // Only opening this message fails. It still counts in the listing, so the login succeeds and
    // the error first shows at RETR.
    WriteFile(inbox + "/0002.msg", MessageFile("second", "body\n", 2000, 0) + "!OpenEntry: 0x8004010F\n");
    ComPtr<IKVBUser> account = MapiAccount();
    BrokerServer server;
    ComPtr<CKVBMAPIFilter> filter;
    auto client = LoggedIn(server, account.Get(), &filter);
    EXPECT_EQ(client->Ask("RETR 2"), "-ERR No such message\r\n");
    EXPECT_TRUE(logger->Has("2 OpenEntry::Can't read message from folder: Inbox\nError code: 0x8004010f"));
    // Once unlocked, the source serves nothing and takes no verb until the next login.
    EXPECT_EQ(client->Ask("RETR 1"), "-ERR No such message\r\n");
    const auto before = StoreFiles();
    ComPtr<IKVBMessage> message;
    ASSERT_EQ(CoCreateInstance(CLSID_KVBMessage, nullptr, CLSCTX_INPROC_SERVER,
                               IID_PPV_ARGS(message.ReleaseAndGetAddressOf())),
              S_OK);
    // Carries the account's exact name, so that the refusals below come from the unlocked source
    // and not from a foreign account.
    message->put_Account(broker_test::BstrOf("mailbox").Get());
    // Even the unknown verb 77, which reports 1 while the source is locked, must report 0 here.
    for (LONG verb : {2, 3, 1001, 77}) {
        LONG result = -1;
        // A refusal is not a COM error: the call returns S_OK and only the result tells.
        EXPECT_EQ(filter->DoVerb(verb, message.Get(), *vlm::Variant(), *vlm::Variant(), &result), S_OK);
        EXPECT_EQ(result, 0) << verb;
    }
    EXPECT_EQ(StoreFiles(), before);
    EXPECT_EQ(client->Ask("QUIT"), kSignOff);
    // The same server object serves the next login, so the first session has to be over before it
    // starts again.
    server.Join();

    // The next login opens the source again. TOP of a message that does not open ends the session
    // after its "-ERR".
    auto again = LoggedIn(server, account.Get());
    // 1000 + 2000 + 3000: the message that cannot be opened is counted with its stored size.
    EXPECT_EQ(again->Ask("STAT"), "+OK 3 6000\r\n");
    EXPECT_EQ(again->Ask("TOP 2 3"), "-ERR message cannot be read\r\n");
    // No further line arrives because the server has ended the session, which is also why the
    // client closes its side without sending QUIT.
    EXPECT_EQ(again->Line(), "");
    again->Close();
    server.Join();
}

} // namespace

} // namespace mapi_filter_test
