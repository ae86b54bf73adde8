// KVBIMAPClient against a scripted IMAP server, for the answers Dovecot never gives: PREAUTH and
// BYE greetings, a folder name sent as a literal, a NIL delimiter, a LIST without data lines, a
// BODY that is NIL or missing, a refused STORE, and a FETCH sent ahead that is taken or dropped.
#include "connectors/imap/IMAPClient.h"
#include "connectors/tests/IMAPConnectorTestSupport.h"
#include "framework/persistence/NameCrc32.h"
#include "platform/com/Bstr.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using imaptest::Reply;
using imaptest::Send;

// The listing of a folder whose messages have the UIDs given, one FETCH line each.
std::string Listing(const std::vector<unsigned>& uids) {
    std::string lines;
    for (std::size_t i = 0; i < uids.size(); ++i)
        lines += "* " + std::to_string(i + 1) + " FETCH (UID " + std::to_string(uids[i]) + " FLAGS ())\r\n";
    return lines + "@@ OK\r\n";
}

class IMAPClientScriptedTest : public ::testing::Test {
protected:
    // Starts the server with steps and connects the client to it; the raised description, or "".
    std::string Connect(const std::vector<std::string>& steps) {
        EXPECT_EQ(vlm::CreateObject(client), S_OK);
        EXPECT_EQ(vlm::CreateObject(connector), S_OK);
        peer = std::make_unique<ScriptedPeer>(steps, "imap_scripted_server.py");
        connector->put_Timeout(5000);
        connector->Open(nullptr, vlm::Bstr(u"127.0.0.1").Get(), peer->Port(), 0);
        return Raised(
            [&] { client->Connect(connector.Get(), vlm::Bstr(u"joe").Get(), vlm::Bstr(u"pw").Get(), 7); });
    }

    static std::string Raised(const std::function<void()>& step) {
        try {
            step();
        } catch (const vlm::ComError& e) {
            return e.what();
        }
        return "";
    }

    // Logs in with the login's answer, selects A (UIDs 1 and 2) and marks the second for deletion; the
    // server answers the commands after that with later.
    void DeleteTheSecondOfA(const std::string& greeting, const std::string& login,
                            const std::vector<std::string>& later) {
        std::vector<std::string> steps{Send(greeting), Reply(login), Reply("* 2 EXISTS\r\n@@ OK\r\n"),
                                       Reply(Listing({1, 2}))};
        for (const std::string& answer : later)
            steps.push_back(Reply(answer));
        ASSERT_EQ(Connect(steps), "");
        client->SelectFolder(vlm::Bstr(u"A").Get());
        ASSERT_EQ(client->LoadMessagesInfo(), S_OK);
        ASSERT_EQ(client->DeleteMessage(1), S_OK);
    }

    // The commands the server received, one per line, without their tags.
    std::vector<std::string> Received() {
        connector->Close();
        const std::string bytes = peer->Received();
        std::vector<std::string> commands;
        for (std::size_t at = 0, end; (end = bytes.find("\r\n", at)) != std::string::npos; at = end + 2)
            commands.push_back(bytes.substr(bytes.find(' ', at) + 1, end - bytes.find(' ', at) - 1));
        return commands;
    }

    vlm::test::ServedDataObject dataObjects;
    ComPtr<CKVBIMAPClient> client;
    ComPtr<CKVBSocketConnector> connector;
    std::unique_ptr<ScriptedPeer> peer;
};

TEST_F(IMAPClientScriptedTest, APreauthGreetingSkipsTheLoginAndAByeGreetingFails) {
    EXPECT_EQ(Connect({Send("* PREAUTH welcome back\r\n"), Reply("* BYE\r\n@@ OK bye\r\n")}), "");
    EXPECT_EQ(client->Disconnect(), S_OK);
    EXPECT_EQ(Received(), std::vector<std::string>{"LOGOUT"});

    EXPECT_EQ(Connect({Send("* BYE too busy\r\n")}), "IMAPConnector::Connect -> Can't get initial response");
    EXPECT_EQ(Connect({Send("* OK ready\r\n"), Reply("@@ NO [AUTHENTICATIONFAILED] no\r\n")}),
              "IMAPConnector::Connect -> Can't process LOGIN response: the server answered NO "
              "[AUTHENTICATIONFAILED] no");
}

TEST_F(IMAPClientScriptedTest, ListsAFolderSentAsALiteralAndANilDelimiter) {
    const struct {
        const char* answer;
        const char* delimiters;
        const char* folders;
    } kCases[] = {
        {"* LIST (\\Noselect) NIL {9}\r\nSp\xe9"
         "cial 1\r\n* LIST () \".\" \"INBOX\"\r\n@@ OK done\r\n",
         "NIL\r\n.\r\n",
         "Sp\xe9"
         "cial 1\r\nINBOX\r\n"},
        {"@@ OK nothing\r\n", nullptr, nullptr},
    };
    for (const auto& step : kCases) {
        SCOPED_TRACE(step.answer);
        ASSERT_EQ(Connect({Send("* OK ready\r\n"), Reply("@@ OK in\r\n"), Reply(step.answer)}), "");
        vlm::Bstr delimiters;
        vlm::Bstr folders;
        ASSERT_EQ(
            client->LoadFoldersInfo(delimiters.ReleaseAndGetAddressOf(), folders.ReleaseAndGetAddressOf()),
            S_OK);
        if (!step.folders) {
            EXPECT_EQ(delimiters.Get(), nullptr);
            EXPECT_EQ(folders.Get(), nullptr);
            continue;
        }
        EXPECT_EQ(vlm::WideToAnsi(delimiters.View()), step.delimiters);
        EXPECT_EQ(vlm::WideToAnsi(folders.View()), step.folders);
    }
}

TEST_F(IMAPClientScriptedTest, ReadsUidsAndFlagsAndAnswersABodyThatIsNilOrMissing) {
    ASSERT_EQ(
        Connect(
            {Send("* OK ready\r\n"), Reply("@@ OK in\r\n"),
             Reply("* 2 EXISTS\r\n* 0 RECENT\r\n* OK [UIDVALIDITY 3857529045] UIDs valid\r\n"
                   "@@ OK [READ-WRITE] selected\r\n"),
             Reply("* 1 FETCH (UID 7 RFC822.SIZE 1200 FLAGS (\\Seen \\RECENT $Junk))\r\n* 3 EXPUNGE\r\n"
                   "* 2 FETCH (FLAGS (\\Draft \\Deleted \\answered \\Flagged) UID 4294967295)\r\n@@ OK\r\n"),
             Reply("* 1 FETCH (UID 7 BODY[] NIL)\r\n@@ OK\r\n"), Reply("* 2 FETCH (UID 7)\r\n@@ OK\r\n")}),
        "");
    client->SelectFolder(vlm::Bstr(u"Box").Get());
    ASSERT_EQ(client->LoadMessagesInfo(), S_OK);
    LONG size = 0;
    client->get_QueueSize(&size);
    ASSERT_EQ(size, 2);
    const unsigned crc = static_cast<unsigned>(KVBNameCRC32("Box"));
    // The second message comes without a size: it reads as 0.
    const struct {
        unsigned uid;
        LONG flags;
        LONG size;
    } kEntries[] = {{7, 0x21, 1200}, {4294967295u, 0x1E, 0}};
    for (LONG i = 0; i < 2; ++i) {
        LONG uid = 0, flags = 0, messageSize = -1;
        vlm::Bstr text;
        ASSERT_EQ(client->get_MessageInfo(i, &uid, text.ReleaseAndGetAddressOf(), &messageSize, &flags),
                  S_OK);
        EXPECT_EQ(static_cast<unsigned>(uid), kEntries[i].uid);
        EXPECT_EQ(flags, kEntries[i].flags);
        EXPECT_EQ(messageSize, kEntries[i].size);
        // The folder's UIDVALIDITY comes between its name's CRC and the UID.
        EXPECT_EQ(vlm::WideToAnsi(text.View()),
                  "VLM109:" + std::to_string(crc) + ":3857529045:" + std::to_string(kEntries[i].uid));
    }
    EXPECT_EQ(client->LoadMessage(0, nullptr), S_OK) << "a NIL BODY is a BODY without text";
    EXPECT_EQ(client->LoadHeader(0, nullptr), E_FAIL) << "no BODY at all";
    EXPECT_EQ(Received(),
              (std::vector<std::string>{"LOGIN joe pw", "SELECT \"Box\"", "FETCH 1:2 (UID FLAGS RFC822.SIZE)",
                                        "UID FETCH 7:7 BODY.PEEK[]", "UID FETCH 7:7 BODY.PEEK[HEADER]"}));
}

TEST_F(IMAPClientScriptedTest, ARefusedStoreExpungesNothing) {
    ASSERT_EQ(Connect({Send("* OK ready\r\n"), Reply("@@ OK in\r\n"), Reply("* 2 EXISTS\r\n@@ OK\r\n"),
                       Reply(Listing({1, 2})), Reply("@@ NO [CANNOT] read-only\r\n")}),
              "");
    client->SelectFolder(vlm::Bstr(u"A").Get());
    ASSERT_EQ(client->LoadMessagesInfo(), S_OK);
    ASSERT_EQ(client->DeleteMessage(1), S_OK);
    EXPECT_EQ(Raised([&] { client->Disconnect(); }), "IMAPConnector::Disconnect -> Can't delete message");
    EXPECT_EQ(Received().back(), "UID STORE 2:2 +FLAGS (\\Deleted)");
}

// UID EXPUNGE only where the server has UIDPLUS: from the login's capabilities, else asked for (those
// listed before the login may change with it).
TEST_F(IMAPClientScriptedTest, ExpungesOnlyItsOwnUidsWhereTheServerHasUidplus) {
    const struct {
        const char* what;
        std::string login;
        std::vector<std::string> asked; // the answers after the UID STORE
        std::vector<std::string> sent;  // the commands after it
    } kCases[] = {
        {"listed at login",
         "@@ OK [CAPABILITY IMAP4rev1 UIDPLUS] in\r\n",
         {"@@ OK\r\n", "@@ OK\r\n"},
         {"UID EXPUNGE 2:2", "LOGOUT"}},
        {"asked",
         "@@ OK in\r\n",
         {"* CAPABILITY IMAP4rev1 uidplus\r\n@@ OK\r\n", "@@ OK\r\n", "@@ OK\r\n"},
         {"CAPABILITY", "UID EXPUNGE 2:2", "LOGOUT"}},
        {"not had",
         "@@ OK [CAPABILITY IMAP4rev1 IDLE] in\r\n",
         {"@@ OK\r\n", "@@ OK\r\n"},
         {"EXPUNGE", "LOGOUT"}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> later{"@@ OK\r\n"};
        later.insert(later.end(), c.asked.begin(), c.asked.end());
        DeleteTheSecondOfA("* OK [CAPABILITY IMAP4rev1] ready\r\n", c.login, later);
        EXPECT_EQ(client->Disconnect(), S_OK);
        std::vector<std::string> expected{"LOGIN joe pw", "SELECT \"A\"", "FETCH 1:2 (UID FLAGS RFC822.SIZE)",
                                          "UID STORE 2:2 +FLAGS (\\Deleted)"};
        expected.insert(expected.end(), c.sent.begin(), c.sent.end());
        EXPECT_EQ(Received(), expected);
    }
}

// A refused SELECT or expunge says what the server answered, its control bytes shown as '?'. A refused
// UID EXPUNGE is said as such and never followed by EXPUNGE, which would take other clients' messages.
TEST_F(IMAPClientScriptedTest, ARefusedSelectOrExpungeSaysTheServersAnswer) {
    const struct {
        const char* what;
        std::string login;
        std::string selected;           // the answer to the SELECT of B
        std::vector<std::string> asked; // the answers after it: SELECT A again, UID STORE, the expunge
        std::string raised;
        std::vector<std::string> sent; // the commands after the SELECT of B
    } kCases[] = {
        {"select refused",
         "@@ OK in\r\n",
         "@@ NO [NONEXISTENT] Unknown \x1b[31mMailbox\r\n",
         {},
         "IMAPConnector::SelectFolder -> Can't process SELECT command: the server answered NO [NONEXISTENT] "
         "Unknown ?[31mMailbox",
         {}},
        {"UID EXPUNGE refused",
         "@@ OK [CAPABILITY IMAP4rev1 UIDPLUS] in\r\n",
         "@@ OK\r\n",
         {"@@ OK\r\n", "@@ OK\r\n", "@@ BAD [CLIENTBUG] not now\r\n"},
         "IMAPConnector::Disconnect -> The server refused UID EXPUNGE: the server answered BAD [CLIENTBUG] "
         "not now",
         {"UID STORE 2:2 +FLAGS (\\Deleted)", "UID EXPUNGE 2:2"}},
        {"EXPUNGE refused",
         "@@ OK [CAPABILITY IMAP4rev1] in\r\n",
         "@@ OK\r\n",
         {"@@ OK\r\n", "@@ OK\r\n", "@@ NO\r\n"},
         "IMAPConnector::Disconnect -> Can't commit deleted messages: the server answered NO",
         {"UID STORE 2:2 +FLAGS (\\Deleted)", "EXPUNGE"}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> later{c.selected};
        later.insert(later.end(), c.asked.begin(), c.asked.end());
        DeleteTheSecondOfA("* OK ready\r\n", c.login, later);
        std::string raised = Raised([&] { client->SelectFolder(vlm::Bstr(u"B").Get()); });
        if (raised.empty())
            raised = Raised([&] { client->Disconnect(); });
        EXPECT_EQ(raised, c.raised);
        std::vector<std::string> expected{"LOGIN joe pw", "SELECT \"A\"", "FETCH 1:2 (UID FLAGS RFC822.SIZE)",
                                          "SELECT \"B\""};
        if (!c.sent.empty())
            expected.push_back("SELECT \"A\"");
        expected.insert(expected.end(), c.sent.begin(), c.sent.end());
        EXPECT_EQ(Received(), expected);
    }
}

TEST_F(IMAPClientScriptedTest, AFetchSentAheadIsTakenByItsLoadAndDroppedBeforeAnyOtherCommand) {
    const std::string second = "* 2 FETCH (UID 8 BODY[] {6}\r\nsecond)\r\n@@ OK\r\n";
    ASSERT_EQ(Connect({Send("* OK ready\r\n"), Reply("@@ OK in\r\n"), Reply("* 2 EXISTS\r\n@@ OK\r\n"),
                       Reply(Listing({7, 8})), Reply(second), Reply(second), Reply(Listing({7, 8})),
                       Reply("* 1 FETCH (UID 7)\r\n@@ OK\r\n")}),
              "");
    client->SelectFolder(vlm::Bstr(u"A").Get());
    ASSERT_EQ(client->LoadMessagesInfo(), S_OK);
    ComPtr<IKVBMessagePrefetch> prefetch;
    ASSERT_EQ(QueryInterfaceTo(client.Get(), prefetch), S_OK);
    EXPECT_EQ(prefetch->PrefetchMessage(1), S_OK);
    EXPECT_EQ(prefetch->PrefetchMessage(0), S_FALSE) << "one command ahead at most";
    EXPECT_EQ(client->LoadMessage(1, nullptr), S_OK);
    EXPECT_EQ(prefetch->PrefetchMessage(1), S_OK);
    EXPECT_EQ(client->LoadMessagesInfo(), S_OK) << "a new listing drops it";
    EXPECT_EQ(client->LoadHeader(0, nullptr), E_FAIL) << "the header's own answer, which has no BODY";
    EXPECT_EQ(Received(), (std::vector<std::string>{
                              "LOGIN joe pw", "SELECT \"A\"", "FETCH 1:2 (UID FLAGS RFC822.SIZE)",
                              "UID FETCH 8:8 BODY.PEEK[]", "UID FETCH 8:8 BODY.PEEK[]",
                              "FETCH 1:2 (UID FLAGS RFC822.SIZE)", "UID FETCH 7:7 BODY.PEEK[HEADER]"}));
}

// A header or another message loaded while a fetch is ahead keeps the body that fetch brought, so the
// message it was sent for is fetched once; a refused fetch ahead is not kept, and its load asks again.
TEST_F(IMAPClientScriptedTest, ALoadBetweenAFetchAheadAndItsLoadKeepsTheBodyFetchedAhead) {
    const std::string second = "* 2 FETCH (UID 8 BODY[] {6}\r\nsecond)\r\n@@ OK\r\n";
    const std::string header = "* 1 FETCH (UID 7 BODY[HEADER] {4}\r\nA: 1)\r\n@@ OK\r\n";
    const std::string first = "* 1 FETCH (UID 7 BODY[] {5}\r\nfirst)\r\n@@ OK\r\n";
    ASSERT_EQ(Connect({Send("* OK ready\r\n"), Reply("@@ OK in\r\n"), Reply("* 2 EXISTS\r\n@@ OK\r\n"),
                       Reply(Listing({7, 8})), Reply(second), Reply(header), Reply(first),
                       Reply("@@ NO gone\r\n"), Reply(header), Reply(second)}),
              "");
    client->SelectFolder(vlm::Bstr(u"A").Get());
    ASSERT_EQ(client->LoadMessagesInfo(), S_OK);
    ComPtr<IKVBMessagePrefetch> prefetch;
    ASSERT_EQ(QueryInterfaceTo(client.Get(), prefetch), S_OK);
    EXPECT_EQ(prefetch->PrefetchMessage(1), S_OK);
    EXPECT_EQ(client->LoadHeader(0, nullptr), S_OK);
    EXPECT_EQ(prefetch->PrefetchMessage(0), S_FALSE) << "the kept body is still the one ahead";
    EXPECT_EQ(client->LoadMessage(0, nullptr), S_OK);
    EXPECT_EQ(client->LoadMessage(1, nullptr), S_OK);

    EXPECT_EQ(prefetch->PrefetchMessage(1), S_OK);
    EXPECT_EQ(client->LoadHeader(0, nullptr), S_OK);
    EXPECT_EQ(client->LoadMessage(1, nullptr), S_OK);
    EXPECT_EQ(Received(),
              (std::vector<std::string>{"LOGIN joe pw", "SELECT \"A\"", "FETCH 1:2 (UID FLAGS RFC822.SIZE)",
                                        "UID FETCH 8:8 BODY.PEEK[]", "UID FETCH 7:7 BODY.PEEK[HEADER]",
                                        "UID FETCH 7:7 BODY.PEEK[]", "UID FETCH 8:8 BODY.PEEK[]",
                                        "UID FETCH 7:7 BODY.PEEK[HEADER]", "UID FETCH 8:8 BODY.PEEK[]"}));
}

} // namespace
