// What velmora check removes, against the shared Dovecot over POP3 and IMAP: only messages this check
// processed, or whose removal an earlier check asked for and the server never confirmed, and only
// once the message under that UID is shown to be the same one; never one whose processing had a
// failing component.
#include "DovecotServer.h"
#include "connectors/tests/peer/IMAPMailbox.h"
#include "host/tests/peer/CheckPeer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <regex>

namespace check_removal_test {

namespace {

using vlm::testing::CheckMessage;
using vlm::testing::CheckPeer;
using vlm::testing::Outcome;

const std::string kPassword = "Check-Removal-64";
const std::string kFailingRules = VLM_SOURCE_DIR "/host/tests/data/failing-writer-rules.txt";

struct Kind {
    const char* kind;
    const char* keep;   // Flags: only new messages, kept on the server
    const char* remove; // the same with "Remove Messages From Server"
    int (DovecotServer::*port)() const;
};
// POP3 takes only new messages while its 0x200 is clear, IMAP while it is set.
const Kind kKinds[] = {{"pop3", "Flags=0x20", "Flags=0x22", &DovecotServer::Pop3Port},
                       {"imap", "Flags=0x220", "Flags=0x222", &DovecotServer::ImapPort}};

int Count(const std::string& text, const std::string& piece) {
    int count = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        ++count;
    return count;
}

// The one UID of the account's history.
std::string OnlyUid(const CheckPeer& peer, const std::string& name) {
    const std::string stored = peer.Stored(name, "UIDs");
    EXPECT_TRUE(stored.size() > 2 && stored.front() == '\'' && stored.back() == '\'') << stored;
    return stored.size() > 2 ? stored.substr(1, stored.size() - 2) : stored;
}

std::string MessageIdOf(const std::string& message) {
    std::smatch id;
    std::regex_search(message, id, std::regex("Message-ID: (<[^>]+>)"));
    return id[1].str();
}

TEST(CheckRemoval, TickingRemovalRemovesOnlyWhatItProcessesFromThenOn) {
    DovecotServer& dovecot = DovecotServer::Shared();
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.kind);
        const std::string user = std::string("tick") + kind.kind;
        vlm::testing::AddDovecotUsers({user}, kPassword);
        for (const char* subject : {"Order 1", "Note 2", "Order 3", "Note 4", "Order 5"})
            dovecot.SeedMessage(user, CheckMessage(subject));
        CheckPeer peer;
        peer.AddAccount(kind.kind, "Box", user, kPassword, (dovecot.*kind.port)(), {kind.keep});
        Outcome run = peer.Check();
        ASSERT_EQ(run.out, "Box: 5 fetched, 5 processed, 0 removed\n") << run.err;

        peer.Set("Box", {kind.remove});
        dovecot.SeedMessage(user, CheckMessage("Order 6"));
        run = peer.Check();
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, "Box: 1 fetched, 1 processed, 1 removed\n") << run.err;
        EXPECT_EQ(dovecot.Messages(user).size(), 5u);
        EXPECT_EQ(peer.Stored("Box", "PendingRemovals"), "");

        run = peer.Check();
        EXPECT_EQ(run.out, "Box: 0 fetched, 0 processed, 0 removed\n") << run.err;
        EXPECT_EQ(dovecot.Messages(user).size(), 5u);
    }
}

// A removal left pending (as a sign-off cut short leaves it) is carried out without processing only
// while the message listed under its UID has the size and Message-ID it was asked for with; another
// message is processed as new, then removed.
TEST(CheckRemoval, APendingRemovalTakesOnlyTheSameMessage) {
    DovecotServer& dovecot = DovecotServer::Shared();
    const std::string message = CheckMessage("Order 1");
    const std::string size = std::to_string(message.size());
    const struct {
        const char* what;
        std::function<std::string(const std::string& uid)> pending;
        const char* out;
    } kCases[] = {
        {"the same", [&](const std::string& uid) { return uid + "\t" + size + "\t" + MessageIdOf(message); },
         "Box: 0 fetched, 0 processed, 1 removed\n"},
        {"another size",
         [&](const std::string& uid) { return uid + "\t1" + size + "\t" + MessageIdOf(message); },
         "Box: 1 fetched, 1 processed, 1 removed\n"},
    };
    for (const Kind& kind : kKinds) {
        for (const auto& c : kCases) {
            SCOPED_TRACE(std::string(kind.kind) + ": " + c.what);
            const std::string user = std::string("pending") + kind.kind;
            vlm::testing::AddDovecotUsers({user}, kPassword);
            dovecot.SeedMessage(user, message);
            CheckPeer peer;
            peer.AddAccount(kind.kind, "Box", user, kPassword, (dovecot.*kind.port)(), {kind.keep});
            ASSERT_EQ(peer.Check().out, "Box: 1 fetched, 1 processed, 0 removed\n");
            peer.Set("Box", {kind.remove, "PendingRemovals=" + c.pending(OnlyUid(peer, "Box"))});

            const Outcome run = peer.Check();
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(run.out, c.out) << run.err;
            EXPECT_EQ(dovecot.Messages(user).size(), 0u);
            EXPECT_EQ(peer.Stored("Box", "PendingRemovals"), "");
        }
    }
    // IMAP also reads the Message-ID of the message it would remove unprocessed.
    vlm::testing::AddDovecotUsers({"pendingid"}, kPassword);
    dovecot.SeedMessage("pendingid", message);
    CheckPeer peer;
    peer.AddAccount("imap", "Box", "pendingid", kPassword, dovecot.ImapPort(), {"Flags=0x220"});
    ASSERT_EQ(peer.Check().out, "Box: 1 fetched, 1 processed, 0 removed\n");
    peer.Set("Box", {"Flags=0x222",
                     "PendingRemovals=" + OnlyUid(peer, "Box") + "\t" + size + "\t<other@example.org>"});
    const Outcome run = peer.Check();
    EXPECT_EQ(run.out, "Box: 1 fetched, 1 processed, 1 removed\n") << run.err;
    EXPECT_NE(peer.Log().find("UID FETCH 1:1 BODY.PEEK[HEADER]"), std::string::npos);
}

// A folder made again restarts its UIDs under a new UIDVALIDITY: its new messages are new, whatever
// UIDs the history or a pending removal hold; ids stored without the validity are taken as of the one
// seen first.
TEST(CheckRemoval, AFolderMadeAgainHasOnlyNewMessagesAndNoPendingRemoval) {
    DovecotServer& dovecot = DovecotServer::Shared();
    vlm::testing::AddDovecotUsers({"validity"}, kPassword);
    const imap_test::IMAPMailbox mailbox(dovecot.ImapPort(), "validity", kPassword);
    const std::string first = CheckMessage("Order 1");
    mailbox.Seed({"INBOX.Work"}, {{"INBOX.Work", "-", first}});
    CheckPeer peer;
    peer.AddAccount("imap", "Box", "validity", kPassword, dovecot.ImapPort(),
                    {"Flags=0x220", "CheckFolder=1", "IMAPFolder=INBOX.Work"});
    ASSERT_EQ(peer.Check().out, "Box: 1 fetched, 1 processed, 0 removed\n");
    const std::string uid = OnlyUid(peer, "Box");
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(uid, parts, std::regex("VLM109:([0-9]+):[1-9][0-9]*:1"))) << uid;

    // The history as a version whose ids carried no validity stored it.
    std::string file = vlm::testing::ReadFile(peer.AccountsFile());
    file.replace(file.find(uid), uid.size(), "VLM109:" + parts[1].str() + ":1");
    std::ofstream(peer.AccountsFile(), std::ios::binary | std::ios::trunc) << file;
    EXPECT_EQ(peer.Check().out, "Box: 0 fetched, 0 processed, 0 removed\n");
    EXPECT_EQ(OnlyUid(peer, "Box"), uid);

    // The sign-off that would have removed it was cut; then the folder is made again.
    peer.Set("Box", {"Flags=0x222", "PendingRemovals=" + uid + "\t" + std::to_string(first.size()) + "\t" +
                                        MessageIdOf(first)});
    mailbox.Seed({"INBOX.Work"}, {{"INBOX.Work", "-", CheckMessage("Order 2")}});
    ASSERT_EQ(mailbox.Read("INBOX.Work").at(0).uid, 1u);
    const Outcome run = peer.Check();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "Box: 1 fetched, 1 processed, 1 removed\n") << run.err;
    EXPECT_EQ(Count(peer.Log(), "Box: message VLM109:" + parts[1].str() + ":"), 2) << peer.Log();
    EXPECT_EQ(peer.Stored("Box", "PendingRemovals"), "");
    EXPECT_TRUE(mailbox.Read("INBOX.Work").empty());
}

TEST(CheckRemoval, AMessageWhoseComponentFailedStaysOnTheServerAndIsNotProcessedAgain) {
    DovecotServer& dovecot = DovecotServer::Shared();
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.kind);
        const std::string user = std::string("failing") + kind.kind;
        vlm::testing::AddDovecotUsers({user}, kPassword);
        for (const char* subject : {"Order 1", "Note 2"})
            dovecot.SeedMessage(user, CheckMessage(subject));
        CheckPeer peer;
        peer.AddAccount(kind.kind, "Box", user, kPassword, (dovecot.*kind.port)(), {kind.remove});
        peer.AddAccount(kind.kind, "Keep", user, kPassword, (dovecot.*kind.port)(), {kind.keep});

        // The order's File Writer fails; the note matches no rule.
        Outcome run = peer.Check({"Keep"}, kFailingRules);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out,
                  "Keep: 2 fetched, 2 processed, 0 removed, 1 with failed components (see the log)\n");
        run = peer.Check({"Box"}, kFailingRules);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "Box: 2 fetched, 2 processed, 1 removed, 1 with failed components kept on the "
                           "server (see the log)\n")
            << run.err;
        EXPECT_EQ(run.err, "");
        const std::vector<std::string> left = dovecot.Messages(user);
        ASSERT_EQ(left.size(), 1u);
        EXPECT_NE(left[0].find("Subject: Order 1"), std::string::npos);
        const std::string log = peer.Log();
        EXPECT_NE(log.find(": 1 component failed (see the log); it stays on the server"), std::string::npos)
            << log;
        EXPECT_NE(log.find("\tOrder book\tFilename: /dev/null/velmora/order-book.csv"), std::string::npos);

        run = peer.Check({"Box"}, kFailingRules);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, "Box: 0 fetched, 0 processed, 0 removed\n");
        EXPECT_EQ(dovecot.Messages(user).size(), 1u);
    }
}

} // namespace

} // namespace check_removal_test
