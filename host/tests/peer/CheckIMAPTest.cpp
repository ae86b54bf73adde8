// velmora check over IMAP accounts on the shared Dovecot: INBOX read without touching any message's
// flags, new messages only on the second run, and the chosen folder with its subfolders, the
// "only unread" setting and removal, all seen through imaplib.
#include "DovecotServer.h"
#include "connectors/tests/peer/IMAPMailbox.h"
#include "host/tests/peer/CheckPeer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

namespace check_imap_test {

namespace {

using imap_test::IMAPMailbox;
using imap_test::SeedMessage;
using imap_test::StoredMessage;
using vlm::testing::CheckMessage;
using vlm::testing::CheckPeer;
using vlm::testing::Outcome;

const std::string kPassword = "Check-Imap-58";

// Each message of the folder as "SUBJECT FLAGS".
std::vector<std::string> Listing(const IMAPMailbox& mailbox, const std::string& folder) {
    std::vector<std::string> listing;
    for (const StoredMessage& message : mailbox.Read(folder)) {
        const std::size_t at = message.header.find("Subject: ");
        const std::size_t end = message.header.find("\r\n", at);
        listing.push_back(message.header.substr(at + 9, end - at - 9) + " " + message.flags);
    }
    return listing;
}

TEST(CheckIMAP, ReadsInboxLeavingEveryFlagAsItWasAndTakesOnlyNewMessagesAfter) {
    DovecotServer& dovecot = DovecotServer::Shared();
    vlm::testing::AddDovecotUsers({"checkimap"}, kPassword);
    const IMAPMailbox mailbox(dovecot.ImapPort(), "checkimap", kPassword);
    mailbox.Seed({}, {{"INBOX", "-", CheckMessage("Order 1")},
                      {"INBOX", "\\Seen", CheckMessage("Note")},
                      {"INBOX", "\\Flagged", CheckMessage("Order 2")}});
    const std::vector<std::string> before = Listing(mailbox, "INBOX");
    CheckPeer peer;
    // As `velmora accounts add imap` makes it: "Process Only New Messages" (0x200) on.
    peer.AddAccount("imap", "Imap Box", "checkimap", kPassword, dovecot.ImapPort());
    EXPECT_EQ(peer.Stored("Imap Box", "Flags"), "544");

    Outcome run = peer.Check();
    ASSERT_EQ(run.status, 0) << run.err << run.out;
    EXPECT_EQ(run.out, "Imap Box (INBOX): 3 fetched, 3 processed, 0 removed\n");
    EXPECT_EQ(Listing(mailbox, "INBOX"), before);
    const std::string log = peer.Log();
    EXPECT_NE(log.find("Imap Box: message VLM109:"), std::string::npos) << log;
    EXPECT_EQ(peer.Stored("Imap Box", "ProcessedCount"), "3");

    run = peer.Check({"Imap Box"});
    EXPECT_EQ(run.out, "Imap Box (INBOX): 0 fetched, 0 processed, 0 removed\n") << run.err;
    EXPECT_EQ(Listing(mailbox, "INBOX"), before);
}

TEST(CheckIMAP, TakesTheChosenFolderAndItsSubfoldersOnlyUnreadAndRemovesWhatItTook) {
    DovecotServer& dovecot = DovecotServer::Shared();
    vlm::testing::AddDovecotUsers({"checkfolders"}, kPassword);
    const IMAPMailbox mailbox(dovecot.ImapPort(), "checkfolders", kPassword);
    mailbox.Seed({"INBOX.Work", "INBOX.Work.Sub", "INBOX.Workshop"},
                 {{"INBOX", "-", CheckMessage("Order E")},
                  {"INBOX.Work", "-", CheckMessage("Order A")},
                  {"INBOX.Work", "\\Seen", CheckMessage("Order B")},
                  {"INBOX.Work.Sub", "-", CheckMessage("Order C")},
                  {"INBOX.Workshop", "-", CheckMessage("Order D")}});
    CheckPeer peer;
    // 0x400 only unread, 0x2 remove; not only new, so the history does not hold them back.
    peer.AddAccount("imap", "Folders Box", "checkfolders", kPassword, dovecot.ImapPort(),
                    {"Flags=0x422", "CheckFolder=1", "IMAPFolder=INBOX.Work", "CheckSubFolders=1"});

    const Outcome run = peer.Check();
    ASSERT_EQ(run.status, 0) << run.err << run.out;
    EXPECT_EQ(run.out, "Folders Box (INBOX.Work and 1 subfolder): 2 fetched, 2 processed, 2 removed\n");
    EXPECT_EQ(Listing(mailbox, "INBOX.Work"), std::vector<std::string>{"Order B \\Seen"});
    EXPECT_EQ(Listing(mailbox, "INBOX.Work.Sub"), std::vector<std::string>{});
    EXPECT_EQ(Listing(mailbox, "INBOX.Workshop").size(), 1u);
    EXPECT_EQ(Listing(mailbox, "INBOX").size(), 1u);
}

// A folder typed in Unicode is selected by its modified UTF-7 name, as the server lists it; one the server
// does not have is named, with the server's answer.
TEST(CheckIMAP, SelectsAFolderNamedInUnicodeAndNamesOneTheServerRefuses) {
    DovecotServer& dovecot = DovecotServer::Shared();
    vlm::testing::AddDovecotUsers({"checkunicode"}, kPassword);
    const IMAPMailbox mailbox(dovecot.ImapPort(), "checkunicode", kPassword);
    // "Entwürfe" and "日本語" in modified UTF-7.
    mailbox.Seed({"INBOX.Entw&APw-rfe", "INBOX.&ZeVnLIqe-"},
                 {{"INBOX.Entw&APw-rfe", "-", CheckMessage("Order D")},
                  {"INBOX.&ZeVnLIqe-", "-", CheckMessage("Order J")}});
    CheckPeer peer;
    const struct {
        const char* name;
        std::string folder;
    } kAccounts[] = {
        {"Drafts", "INBOX.Entw\xC3\xBCrfe"},
        {"Japanese", "INBOX.\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"},
        {"Encoded", "INBOX.Entw&APw-rfe"},
        {"Missing", "INBOX.Gel\xC3\xB6scht"},
    };
    for (const auto& account : kAccounts)
        peer.AddAccount("imap", account.name, "checkunicode", kPassword, dovecot.ImapPort(),
                        {"CheckFolder=1", "IMAPFolder=" + account.folder});

    const Outcome run = peer.Check();
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out,
              "Drafts (INBOX.Entw\xC3\xBCrfe): 1 fetched, 1 processed, 0 removed\n"
              "Japanese (INBOX.\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E): 1 fetched, 1 processed, 0 removed\n"
              "Encoded (INBOX.Entw\xC3\xBCrfe): 1 fetched, 1 processed, 0 removed\n"
              "Missing (INBOX.Gel\xC3\xB6scht): 0 fetched, 0 processed, 0 removed\n");
    EXPECT_EQ(
        run.err.rfind("velmora check: Missing: IMAP SELECT of \"INBOX.Gel\xC3\xB6scht\" failed: "
                      "IMAPConnector::SelectFolder -> Can't process SELECT command: the server answered NO ",
                      0),
        0u)
        << run.err;
    EXPECT_NE(peer.Log().find("SELECT \"INBOX.Entw&APw-rfe\""), std::string::npos);
}

// A refused login says so with the server's words, as POP3's does.
TEST(CheckIMAP, AWrongPasswordIsALoginFailureInTheServersWords) {
    DovecotServer& dovecot = DovecotServer::Shared();
    vlm::testing::AddDovecotUsers({"checkwrong"}, kPassword);
    CheckPeer peer;
    peer.AddAccount("imap", "Wrong", "checkwrong", "not-" + kPassword, dovecot.ImapPort());
    const Outcome run = peer.Check();
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "Wrong (INBOX): 0 fetched, 0 processed, 0 removed\n");
    EXPECT_EQ(run.err,
              "velmora check: Wrong: IMAP login failed: IMAPConnector::Connect -> Can't process LOGIN "
              "response: the server answered NO [AUTHENTICATIONFAILED] Authentication failed.\n");
}

TEST(CheckIMAP, RemovalExpungesOnlyWhatTheCheckTookNotWhatAnotherClientMarkedDeleted) {
    DovecotServer& dovecot = DovecotServer::Shared();
    vlm::testing::AddDovecotUsers({"checkexpunge"}, kPassword);
    const IMAPMailbox mailbox(dovecot.ImapPort(), "checkexpunge", kPassword);
    mailbox.Seed({}, {{"INBOX", "-", CheckMessage("Order 1")}, {"INBOX", "\\Deleted", CheckMessage("Note")}});
    CheckPeer peer;
    peer.AddAccount("imap", "Expunge Box", "checkexpunge", kPassword, dovecot.ImapPort(), {"Flags=0x222"});

    const Outcome run = peer.Check();
    ASSERT_EQ(run.status, 0) << run.err << run.out;
    EXPECT_EQ(run.out, "Expunge Box (INBOX): 1 fetched, 1 processed, 1 removed\n");
    EXPECT_EQ(Listing(mailbox, "INBOX"), std::vector<std::string>{"Note \\Deleted"});
    EXPECT_NE(peer.Log().find(" UID EXPUNGE "), std::string::npos);
}

// The settings docs/accounts.md's IMAP example gives `velmora accounts add imap orders`, its server and
// login left out.
std::vector<std::string> GuideExampleSettings() {
    const std::string guide = vlm::testing::ReadFile(VLM_SOURCE_DIR "/docs/accounts.md");
    const std::size_t from = guide.find("velmora accounts add imap orders ");
    const std::size_t to = guide.find("--password-stdin", from);
    EXPECT_NE(to, std::string::npos) << "the guide has no IMAP example";
    std::vector<std::string> settings;
    std::istringstream words(guide.substr(from, to == std::string::npos ? 0 : to - from));
    for (std::string word; words >> word;)
        if (word.find('=') != std::string::npos && !word.starts_with("Server=") &&
            !word.starts_with("Account="))
            settings.push_back(word);
    return settings;
}

// The guide's example names a folder and nothing else about it: the check reads that folder, says so on
// its line, and leaves INBOX alone, with removal on as well; `accounts list` shows what is read.
TEST(CheckIMAP, TheGuidesExampleChecksTheFolderItNamesAndTheListingShowsIt) {
    DovecotServer& dovecot = DovecotServer::Shared();
    vlm::testing::AddDovecotUsers({"checkguide"}, kPassword);
    const IMAPMailbox mailbox(dovecot.ImapPort(), "checkguide", kPassword);
    mailbox.Seed({"Bestellungen"}, {{"INBOX", "-", CheckMessage("Order in 1")},
                                    {"INBOX", "-", CheckMessage("Order in 2")},
                                    {"INBOX", "-", CheckMessage("Order in 3")},
                                    {"Bestellungen", "-", CheckMessage("Order B1")},
                                    {"Bestellungen", "-", CheckMessage("Order B2")}});
    const std::vector<std::string> settings = GuideExampleSettings();
    ASSERT_NE(std::find(settings.begin(), settings.end(), "IMAPFolder=Bestellungen"), settings.end());
    CheckPeer peer;
    peer.AddAccount("imap", "orders", "checkguide", kPassword, dovecot.ImapPort(), settings);
    const auto listed = [&peer] {
        return vlm::testing::Velmora(peer.Home(), {"accounts", "--accounts", peer.AccountsFile(), "list"})
            .out;
    };
    EXPECT_NE(listed().find("/Bestellungen "), std::string::npos) << listed();

    Outcome run = peer.Check({"orders"});
    ASSERT_EQ(run.status, 0) << run.err << run.out;
    EXPECT_EQ(run.out, "orders (Bestellungen): 2 fetched, 2 processed, 0 removed\n");
    EXPECT_EQ(peer.Log().find("Order in "), std::string::npos) << "no INBOX message is read";

    // With removal on, only the folder's messages go.
    peer.Set("orders", {"Flags=0x222"});
    mailbox.Seed({"Bestellungen"}, {{"INBOX", "-", CheckMessage("Order in 1")},
                                    {"INBOX", "-", CheckMessage("Order in 2")},
                                    {"INBOX", "-", CheckMessage("Order in 3")},
                                    {"Bestellungen", "-", CheckMessage("Order B3")}});
    run = peer.Check({"orders"});
    EXPECT_EQ(run.out, "orders (Bestellungen): 1 fetched, 1 processed, 1 removed\n") << run.err;
    EXPECT_EQ(Listing(mailbox, "INBOX").size(), 3u);
    EXPECT_TRUE(Listing(mailbox, "Bestellungen").empty());

    // With the folder switched off, INBOX is what is read, and what the listing shows.
    peer.Set("orders", {"CheckFolder=0", "Flags=0x220"});
    EXPECT_NE(listed().find("/INBOX "), std::string::npos) << listed();
    run = peer.Check({"orders"});
    EXPECT_EQ(run.out, "orders (INBOX): 3 fetched, 3 processed, 0 removed\n") << run.err;
}

} // namespace

} // namespace check_imap_test
