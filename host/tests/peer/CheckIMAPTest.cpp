// velmora check over IMAP accounts on the shared Dovecot: INBOX read without touching any message's
// flags, new messages only on the second run, and the chosen folder with its subfolders, the
// "only unread" setting and removal, all seen through imaplib.
#include "DovecotServer.h"
#include "connectors/tests/peer/IMAPMailbox.h"
#include "host/tests/peer/CheckPeer.h"

#include <gtest/gtest.h>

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
    EXPECT_EQ(run.out, "Imap Box: 3 fetched, 3 processed, 0 removed\n");
    EXPECT_EQ(Listing(mailbox, "INBOX"), before);
    const std::string log = peer.Log();
    EXPECT_NE(log.find("Imap Box: message VLM109:"), std::string::npos) << log;
    EXPECT_EQ(peer.Stored("Imap Box", "ProcessedCount"), "3");

    run = peer.Check({"Imap Box"});
    EXPECT_EQ(run.out, "Imap Box: 0 fetched, 0 processed, 0 removed\n") << run.err;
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
    EXPECT_EQ(run.out, "Folders Box: 2 fetched, 2 processed, 2 removed\n");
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
              "Drafts: 1 fetched, 1 processed, 0 removed\nJapanese: 1 fetched, 1 processed, 0 removed\n"
              "Encoded: 1 fetched, 1 processed, 0 removed\nMissing: 0 fetched, 0 processed, 0 removed\n");
    EXPECT_EQ(
        run.err.rfind("velmora check: Missing: IMAP SELECT of \"INBOX.Gel\xC3\xB6scht\" failed: "
                      "IMAPConnector::SelectFolder -> Can't process SELECT command: the server answered NO ",
                      0),
        0u)
        << run.err;
    EXPECT_NE(peer.Log().find("SELECT \"INBOX.Entw&APw-rfe\""), std::string::npos);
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
    EXPECT_EQ(run.out, "Expunge Box: 1 fetched, 1 processed, 1 removed\n");
    EXPECT_EQ(Listing(mailbox, "INBOX"), std::vector<std::string>{"Note \\Deleted"});
    EXPECT_NE(peer.Log().find(" UID EXPUNGE "), std::string::npos);
}

} // namespace

} // namespace check_imap_test
