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

// The account's line of `velmora check`: an IMAP account's names the folder it read.
std::string Line(const Kind& kind, const std::string& name, const std::string& counts) {
    return name + (std::string_view(kind.kind) == "imap" ? " (INBOX): " : ": ") + counts;
}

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
        ASSERT_EQ(run.out, Line(kind, "Box", "5 fetched, 5 processed, 0 removed\n")) << run.err;

        peer.Set("Box", {kind.remove});
        dovecot.SeedMessage(user, CheckMessage("Order 6"));
        run = peer.Check();
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, Line(kind, "Box", "1 fetched, 1 processed, 1 removed\n")) << run.err;
        EXPECT_EQ(dovecot.Messages(user).size(), 5u);
        EXPECT_EQ(peer.Stored("Box", "PendingRemovals"), "");

        run = peer.Check();
        EXPECT_EQ(run.out, Line(kind, "Box", "0 fetched, 0 processed, 0 removed\n")) << run.err;
        EXPECT_EQ(dovecot.Messages(user).size(), 5u);
    }
}

// A removal left pending (as a sign-off cut short leaves it) is carried out without processing only
// while the message listed under its UID has the size, Message-ID and header digest it was asked for
// with (a line stored without the digest goes by the Message-ID); another message is processed as new,
// then removed.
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
         "0 fetched, 0 processed, 1 removed\n"},
        {"another size",
         [&](const std::string& uid) { return uid + "\t1" + size + "\t" + MessageIdOf(message); },
         "1 fetched, 1 processed, 1 removed\n"},
        {"another Date, From or Subject",
         [&](const std::string& uid) {
             return uid + "\t" + size + "\t" + MessageIdOf(message) + "\t" + std::string(32, '0');
         },
         "1 fetched, 1 processed, 1 removed\n"},
    };
    for (const Kind& kind : kKinds) {
        for (const auto& c : kCases) {
            SCOPED_TRACE(std::string(kind.kind) + ": " + c.what);
            const std::string user = std::string("pending") + kind.kind;
            vlm::testing::AddDovecotUsers({user}, kPassword);
            dovecot.SeedMessage(user, message);
            CheckPeer peer;
            peer.AddAccount(kind.kind, "Box", user, kPassword, (dovecot.*kind.port)(), {kind.keep});
            ASSERT_EQ(peer.Check().out, Line(kind, "Box", "1 fetched, 1 processed, 0 removed\n"));
            peer.Set("Box", {kind.remove, "PendingRemovals=" + c.pending(OnlyUid(peer, "Box"))});

            const Outcome run = peer.Check();
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(run.out, Line(kind, "Box", c.out)) << run.err;
            EXPECT_EQ(dovecot.Messages(user).size(), 0u);
            EXPECT_EQ(peer.Stored("Box", "PendingRemovals"), "");
        }
    }
    // IMAP also reads the Message-ID of the message it would remove unprocessed.
    vlm::testing::AddDovecotUsers({"pendingid"}, kPassword);
    dovecot.SeedMessage("pendingid", message);
    CheckPeer peer;
    peer.AddAccount("imap", "Box", "pendingid", kPassword, dovecot.ImapPort(), {"Flags=0x220"});
    ASSERT_EQ(peer.Check().out, "Box (INBOX): 1 fetched, 1 processed, 0 removed\n");
    peer.Set("Box", {"Flags=0x222",
                     "PendingRemovals=" + OnlyUid(peer, "Box") + "\t" + size + "\t<other@example.org>"});
    const Outcome run = peer.Check();
    EXPECT_EQ(run.out, "Box (INBOX): 1 fetched, 1 processed, 1 removed\n") << run.err;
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
    ASSERT_EQ(peer.Check().out, "Box (INBOX.Work): 1 fetched, 1 processed, 0 removed\n");
    const std::string uid = OnlyUid(peer, "Box");
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(uid, parts, std::regex("VLM109:([0-9]+):[1-9][0-9]*:1"))) << uid;

    // The history as a version whose ids carried no validity stored it.
    std::string file = vlm::testing::ReadFile(peer.AccountsFile());
    file.replace(file.find(uid), uid.size(), "VLM109:" + parts[1].str() + ":1");
    std::ofstream(peer.AccountsFile(), std::ios::binary | std::ios::trunc) << file;
    EXPECT_EQ(peer.Check().out, "Box (INBOX.Work): 0 fetched, 0 processed, 0 removed\n");
    EXPECT_EQ(OnlyUid(peer, "Box"), uid);

    // The sign-off that would have removed it was cut; then the folder is made again.
    peer.Set("Box", {"Flags=0x222", "PendingRemovals=" + uid + "\t" + std::to_string(first.size()) + "\t" +
                                        MessageIdOf(first)});
    mailbox.Seed({"INBOX.Work"}, {{"INBOX.Work", "-", CheckMessage("Order 2")}});
    ASSERT_EQ(mailbox.Read("INBOX.Work").at(0).uid, 1u);
    const Outcome run = peer.Check();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "Box (INBOX.Work): 1 fetched, 1 processed, 1 removed\n") << run.err;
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
                  Line(kind, "Keep",
                       "2 fetched, 2 processed, 0 removed, 1 with failed components (see the log)\n"));
        run = peer.Check({"Box"}, kFailingRules);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, Line(kind, "Box",
                                "2 fetched, 2 processed, 1 removed, 1 with failed components kept on the "
                                "server (see the log)\n"))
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
        EXPECT_EQ(run.out, Line(kind, "Box", "0 fetched, 0 processed, 0 removed\n"));
        EXPECT_EQ(dovecot.Messages(user).size(), 1u);
    }
}

// The next message is loaded while the rules run over one: a message whose components failed is still
// recorded and kept, the ones loaded meanwhile are processed and removed, and a removal is asked for only
// after its message's rules ended.
TEST(CheckRemoval, AMessageWhoseRulesFailWhileTheNextIsLoadedIsKeptAndTheOthersGoOn) {
    DovecotServer& dovecot = DovecotServer::Shared();
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.kind);
        const std::string user = std::string("overlap") + kind.kind;
        vlm::testing::AddDovecotUsers({user}, kPassword);
        for (const char* subject : {"Note 1", "Order 2", "Note 3", "Order 4", "Note 5"})
            dovecot.SeedMessage(user, CheckMessage(subject));
        CheckPeer peer;
        peer.AddAccount(kind.kind, "Box", user, kPassword, (dovecot.*kind.port)(), {kind.remove});

        Outcome run = peer.Check({"Box"}, kFailingRules);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, Line(kind, "Box",
                                "5 fetched, 5 processed, 3 removed, 2 with failed components kept on the "
                                "server (see the log)\n"))
            << run.err;
        const std::vector<std::string> left = dovecot.Messages(user);
        ASSERT_EQ(left.size(), 2u);
        EXPECT_NE(left[0].find("Subject: Order 2"), std::string::npos);
        EXPECT_NE(left[1].find("Subject: Order 4"), std::string::npos);
        if (std::string_view(kind.kind) == "pop3") {
            // Each DELE follows the end of its message's run, the n-th message's log line being the n-th.
            const std::string log = peer.Log();
            std::vector<std::size_t> runs;
            for (std::size_t at = log.find("\tBox: message "); at != std::string::npos;
                 at = log.find("\tBox: message ", at + 1))
                if (log.substr(at, log.find('\n', at) - at).find("matched") != std::string::npos)
                    runs.push_back(at);
            ASSERT_EQ(runs.size(), 5u) << log;
            EXPECT_EQ(Count(log, ">>> DELE "), 3) << log;
            for (int message : {1, 3, 5}) {
                // The log shows the command's line end escaped.
                const std::size_t dele = log.find(">>> DELE " + std::to_string(message) + "\\r\\n");
                ASSERT_NE(dele, std::string::npos) << message;
                EXPECT_GT(dele, runs[static_cast<std::size_t>(message - 1)]) << message;
            }
        }

        run = peer.Check({"Box"}, kFailingRules);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, Line(kind, "Box", "0 fetched, 0 processed, 0 removed\n"));
        EXPECT_EQ(dovecot.Messages(user).size(), 2u);
    }
}

// A pending removal checked between the load of one message and the next one's, with the one after it
// asked for meanwhile: the header read for the check keeps that message's body, so none is fetched twice.
TEST(CheckRemoval, APendingRemovalCheckedAmongTheLoadsFetchesNoMessageTwice) {
    DovecotServer& dovecot = DovecotServer::Shared();
    vlm::testing::AddDovecotUsers({"pendingahead"}, kPassword);
    dovecot.SeedMessage("pendingahead", CheckMessage("Order 1"));
    CheckPeer peer;
    peer.AddAccount("imap", "Probe", "pendingahead", kPassword, dovecot.ImapPort(), {"Flags=0x220"});
    ASSERT_EQ(peer.Check({"Probe"}).out, "Probe (INBOX): 1 fetched, 1 processed, 0 removed\n");
    // The folder's UIDs go up from 1 as the messages come.
    std::string second = OnlyUid(peer, "Probe");
    ASSERT_TRUE(second.ends_with(":1")) << second;
    second.back() = '2';
    const std::string pending = CheckMessage("Order 2");
    for (const std::string& message : {pending, CheckMessage("Order 3"), CheckMessage("Order 4")})
        dovecot.SeedMessage("pendingahead", message);
    peer.AddAccount("imap", "Box", "pendingahead", kPassword, dovecot.ImapPort(),
                    {"Flags=0x222", "PendingRemovals=" + second + "\t" + std::to_string(pending.size()) +
                                        "\t" + MessageIdOf(pending)});

    const Outcome run = peer.Check({"Box"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "Box (INBOX): 3 fetched, 3 processed, 4 removed\n") << run.err;
    EXPECT_TRUE(dovecot.Messages("pendingahead").empty());
    const std::string log = peer.Log();
    EXPECT_EQ(Count(log, "UID FETCH 2:2 BODY.PEEK[HEADER]"), 1) << log;
    EXPECT_EQ(Count(log, "UID FETCH 2:2 BODY.PEEK[]"), 0) << log;
    for (const char* fetch : {"UID FETCH 3:3 BODY.PEEK[]", "UID FETCH 4:4 BODY.PEEK[]"})
        EXPECT_EQ(Count(log, fetch), 1) << fetch << "\n" << log;
}

} // namespace

} // namespace check_removal_test
