// The Outlook Express folder store in a session with a raw client: what it lists from the folder's
// index, how it serves a message's chain of text blocks, the folder files and settings it refuses,
// and a chain that breaks while a message is being answered. It never writes the file.
#include "connectors/stores/OEFilter.h"
#include "accounts/AccountFlags.h"
#include "connectors/stores/OEFolderListing.h"
#include "connectors/tests/StoreTestSupport.h"
#include "framework/dbx/DbxHeader.h"
#include "framework/tests/DbxWriter.h"

#include <zlib.h>

#include <filesystem>

namespace oe_filter_test {

namespace {

using broker_test::BrokerServer;
using broker_test::RawClient;
using store_test::ReadFile;
using store_test::WriteFile;

constexpr const char* kLoginReply = "+OK Velmora Outlook Express Broker locked and ready\r\n";

// The header's empty line and the body line "." both straddle block ends.
const DbxTestMessage kDotted{{"Subject: first\r\n\r", "\nline\r\n", ".\r\n.sig\r\nend\r\n"},
                             "<1@example.org>",
                             "first",
                             0x1234567800000005};
// The last field, withTimeCreated, is false, and that alone keeps this message out of the store's
// list. The messages after it move up by one: in a folder of kDotted, kUnlisted, kNoEmptyLine and
// kPlain, number 2 is kNoEmptyLine and number 3 is kPlain.
const DbxTestMessage kUnlisted{
    {"Subject: unlisted\r\n\r\nhidden\r\n"}, "<2@example.org>", "unlisted", 7, false};
// Two edge cases in one message: the text has neither an empty line nor a line end at its end, and
// the message id is empty.
const DbxTestMessage kNoEmptyLine{{"Subject: no empty line\r\nX: y"}, "", "no empty line", 9};
const DbxTestMessage kPlain{{"Subject: Order 4\r\n\r\nbody\r\n"}, "<4@example.org>", "Order 4", 11};

// The text as stored, with no dots stuffed. Its size is what the store must report: for kDotted
// the blocks give 17 + 7 + 14 = 38 octets.
std::string Joined(const DbxTestMessage& message) {
    std::string text;
    for (const std::string& block : message.blocks)
        text += block;
    return text;
}

// The identifier computed apart from the store: zlib's CRC-32 of the texts.
std::string UidOf(const DbxTestMessage& message) {
    // An empty text counts as 0, so the identifier of kNoEmptyLine starts with "VLM105:0:".
    auto crc = [](const std::string& text) {
        return text.empty() ? 0 : crc32(0, reinterpret_cast<const Bytef*>(text.data()), uInt(text.size()));
    };
    // Only the low 32 bits of the saved time go in. kDotted has a nonzero high half to prove it:
    // 0x1234567800000005 gives 5, and with its 38 octets the identifier ends in ":5:38".
    return "VLM105:" + std::to_string(crc(message.messageId)) + ":" + std::to_string(crc(message.subject)) +
           ":" + std::to_string(std::uint32_t(message.timeSaved)) + ":" +
           std::to_string(Joined(message).size());
}

class OEFilterTest : public store_test::FilterSessionTest<CKVBOEFilter> {
protected:
    OEFilterTest() : FilterSessionTest(kLoginReply) {}

    // Only the path is set here and no file is made, so a test has to write the folder before a
    // client logs in.
    void SetUp() override {
        StoreTest::SetUp();
        path = folder + "/Inbox.dbx";
    }

    // Replaces the folder file with a new image that holds these messages in this order. perNode
    // limits the entries in one node of the index tree: the default of 51 keeps the few messages
    // used here in a single node, while a small value such as 2 forces a second level.
    void WriteFolder(const std::vector<DbxTestMessage>& messages, unsigned perNode = 51) {
        DbxImage image(DbxHeader::kMessageFileKind);
        image.AppendMessageFolder(messages, perNode);
        WriteFile(path, image.Bytes());
    }

    // Given settings replace the default ones instead of adding to them, so a caller who passes
    // some must also name the folder. The default directory ends in "/" because the store joins
    // directory and file name without putting a separator between them.
    ComPtr<IKVBUser> FolderAccount(std::initializer_list<std::pair<const char*, std::string>> settings = {}) {
        ComPtr<IKVBUser> made = settings.size()
                                    ? Account(CLSID_KVBOE56Account, kKVBAccountBrokerLogin, settings)
                                    : Account(CLSID_KVBOE56Account, kKVBAccountBrokerLogin,
                                              {{"FolderDir", folder + "/"}, {"FolderFile", "Inbox.dbx"}});
        return made;
    }

    std::string path;
};

TEST_F(OEFilterTest, ListsTheIndexedMessagesWithTheirIdentifiersInOneAndTwoLevelTrees) {
    const std::vector<DbxTestMessage> messages = {kDotted,
                                                  kUnlisted,
                                                  kNoEmptyLine,
                                                  kPlain,
                                                  {{"Subject: 5\r\n\r\n5\r\n"}, "<5@x>", "5", 5},
                                                  {{"Subject: 6\r\n\r\n6\r\n"}, "<6@x>", "6", 6}};
    // Both tree shapes must give the same listing, so the expected answers are built the same way
    // for each and perNode is printed on a failure.
    for (unsigned perNode : {51u, 2u}) {
        WriteFolder(messages, perNode);
        ComPtr<IKVBUser> account = FolderAccount();
        BrokerServer server;
        auto client = LoggedIn(server, account.Get());
        std::string uids = "+OK\r\n", sizes;
        std::size_t octets = 0, n = 0;
        for (const DbxTestMessage& message : messages) {
            if (!message.withTimeCreated)
                continue;
            // Counted after the skip, so numbers run without a gap: kNoEmptyLine is third in the
            // file but is expected as message 2.
            ++n;
            uids += std::to_string(n) + " " + UidOf(message) + "\r\n";
            sizes += std::to_string(n) + " " + std::to_string(Joined(message).size()) + "\r\n";
            octets += Joined(message).size();
        }
        EXPECT_EQ(client->AskAll("UIDL"), uids + ".\r\n") << perNode;
        // The sizes are those of the stored texts: 38 + 28 + 26 + 17 + 17 = 126 octets for the
        // five listed messages. STAT has to agree with this total.
        EXPECT_EQ(client->AskAll("LIST"),
                  "+OK 5 messages (" + std::to_string(octets) + ") octets\r\n" + sizes + ".\r\n");
        EXPECT_EQ(client->Ask("STAT"), "+OK 5 " + std::to_string(octets) + "\r\n");
        EXPECT_EQ(client->Ask("QUIT"), "+OK Velmora Outlook Express Broker signing off\r\n");
        server.Join();
    }
}

TEST_F(OEFilterTest, ServesTheChainStuffedToTheClientAndAsStoredToTheRules) {
    WriteFolder({kDotted, kUnlisted, kNoEmptyLine, kPlain});
    hostSystem->catchMessage = 1;
    ComPtr<IKVBUser> account = FolderAccount();
    BrokerServer server;
    ComPtr<CKVBOEFilter> filter;
    auto client = LoggedIn(server, account.Get(), &filter);
    auto sink = broker_test::AdvisedSinkOn(filter.Get());

    // The status line counts the 38 stored octets and not the two dots added for the lines "." and
    // ".sig". The "." line starts in one block and the CR LF before it ends another, so stuffing
    // must carry the line state over block ends.
    EXPECT_EQ(client->AskAll("RETR 1"),
              "+OK 38 octets\r\nSubject: first\r\n\r\nline\r\n..\r\n..sig\r\nend\r\n.\r\n");
    // The session reads the next command once the host has processed the message.
    EXPECT_EQ(client->Ask("NOOP"), "+OK\r\n");
    // The rules get the joined blocks without the added dots, although the client has just been
    // sent the stuffed form of the same message.
    EXPECT_EQ(sink->processedText, Joined(kDotted));
    // A text without a line end at its end, or without an empty line, gets both before the end line.
    EXPECT_EQ(client->AskAll("RETR 2"), "+OK 28 octets\r\nSubject: no empty line\r\nX: y\r\n\r\n\r\n.\r\n");

    // TOP counts body lines after the empty line, so "TOP 1 2" gives "line" and the stuffed ".",
    // and a count beyond the body gives the whole text. Message 2 has no empty line: all of it is
    // header, and only the missing line end is added, not the empty lines that RETR adds. Three
    // messages are listed, which puts number 4 out of range just like 0.
    client->ExpectAnswers({
        {"TOP 1 0", "+OK top of message follows\r\nSubject: first\r\n\r\n.\r\n"},
        {"TOP 1 2", "+OK top of message follows\r\nSubject: first\r\n\r\nline\r\n..\r\n.\r\n"},
        {"TOP 1 99",
         "+OK top of message follows\r\nSubject: first\r\n\r\nline\r\n..\r\n..sig\r\nend\r\n.\r\n"},
        {"TOP 2 5", "+OK top of message follows\r\nSubject: no empty line\r\nX: y\r\n.\r\n"},
        {"TOP 3 9", "+OK top of message follows\r\nSubject: Order 4\r\n\r\nbody\r\n.\r\n"},
        {"TOP 4 1", "-ERR no such message\r\n"},
        {"TOP 0 1", "-ERR no such message\r\n"},
        {"TOP", "-ERR invalid message number\r\n"},
    });
    EXPECT_EQ(client->Ask("DELE 1"), "+OK message 1 deleted\r\n");
    // A message marked deleted is answered like a number that was never listed, for the rest of
    // the session.
    EXPECT_EQ(client->Ask("TOP 1 0"), "-ERR no such message\r\n");
    EXPECT_EQ(client->Ask("QUIT"), "+OK Velmora Outlook Express Broker signing off\r\n");
    server.Join();
}

// The header ends at its first empty line, the text's first line included; without one it is the whole text.
TEST_F(OEFilterTest, TopFindsTheHeaderEndLineByLine) {
    // Two blocks that are header to the end, so the line count has nothing to act on and both
    // requests must draw the same answer.
    const DbxTestMessage headerOnly{{"Subject: only\r\n", "X: y\r\n"}, "<h@x>", "only", 1};
    // The text begins with an empty line whose CR and LF lie in different blocks. The header is
    // therefore empty, and "TOP 2 2" counts "body" and the empty line after it as its two body
    // lines, leaving out "more".
    const DbxTestMessage leadingEmpty{{"\r", "\nbody\r\n\r\nmore\r\n"}, "<e@x>", "", 2};
    WriteFolder({headerOnly, leadingEmpty});
    ComPtr<IKVBUser> account = FolderAccount();
    BrokerServer server;
    auto client = LoggedIn(server, account.Get());
    client->ExpectAnswers({
        {"TOP 1 0", "+OK top of message follows\r\nSubject: only\r\nX: y\r\n.\r\n"},
        {"TOP 1 2", "+OK top of message follows\r\nSubject: only\r\nX: y\r\n.\r\n"},
        {"TOP 2 0", "+OK top of message follows\r\n\r\n.\r\n"},
        {"TOP 2 2", "+OK top of message follows\r\n\r\nbody\r\n\r\n.\r\n"},
    });
    EXPECT_EQ(client->Ask("QUIT"), "+OK Velmora Outlook Express Broker signing off\r\n");
    server.Join();
}

// A text that ends in a lone LF still gets a CR LF before the end line, which is all a client looks for.
TEST_F(OEFilterTest, TopOfATextEndingInALoneLineFeedKeepsItsEndLine) {
    WriteFolder({{{"Subject: lf\n"}, "<lf@x>", "lf", 1}});
    ComPtr<IKVBUser> account = FolderAccount();
    BrokerServer server;
    auto client = LoggedIn(server, account.Get());
    // Sent together and read up to the close: an answer that lacks its end line cannot hold the read.
    client->Send("TOP 1 0\r\nQUIT\r\n");
    std::string answers;
    // Line returns its text with the line end, so an empty mail line is still "\r\n" here. An
    // empty string means the connection has closed, and that ends the loop.
    for (std::string line = client->Line(); !line.empty(); line = client->Line())
        answers += line;
    EXPECT_EQ(answers, "+OK top of message follows\r\nSubject: lf\n\r\n.\r\n"
                       "+OK Velmora Outlook Express Broker signing off\r\n");
    server.Join();
}

TEST_F(OEFilterTest, DeleteAndQuitLeaveTheFileAsItWas) {
    WriteFolder({kDotted, kPlain});
    const std::string before = ReadFile(path);
    ComPtr<IKVBUser> account = FolderAccount();
    // The second session shows that the deletion was not kept: message 1 is back under the same
    // identifier and can be deleted again.
    for (int session = 0; session < 2; ++session) {
        BrokerServer server;
        auto client = LoggedIn(server, account.Get());
        EXPECT_EQ(client->Ask("UIDL 1"), "+OK 1 " + UidOf(kDotted) + "\r\n");
        EXPECT_EQ(client->Ask("DELE 1"), "+OK message 1 deleted\r\n");
        EXPECT_EQ(client->Ask("QUIT"), "+OK Velmora Outlook Express Broker signing off\r\n");
        server.Join();
        // Compared after Join, when the session is over and nothing it does at QUIT can still be
        // pending.
        EXPECT_EQ(ReadFile(path), before);
    }
}

TEST_F(OEFilterTest, PathComesFromTheSettingsWithTheCustomFallbacksAndTheEnvironment) {
    setenv("VLM_OE_DIR", "/expanded", 1);
    // The value alone has kExpandedPathMax characters, so with "/Inbox.dbx" behind it the expanded
    // path is sure to exceed the limit.
    setenv("VLM_OE_LONG", std::string(CKVBOEFilter::kExpandedPathMax, 'x').c_str(), 1);
    // The cases pin down the order of choice. A custom directory that is switched on and not empty
    // wins, even over a custom file, and is joined with FolderFile. Next comes a custom file that
    // is switched on and not empty, then FolderDir with FolderFile. Directory and name are joined
    // as they are, so "/oe" gives "/oeInbox.dbx". Variable names match in either case, and an
    // unset variable stays in the path as written.
    const struct {
        std::initializer_list<std::pair<const char*, std::string>> settings;
        const char* path;
    } kCases[] = {
        {{{"FolderDir", "/oe/"}, {"FolderFile", "Inbox.dbx"}}, "/oe/Inbox.dbx"},
        {{{"FolderDir", "/oe"}, {"FolderFile", "Inbox.dbx"}}, "/oeInbox.dbx"},
        {{{"FolderDir", "/oe/"}, {"FolderFile", "Inbox.dbx"}, {"CheckCustomFile", "1"}, {"CustomFile", ""}},
         "/oe/Inbox.dbx"},
        {{{"FolderDir", "/oe/"},
          {"FolderFile", "Inbox.dbx"},
          {"CheckCustomFile", "1"},
          {"CustomFile", "/my/x.dbx"}},
         "/my/x.dbx"},
        {{{"FolderDir", "/oe/"},
          {"FolderFile", "Inbox.dbx"},
          {"CheckCustomFile", "0"},
          {"CustomFile", "/my/x.dbx"}},
         "/oe/Inbox.dbx"},
        {{{"FolderDir", "/oe/"},
          {"FolderFile", "Inbox.dbx"},
          {"CheckCustomDir", "1"},
          {"CustomDir", "/mine/"},
          {"CheckCustomFile", "1"},
          {"CustomFile", "/my/x.dbx"}},
         "/mine/Inbox.dbx"},
        {{{"FolderDir", "/oe/"}, {"FolderFile", "Inbox.dbx"}, {"CheckCustomDir", "1"}, {"CustomDir", ""}},
         "/oe/Inbox.dbx"},
        {{{"FolderDir", "%VLM_OE_DIR%/"}, {"FolderFile", "Inbox.dbx"}}, "/expanded/Inbox.dbx"},
        {{{"CheckCustomFile", "1"}, {"CustomFile", "%vlm_oe_dir%/%VLM_OE_UNSET%.dbx"}},
         "/expanded/%VLM_OE_UNSET%.dbx"},
        // An expansion that would not fit the path buffer leaves the path as it was.
        {{{"FolderDir", "%VLM_OE_LONG%/"}, {"FolderFile", "Inbox.dbx"}}, "%VLM_OE_LONG%/Inbox.dbx"},
    };
    for (const auto& step : kCases) {
        ComPtr<IKVBUser> account = Account(CLSID_KVBOE56Account, 0, {});
        ComPtr<IKVBPropertyArray> props;
        account->get_CustomProperties(props.ReleaseAndGetAddressOf());
        for (const auto& [name, value] : step.settings) {
            // Settings whose names start with "Check" are switches and are stored as numbers; the
            // others are stored as wide text.
            const bool number = std::string_view(name).starts_with("Check");
            props->put_ItemByName(store_test::BstrOf(name).Get(),
                                  number ? *vlm::Variant(std::stoi(value))
                                         : *vlm::Variant(vlm::AnsiToWide(value)));
        }
        // Only the path is worked out, with no session and no file opened, so the directories in
        // the table need not exist.
        EXPECT_EQ(CKVBOEFilter::FolderPathOf(account.Get()), step.path) << step.path;
    }
    // The environment belongs to the whole process, so the variables are removed before other
    // tests run.
    unsetenv("VLM_OE_DIR");
    unsetenv("VLM_OE_LONG");
}

TEST_F(OEFilterTest, RefusesLoginsItCannotServeWithTheReasonLogged) {
    // In each case write prepares whatever stands at the path, extra names settings to switch on,
    // and PATH in the logged text stands for the real path. The error codes are the system's: 2
    // for no such file, 21 for a directory, and 0 where the read came up short or the content was
    // wrong without a system error.
    const struct {
        const char* what;
        std::function<void(const std::string&)> write;
        std::vector<std::pair<const char*, std::string>> extra;
        std::string logged;
    } kCases[] = {
        {"sub-folders",
         [](const std::string& path) { WriteFile(path, DbxImage(DbxHeader::kMessageFileKind).Bytes()); },
         {{"CheckSubFolders", ""}},
         "Please, choose single Outlook Express folder for processing in the Broker mode"},
        {"a missing file", [](const std::string&) {}, {}, "Error reading file: PATH\nError code: 2"},
        {"a folder",
         [](const std::string& path) { std::filesystem::create_directories(path); },
         {},
         "Error reading file: PATH\nError code: 21"},
        {"a file cut short",
         [](const std::string& path) { WriteFile(path, "short"); },
         {},
         "Error reading file: PATH\nError code: 0"},
        {"the folder list's kind",
         [](const std::string& path) { WriteFile(path, DbxImage(0x6F74FDC6).Bytes()); },
         {},
         "Invalid Outlook Express message file: : PATH\nError code: 0"},
        {"a record's wrong marker",
         [](const std::string& path) {
             DbxImage image(DbxHeader::kMessageFileKind);
             const std::vector<DWORD> records = image.AppendMessageFolder({kPlain, kDotted}, 51);
             // A record starts with a marker equal to its own offset in the file; one more than
             // that breaks it. The first record stays intact, so this shows that one bad record is
             // enough to refuse the login.
             image.PutLong(records[1], records[1] + 1);
             WriteFile(path, image.Bytes());
         },
         {},
         "Wrong object marker: PATH"},
        {"a looping chain",
         [](const std::string& path) {
             DbxImage image(DbxHeader::kMessageFileKind);
             image.AppendMessageFolder({kDotted}, 51);
             // The third block points back to the first.
             const std::size_t first = image.Bytes().find("Subject: first") - 16;
             // A block's text follows a 16-byte block header, so the place where the text is
             // found, less 16, is the offset of the block.
             const std::size_t third = image.Bytes().find(".\r\n.sig") - 16;
             // The offset of the next block is kept 12 bytes into the block header. With the last
             // block pointing at the first, a walk that only looked for the chain's end would
             // never finish.
             image.PutLong(DWORD(third + 12), DWORD(first));
             WriteFile(path, image.Bytes());
         },
         {},
         "Wrong object marker: PATH"},
        {"a chain past the end",
         [](const std::string& path) {
             DbxImage image(DbxHeader::kMessageFileKind);
             image.AppendMessageFolder({kDotted}, 51);
             const std::size_t third = image.Bytes().find(".\r\n.sig") - 16;
             // An offset far beyond this small image, yet still positive as a signed 32-bit
             // number, so it is the read itself that has to fail.
             image.PutLong(DWORD(third + 12), 0x7FFFFF00);
             WriteFile(path, image.Bytes());
         },
         {},
         "Error reading file: PATH"},
    };
    for (const auto& step : kCases) {
        // Each case starts with nothing at the path. The missing-file case depends on this, and so
        // does the case after the one that leaves a directory there.
        std::filesystem::remove_all(path);
        step.write(path);
        ComPtr<IKVBUser> account = FolderAccount();
        ComPtr<IKVBPropertyArray> props;
        account->get_CustomProperties(props.ReleaseAndGetAddressOf());
        // Only the names in extra are used: each one is set to the number 1, whatever value the
        // table gives.
        for (const auto& [name, value] : step.extra)
            props->put_ItemByName(store_test::BstrOf(name).Get(), *vlm::Variant(LONG{1}));
        BrokerServer server;
        std::string answer;
        auto client = Session(server, account.Get(), answer);
        // The client gets the same refusal in every case; only the log tells the reasons apart.
        EXPECT_EQ(answer, "-ERR unable to lock maildrop\r\n") << step.what;
        server.Join();
        std::string logged = step.logged;
        if (const std::size_t at = logged.find("PATH"); at != std::string::npos)
            logged.replace(at, 4, path);
        EXPECT_TRUE(logger->Mentions(logged)) << step.what << "\n" << logged;
    }
}

// The mail program rewrote the file while a message was read: the client's answer still ends.
TEST_F(OEFilterTest, ChainThatBreaksDuringAnAnswerEndsItCleanly) {
    // Three times the flush size, so part of the answer has already gone to the client when the
    // chain breaks. The small message is still held back whole at that point, which leaves room
    // for a plain refusal.
    const std::string body(3 * CKVBBrokerFilterBase::kMessageFlushSize, 'b');
    const DbxTestMessage large{{"Subject: large\r\n\r\n" + body, "\r\ntail\r\n"}, "<l@x>", "large", 1};
    const struct {
        const DbxTestMessage message;
        bool partSent;
    } kCases[] = {{{{"Subject: small\r\n\r\nbody\r\n", "more\r\n"}, "<s@x>", "small", 1}, false},
                  {large, true}};
    for (const auto& step : kCases) {
        WriteFolder({step.message});
        ComPtr<IKVBUser> account = FolderAccount();
        BrokerServer server;
        ComPtr<CKVBOEFilter> filter;
        auto client = LoggedIn(server, account.Get(), &filter);
        auto sink = broker_test::AdvisedSinkOn(filter.Get());
        sink->select = true;
        const std::string whole = ReadFile(path);
        // The header is filtered while the text is read: the file is cut there.
        sink->whileFiltering = [&] { std::filesystem::resize_file(path, DbxHeader::kSize + 20); };
        // The refusal is a single line, which Ask reads; an answer already begun must still finish
        // with its "." line, which AskAll reads up to.
        const std::string answer = step.partSent ? client->AskAll("RETR 1") : client->Ask("RETR 1");
        if (step.partSent) {
            // The status line went out before the failure, so it still promises the full size. The
            // text then stops within the run of "b", gets a line end and the end line, and never
            // reaches "tail".
            EXPECT_TRUE(answer.starts_with("+OK " + std::to_string(Joined(large).size()) + " octets\r\n"));
            EXPECT_TRUE(answer.ends_with("bbb\r\n.\r\n"));
            EXPECT_LT(answer.size(), Joined(large).size());
            EXPECT_TRUE(logger->Mentions("Message answer cut short after a read failure"));
        } else {
            EXPECT_EQ(answer, "-ERR No such message\r\n");
        }
        EXPECT_TRUE(logger->Mentions("Error reading file: " + path));
        // A break during RETR does not end the session: later commands are answered as usual.
        EXPECT_EQ(client->Ask("NOOP"), "+OK\r\n");
        EXPECT_EQ(client->Ask("QUIT"), "+OK Velmora Outlook Express Broker signing off\r\n");
        server.Join();
    }
}

// A chain that no longer checks out at TOP ends the session after its "-ERR".
TEST_F(OEFilterTest, ChainThatBreaksBeforeTopEndsTheSession) {
    WriteFolder({kDotted});
    ComPtr<IKVBUser> account = FolderAccount();
    BrokerServer server;
    auto client = LoggedIn(server, account.Get());
    // The login has already accepted the chain, so the cut must come after it. What remains is the
    // file header and 20 bytes, too little for any block that TOP has to read.
    std::filesystem::resize_file(path, DbxHeader::kSize + 20);
    client->Send("TOP 1 0\r\n");
    EXPECT_EQ(client->Line(), "-ERR message cannot be read\r\n");
    // An empty string instead of a line means that the connection was closed after the refusal.
    EXPECT_EQ(client->Line(), "");
    server.Join();
    EXPECT_EQ(server.executed, E_FAIL);
    EXPECT_TRUE(logger->Mentions("Error reading file: " + path));
}

} // namespace

} // namespace oe_filter_test
