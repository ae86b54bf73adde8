// A check run in this process with small limits against a scripted POP3 server: a message listed over
// the size limit is never asked for, one that fails to load is let go with the connection, and the
// check logs in again and goes on; a sign-off whose answer is slow is awaited longer by the removals it
// commits, and one that never comes leaves those removals pending.
#include "DovecotServer.h"
#include "framework/persistence/NameCrc32.h"
#include "host/accounts/AccountsFile.h"
#include "host/broker/BrokerRules.h"
#include "host/check/CheckAccount.h"
#include "host/check/PendingRemovals.h"
#include "host/rules/RuleSetFile.h"
#include "host/script/HostRuntime.h"
#include "host/tests/peer/CheckPeer.h"
#include "host/tests/peer/PortPrintingServer.h"
#include "platform/com/Bstr.h"
#include "platform/win32/CodePage.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <thread>

namespace check_limits_test {

namespace {

using vlm::host::AccountCheck;
using vlm::host::CheckKind;
using vlm::host::CheckLimits;
using vlm::host::CheckResult;

// Serves `connections` sessions one after the other over one maildrop: message 2 is listed at 5000
// bytes, RETR 3 is refused when `mode` is 1 and left unanswered in the first session when it is
// "hang", the others are served; QUIT commits the DELEs after `quit_delay` seconds, and its answer
// then comes a byte every 0.2 s when `mode` is "drip"; STAT claims 2,000,000,000 messages when it is
// "huge". Breaking its own id rules, it holds another
// message of the same size under u1 when `mode` is "swap", and lists message 2 under u1 too when it
// is "repeat". It refuses TOP when `mode` is "notop", and when it is "notop-words" in the words a lost
// connection is told in; when it is "mute", the first session is never
// greeted; when it is "vanish", the first session ends at the first RETR and the next ones at once.
// Prints each session's commands, sessions apart by "--", once the last one ended.
const char kServer[] = R"(import socket, sys, time
connections, quit_delay, mode = int(sys.argv[1]), float(sys.argv[2]), sys.argv[3]
refuse, hang = mode == "1", mode == "hang"
box = {"u1": (b"Subject: Order %s\r\n\r\none\r\n" % (b"9" if mode == "swap" else b"1"), 0),
       "u2": (b"Subject: Order 2\r\n\r\n" + b"x" * 4978 + b"\r\n", 0),
       "u3": (b"Subject: Order 3\r\n\r\nthree\r\n", refuse), "u4": (b"Subject: Order 4\r\n\r\nfour\r\n", 0)}
s = socket.socket(); s.bind(("127.0.0.1", 0)); s.listen(1)
print("port", s.getsockname()[1], flush=True)
log = []
for session in range(connections):
    c, _ = s.accept(); uids = sorted(box); deleted = set(); got = []
    if mode == "vanish" and session > 0: c.close(); log.append(""); continue
    f = c.makefile("rb")
    if mode != "mute" or session > 0: c.sendall(b"+OK ready\r\n")
    for line in f:
        line = line.rstrip(b"\r\n").decode(); got.append(line); words = line.split(" "); verb = words[0].upper()
        if verb in ("USER", "PASS"): c.sendall(b"+OK\r\n")
        elif verb == "STAT": c.sendall(b"+OK %d %d\r\n" % (2000000000 if mode == "huge" else len(uids), sum(len(box[u][0]) for u in uids)))
        elif verb == "UIDL": c.sendall(b"+OK\r\n" + b"".join(b"%d %s\r\n" % (i + 1, b"u1" if mode == "repeat" and u == "u2" else u.encode()) for i, u in enumerate(uids)) + b".\r\n")
        elif verb == "LIST": c.sendall(b"+OK\r\n" + b"".join(b"%d %d\r\n" % (i + 1, len(box[u][0])) for i, u in enumerate(uids)) + b".\r\n")
        elif verb == "RETR" and hang and session == 0 and words[1] == "3": pass
        elif verb == "RETR" and mode == "vanish": f.close(); break
        elif verb == "RETR":
            text, refused = box[uids[int(words[1]) - 1]]
            c.sendall(b"-ERR cannot read it\r\n" if refused else b"+OK\r\n" + text + b".\r\n")
        elif verb == "TOP" and mode == "notop": c.sendall(b"-ERR unknown command\r\n")
        elif verb == "TOP" and mode == "notop-words": c.sendall(b"-ERR Connection timeout, Error code 10054\r\n")
        elif verb == "TOP": c.sendall(b"+OK\r\n" + box[uids[int(words[1]) - 1]][0].split(b"\r\n\r\n")[0] + b"\r\n\r\n.\r\n")
        elif verb == "DELE": deleted.add(uids[int(words[1]) - 1]); c.sendall(b"+OK\r\n")
        elif verb == "QUIT":
            time.sleep(quit_delay)
            for u in deleted: del box[u]
            try:
                for byte in b"+OK bye\r\n" if mode == "drip" else [b"+OK bye\r\n"]:
                    if mode == "drip": time.sleep(0.2)
                    c.sendall(bytes([byte]) if mode == "drip" else byte)
            except OSError: pass
            break
        else: c.sendall(b"-ERR\r\n")
    c.close(); log.append("\n".join(got))
print("\n--\n".join(log), flush=True)
)";

class ScriptedPOP3 {
public:
    ScriptedPOP3(int connections, double quitDelay, const char* mode)
        : script_(Write()), server_("python3 " + script_ + " " + std::to_string(connections) + " " +
                                        std::to_string(quitDelay) + " " + mode,
                                    "the scripted POP3 server") {}
    ~ScriptedPOP3() { std::remove(script_.c_str()); }
    int Port() const { return server_.Port(); }
    std::string Commands() { return server_.Output(); }

private:
    static std::string Write() {
        const std::string path =
            (std::filesystem::temp_directory_path() / ("check-limits-" + std::to_string(getpid()) + ".py"))
                .string();
        std::ofstream(path) << kServer;
        return path;
    }
    std::string script_;
    PortPrintingServer server_;
};

// An IMAP server of three messages (UIDs 1 to 3) for `connections` sessions one after the other; in
// the first, message 2's literal announces more than any message may hold, so its response cannot be
// framed. UID EXPUNGE removes messages. SELECT claims `exists` messages when it is not 0; with
// `mode` "reset", LOGIN is answered with a reset connection. Prints each
// session's commands, tags left off, sessions apart by
// "--", once the last one ended.
const char kIMAPServer[] = R"(import socket, struct, sys
connections = int(sys.argv[1]); exists = int(sys.argv[2]) if len(sys.argv) > 2 else None
mode = sys.argv[3] if len(sys.argv) > 3 else ""
box = {1: b"Subject: Order 1\r\nMessage-ID: <1@x>\r\n\r\none\r\n", 2: b"Subject: Order 2\r\n\r\ntwo\r\n",
       3: b"Subject: Order 3\r\n\r\nthree\r\n"}
s = socket.socket(); s.bind(("127.0.0.1", 0)); s.listen(1)
print("port", s.getsockname()[1], flush=True)
log = []
for session in range(connections):
    c, _ = s.accept(); f = c.makefile("rb"); c.sendall(b"* OK ready\r\n"); got = []; uids = sorted(box)
    for line in f:
        tag, command = line.rstrip(b"\r\n").split(b" ", 1); got.append(command.decode()); words = command.split(b" ")
        verb = words[0].upper()
        if verb == b"LOGIN" and mode == "reset":
            c.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0)); break
        if verb == b"LOGIN": c.sendall(tag + b" OK [CAPABILITY IMAP4rev1 UIDPLUS] in\r\n")
        elif verb == b"SELECT": c.sendall(b"* %d EXISTS\r\n* OK [UIDVALIDITY 5] ok\r\n%s OK done\r\n" % (exists or len(uids), tag))
        elif verb == b"FETCH":
            c.sendall(b"".join(b"* %d FETCH (UID %d FLAGS () RFC822.SIZE %d)\r\n" % (i + 1, u, len(box[u])) for i, u in enumerate(uids)) + tag + b" OK\r\n")
        elif verb == b"UID" and words[1].upper() == b"FETCH":
            uid = int(words[2].split(b":")[0]); text = box[uid]
            if b"[HEADER]" in command: text = text.split(b"\r\n\r\n")[0] + b"\r\n\r\n"
            if session == 0 and uid == 2: c.sendall(b"* 2 FETCH (UID 2 BODY[] {99999999999}\r\n"); continue
            section = b"BODY[HEADER]" if b"[HEADER]" in command else b"BODY[]"
            c.sendall(b"* %d FETCH (UID %d %s {%d}\r\n%s)\r\n%s OK\r\n" % (uids.index(uid) + 1, uid, section, len(text), text, tag))
        elif verb == b"UID" and words[1].upper() == b"EXPUNGE":
            for part in words[2].split(b","): box.pop(int(part.split(b":")[0]), None)
            c.sendall(tag + b" OK\r\n")
        elif verb == b"LOGOUT": c.sendall(b"* BYE\r\n" + tag + b" OK\r\n"); break
        else: c.sendall(tag + b" OK\r\n")
    c.close(); log.append("\n".join(got))
print("\n--\n".join(log), flush=True)
)";

class ScriptedIMAP {
public:
    explicit ScriptedIMAP(int connections, const std::string& exists = "")
        : script_(Write()), server_("python3 " + script_ + " " + std::to_string(connections) + " " + exists,
                                    "the scripted IMAP server") {}
    ~ScriptedIMAP() { std::remove(script_.c_str()); }
    int Port() const { return server_.Port(); }
    std::string Commands() { return server_.Output(); }

private:
    static std::string Write() {
        const std::string path =
            (std::filesystem::temp_directory_path() / ("check-imap-" + std::to_string(getpid()) + ".py"))
                .string();
        std::ofstream(path) << kIMAPServer;
        return path;
    }
    std::string script_;
    PortPrintingServer server_;
};

class CheckLimitsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(vlm::testing::Velmora(peer_.Home(), {"register"}).status, 0);
        ASSERT_EQ(runtime_.Start(), S_OK);
        ASSERT_EQ(vlm::host::LoadRuleSetFile(vlm::testing::kCheckRules, ruleSet_), "");
        rules_ = std::make_unique<vlm::host::BrokerRules>(runtime_, ruleSet_.Get());
        ASSERT_EQ(rules_->Prepare(), S_OK);
    }
    void TearDown() override {
        rules_.reset();
        if (ruleSet_)
            vlm::host::UnlinkRules(ruleSet_.Get());
    }

    // Checks the account named Box once with limits; the check's log lines go to log_. stop is asked
    // before each message, as SIGTERM's watch is.
    CheckResult Check(
        const CheckLimits& limits, CheckKind kind = CheckKind::POP3,
        std::function<bool()> stop = [] { return false; }) {
        ComPtr<IKVBUserArray> accounts;
        EXPECT_EQ(vlm::host::LoadAccountsFile(peer_.AccountsFile(), accounts), "");
        ComPtr<IKVBUser> account;
        EXPECT_EQ(accounts->get_Item(0, account.ReleaseAndGetAddressOf()), S_OK);
        AccountCheck check(
            runtime_, *rules_, peer_.AccountsFile(), std::move(stop),
            [this](LONG, const std::string& line) { log_ += line + "\n"; }, limits);
        return check.Run(account.Get(), kind);
    }

    // `velmora check Box` as its own process, once it journaled the first two messages of a server in
    // "hang" mode and waits for RETR 3; what the journal holds then.
    std::string StartHungCheck() {
        hung_ = vlm::testing::SpawnVelmora(
            {"check", "--accounts", peer_.AccountsFile(), vlm::testing::kCheckRules, "Box"},
            peer_.Home().Path() + "/hung-stderr", &hungOutput_);
        EXPECT_GT(hung_, 0);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        std::string written;
        while (written.find("R\tu4") == std::string::npos && written.find("R\tu2\n") == std::string::npos &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            written = vlm::testing::ReadFile(Journal());
        }
        return written;
    }
    // SIGKILL to the check StartHungCheck started.
    void KillHungCheck() {
        kill(hung_, SIGKILL);
        waitpid(hung_, nullptr, 0);
        close(hungOutput_);
    }
    // `velmora accounts remove Box`: its exit status.
    int RemoveBox() const {
        return vlm::testing::Velmora(peer_.Home(),
                                     {"accounts", "--accounts", peer_.AccountsFile(), "remove", "Box"})
            .status;
    }
    // Box's journal beside the accounts file, "" while there is none.
    std::string Journal() const {
        const std::string path = peer_.AccountsFile() + ".check.Box";
        return std::filesystem::exists(path) ? path : std::string();
    }

    vlm::testing::CheckPeer peer_;
    vlm::HostRuntime runtime_;
    ComPtr<IKVBRuleArray> ruleSet_;
    std::unique_ptr<vlm::host::BrokerRules> rules_;
    std::string log_;
    pid_t hung_ = -1;
    int hungOutput_ = -1;
};

TEST_F(CheckLimitsTest, AMessageOverTheLimitIsNeverLoadedAndOneThatFailsIsLetGoWhileTheOthersGoOn) {
    ScriptedPOP3 server(2, 0, "1");
    peer_.AddAccount("pop3", "Box", "joe", "secret", server.Port(), {"Flags=0x22"});
    CheckLimits limits;
    limits.messageBytes = 1000;

    const CheckResult result = Check(limits);
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(result.fetched, 2);
    EXPECT_EQ(result.processed, 2);
    EXPECT_EQ(result.removed, 2);
    EXPECT_EQ(result.skipped, 2);
    // Message 3 is loaded while the rules run over message 1, whose DELE waits for it: the refusal closed
    // the first session before that DELE, and the second asks for it.
    EXPECT_EQ(server.Commands(),
              "USER joe\nPASS secret\nSTAT\nUIDL\nLIST\nRETR 1\nRETR 3\n--\n"
              "USER joe\nPASS secret\nSTAT\nUIDL\nLIST\nTOP 1 0\nDELE 1\nRETR 4\nDELE 4\nQUIT\n");
    EXPECT_NE(
        log_.find("Box: message u2 is listed at 5000 bytes, over the 1000 a check loads; it stays on the "
                  "server for the next check\n"),
        std::string::npos)
        << log_;
    EXPECT_NE(log_.find("Box: message u3 could not be loaded (POP3 RETR failed"), std::string::npos) << log_;
    EXPECT_EQ(peer_.Stored("Box", "UIDs"), "'u1'");
    EXPECT_EQ(vlm::testing::ReadFile(peer_.AccountsFile()).find("'u4'") != std::string::npos, true);
    EXPECT_NE(log_.find("Box: message u1 is removed without processing"), std::string::npos) << log_;
    EXPECT_EQ(peer_.Stored("Box", "PendingRemovals"), "");
}

TEST_F(CheckLimitsTest, AnIMAPMessageListedOverTheLimitStaysOnTheServerAndIsTriedAgainNextTime) {
    DovecotServer& dovecot = DovecotServer::Shared();
    vlm::testing::AddDovecotUsers({"checklarge"}, "Check-Large-4");
    dovecot.SeedMessage("checklarge", vlm::testing::CheckMessage("Order 1"));
    dovecot.SeedMessage("checklarge", vlm::testing::CheckMessage("Order 2", std::string(4000, 'x') + "\r\n"));
    dovecot.SeedMessage("checklarge", vlm::testing::CheckMessage("Order 3"));
    peer_.AddAccount("imap", "Box", "checklarge", "Check-Large-4", dovecot.ImapPort(), {"Flags=0x222"});
    CheckLimits limits;
    limits.messageBytes = 1000;
    for (int check = 0; check < 2; ++check) {
        SCOPED_TRACE(check);
        log_.clear();
        const CheckResult result = Check(limits, CheckKind::IMAP);
        EXPECT_EQ(result.error, "");
        EXPECT_EQ(result.fetched, check == 0 ? 2 : 0);
        EXPECT_EQ(result.removed, check == 0 ? 2 : 0);
        EXPECT_EQ(result.skipped, 1);
        EXPECT_NE(
            log_.find(" bytes, over the 1000 a check loads; it stays on the server for the next check\n"),
            std::string::npos)
            << log_;
        const std::vector<std::string> left = dovecot.Messages("checklarge");
        ASSERT_EQ(left.size(), 1u);
        EXPECT_NE(left[0].find("Subject: Order 2"), std::string::npos);
    }
    const std::string log = peer_.Log();
    EXPECT_NE(log.find("UID FETCH 1:1 BODY.PEEK[]"), std::string::npos) << log;
    EXPECT_EQ(log.find("UID FETCH 2:2 BODY.PEEK["), std::string::npos) << "never asked for";
}

// A response that cannot be framed closes the connection: the check lets that message go, logs in
// again and goes on, asking again for the removal the closed session never carried out.
TEST_F(CheckLimitsTest, AnIMAPResponseThatCannotBeFramedSkipsItsMessageAndTheCheckGoesOn) {
    ScriptedIMAP server(2);
    peer_.AddAccount("imap", "Box", "joe", "secret", server.Port(), {"Flags=0x222"});
    const CheckResult result = Check(CheckLimits{}, CheckKind::IMAP);
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(result.fetched, 2);
    EXPECT_EQ(result.removed, 2);
    EXPECT_EQ(result.skipped, 1);
    EXPECT_NE(log_.find("Box: message VLM109:"), std::string::npos) << log_;
    EXPECT_NE(log_.find(":5:2 could not be loaded"), std::string::npos) << log_;
    EXPECT_EQ(
        server.Commands(),
        "LOGIN joe secret\nSELECT \"INBOX\"\nFETCH 1:3 (UID FLAGS RFC822.SIZE)\nUID FETCH 1:1 BODY.PEEK[]\n"
        "UID FETCH 2:2 BODY.PEEK[]\n--\nLOGIN joe secret\nSELECT \"INBOX\"\n"
        "FETCH 1:3 (UID FLAGS RFC822.SIZE)\nUID FETCH 1:1 BODY.PEEK[HEADER]\nUID FETCH 3:3 BODY.PEEK[]\n"
        "UID STORE 1:1,3:3 +FLAGS (\\Deleted)\nUID EXPUNGE 1:1,3:3\nLOGOUT\n");
}

// The sign-off is awaited the Timeout and longer by its removals, and that once in all: an answer that
// trickles in is not waited for past it, and the removals it would have confirmed stay pending.
TEST_F(CheckLimitsTest, TheSignOffIsAwaitedItsTimeInAllLongerByItsRemovals) {
    const struct {
        const char* mode;
        double quitDelay;
        const char* timeout;
        LONG perRemoval;
        int removed;
    } kCases[] = {{"0", 1.0, "Timeout=200", 5000, 3}, {"drip", 0, "Timeout=500", 0, 0}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.mode);
        ScriptedPOP3 server(1, c.quitDelay, c.mode);
        // The case before's account, if any, makes room for this one.
        RemoveBox();
        peer_.AddAccount("pop3", "Box", "joe", "secret", server.Port(), {"Flags=0x22", c.timeout});
        CheckLimits limits;
        limits.messageBytes = 1000;
        limits.signOffMillisecondsPerRemoval = c.perRemoval;
        const CheckResult result = Check(limits);
        EXPECT_EQ(result.processed, 3);
        EXPECT_EQ(result.removed, c.removed);
        EXPECT_EQ(result.error.find("removal not confirmed: 3 messages stay pending") != std::string::npos,
                  c.removed == 0)
            << result.error;
        EXPECT_EQ(peer_.Stored("Box", "PendingRemovals").empty(), c.removed == 3);
        EXPECT_TRUE(server.Commands().ends_with("QUIT\n"));
    }
}

TEST_F(CheckLimitsTest, ASignOffNeverAnsweredLeavesItsRemovalsPendingUntilTheServerListsThemNoMore) {
    ScriptedPOP3 slow(2, 1.0, "0");
    peer_.AddAccount("pop3", "Box", "joe", "secret", slow.Port(), {"Flags=0x22", "Timeout=200"});
    CheckLimits limits;
    limits.messageBytes = 1000;
    limits.signOffMillisecondsPerRemoval = 0;
    CheckResult result = Check(limits);
    EXPECT_EQ(result.processed, 3);
    EXPECT_EQ(result.removed, 0);
    EXPECT_NE(result.error.find("POP3 QUIT failed"), std::string::npos) << result.error;
    EXPECT_NE(result.error.find("removal not confirmed: 3 messages stay pending for the next check"),
              std::string::npos)
        << result.error;
    EXPECT_TRUE(
        std::regex_match(peer_.Stored("Box", "PendingRemovals"), std::regex("'u1\t25\t\t[0-9a-f]{32}'")))
        << peer_.Stored("Box", "PendingRemovals");

    // The server did commit them, after the answer the check gave up on: the next check finds them gone.
    peer_.Set("Box", {"Timeout=5000"});
    result = Check(limits);
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(result.fetched, 0);
    EXPECT_EQ(result.removed, 0);
    EXPECT_EQ(peer_.Stored("Box", "PendingRemovals"), "");
    EXPECT_EQ(slow.Commands(),
              "USER joe\nPASS secret\nSTAT\nUIDL\nLIST\nRETR 1\nRETR 3\nCAPA\nRETR 4\nDELE 1\nDELE 3\n"
              "DELE 4\nQUIT\n--\nUSER joe\nPASS secret\nSTAT\nUIDL\nLIST\nQUIT\n");
}

// velmora check killed (SIGKILL) while it waits for the third message: the two it processed are in its
// journal, so the next check takes only the two it did not process. While it runs, a second check of the
// account leaves it alone.
TEST_F(CheckLimitsTest, ACheckKilledMidwayLosesNothingItProcessedAndNoOtherCheckRunsMeanwhile) {
    ScriptedPOP3 server(2, 0, "hang");
    peer_.AddAccount("pop3", "Box", "joe", "secret", server.Port(), {"Flags=0x20"});
    const std::string written = StartHungCheck();
    const vlm::testing::Outcome meanwhile = peer_.Check({"Box"});
    KillHungCheck();
    ASSERT_EQ(written, "A\tBox\tpop3\t127.0.0.1\t" + std::to_string(server.Port()) + "\tjoe\nR\tu1\nR\tu2\n");
    EXPECT_EQ(meanwhile.status, 1);
    EXPECT_EQ(meanwhile.out, "Box is being checked by another process\n");

    const vlm::testing::Outcome run = peer_.Check({"Box"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "Box: 2 fetched, 2 processed, 0 removed\n");
    EXPECT_EQ(peer_.Stored("Box", "ProcessedCount"), "4");
    EXPECT_EQ(peer_.Stored("Box", "UIDs"), "'u1'");
    EXPECT_EQ(Journal(), "") << "all it did is saved";
    EXPECT_NE(server.Commands().find("RETR 3\n--\nUSER joe\nPASS secret\nSTAT\nUIDL\nLIST\nRETR 3\n"),
              std::string::npos);
}

// The journal of a killed check is for its own mailbox only: the account removed and added again for
// another server loses it, and one put back (an accounts file replaced) is not read into the new one,
// whose messages of the same UIDs are all processed.
TEST_F(CheckLimitsTest, AJournalIsNeverReadIntoAnotherMailbox) {
    ScriptedPOP3 first(1, 0, "hang");
    peer_.AddAccount("pop3", "Box", "joe", "secret", first.Port(), {"Flags=0x22"});
    const std::string written = StartHungCheck();
    KillHungCheck();
    ASSERT_NE(written.find("R\tu2\n"), std::string::npos) << written;
    const std::string journal = Journal();

    ASSERT_EQ(RemoveBox(), 0);
    EXPECT_EQ(Journal(), "");
    ScriptedPOP3 second(1, 0, "0");
    peer_.AddAccount("pop3", "Box", "ann", "secret", second.Port(), {"Flags=0x20"});
    std::ofstream(journal, std::ios::binary) << written;

    const vlm::testing::Outcome run = peer_.Check({"Box"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "Box: 4 fetched, 4 processed, 0 removed\n");
    const std::string log = peer_.Log();
    const std::size_t said = log.find("Box: the check's journal ");
    EXPECT_NE(said, std::string::npos) << log;
    EXPECT_EQ(said, log.rfind("Box: the check's journal ")) << "one line";
    // Why, and the removals it had asked that the first server never confirmed.
    EXPECT_NE(log.find("was written for another account; it is not read (Port was " +
                       std::to_string(first.Port()) + ", now " + std::to_string(second.Port()) +
                       "; Account was joe, now ann): 2 messages it processed are not recorded, and the "
                       "removal of 2 messages it asked is dropped: u1, u2; they stay on that server\n"),
              std::string::npos)
        << log;
}

// An older version kept the journal under another name: a check killed before the upgrade is taken up
// by the first check after it, which processes nothing twice.
TEST_F(CheckLimitsTest, AJournalAnOlderVersionLeftIsReadOnce) {
    ScriptedPOP3 server(1, 0, "0");
    peer_.AddAccount("pop3", "Box", "joe", "secret", server.Port(), {"Flags=0x20"});
    char crc[16];
    std::snprintf(crc, sizeof crc, "%08x", static_cast<unsigned>(KVBNameCRC32("Box")));
    const std::string old = peer_.AccountsFile() + "." + crc + ".check";
    std::ofstream(old) << "A\tBox\tpop3\t127.0.0.1\t" << server.Port() << "\tjoe\nR\tu1\nR\tu2\n";

    const CheckResult result = Check(CheckLimits{});
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(result.fetched, 2);
    EXPECT_EQ(peer_.Stored("Box", "ProcessedCount"), "4");
    EXPECT_FALSE(std::filesystem::exists(old));
    EXPECT_EQ(Journal(), "");
    const std::string commands = server.Commands();
    EXPECT_EQ(commands.find("RETR 1\n"), std::string::npos) << commands;
    EXPECT_EQ(commands.find("RETR 2\n"), std::string::npos) << commands;
}

// While a check runs, the account cannot be removed (its check would save into an account added again
// under the name); given another server or port meanwhile, it keeps nothing of the check, whose history
// is the other mailbox's: the next check takes the new mailbox's messages, whatever their UIDs.
TEST_F(CheckLimitsTest, AnAccountChangedWhileItIsCheckedKeepsNothingOfThatCheck) {
    ScriptedPOP3 first(1, 0, "0");
    ScriptedPOP3 second(1, 0, "0");
    peer_.AddAccount("pop3", "Box", "joe", "secret", first.Port(), {"Flags=0x22"});
    int asked = 0;
    int removal = -1;
    CheckResult result = Check(CheckLimits{}, CheckKind::POP3, [&] {
        if (++asked == 2) {
            removal = RemoveBox();
            peer_.Set("Box", {"Port=" + std::to_string(second.Port())});
        }
        return false;
    });
    EXPECT_EQ(removal, 1);
    EXPECT_EQ(result.processed, 4);
    EXPECT_EQ(result.error, "the account now reads another mailbox (Port was " +
                                std::to_string(first.Port()) + ", now " + std::to_string(second.Port()) +
                                "); what this check did is not kept");
    EXPECT_EQ(peer_.Stored("Box", "UIDs"), "''");
    EXPECT_EQ(peer_.Stored("Box", "ProcessedCount"), "0");
    EXPECT_EQ(Journal(), "") << "what the error line says is not said again";

    log_.clear();
    result = Check(CheckLimits{});
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(result.fetched, 4);
    EXPECT_EQ(result.removed, 4);
    EXPECT_EQ(log_.find("journal"), std::string::npos) << log_;
}

// A server that does not do TOP (it is optional) shows its message whole instead: the removal left
// pending is carried out, and nothing is skipped. The refusal's words are the server's, whatever they
// say: words a lost connection is told in are no lost connection there.
TEST_F(CheckLimitsTest, APendingRemovalIsConfirmedFromTheWholeMessageWhenTheServerRefusesTop) {
    const struct {
        const char* mode;
        const char* answer;
    } kCases[] = {{"notop", "-ERR unknown command"},
                  {"notop-words", "-ERR Connection timeout, Error code 10054"}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.mode);
        ScriptedPOP3 server(2, 0, c.mode);
        const std::string digest = vlm::host::HeaderDigest("", "", "Order 1");
        RemoveBox();
        peer_.AddAccount("pop3", "Box", "joe", "secret", server.Port(),
                         {"Flags=0x22", "PendingRemovals=u1\t25\t\t" + digest});
        log_.clear();
        const CheckResult result = Check(CheckLimits{});
        EXPECT_EQ(result.error, "");
        EXPECT_EQ(result.skipped, 0);
        EXPECT_EQ(result.fetched, 3);
        EXPECT_EQ(result.removed, 4);
        EXPECT_EQ(peer_.Stored("Box", "PendingRemovals"), "");
        EXPECT_NE(log_.find("Box: POP3 TOP failed: the server answered " + std::string(c.answer) +
                            "; the messages whose removal is pending are read whole (RETR) to tell them "
                            "apart\n"),
                  std::string::npos)
            << log_;
        EXPECT_NE(log_.find("Box: message u1 is removed without processing"), std::string::npos) << log_;
        const std::string commands = server.Commands();
        EXPECT_NE(commands.find("TOP 1 0\n--\nUSER joe\nPASS secret\nSTAT\nUIDL\nLIST\nRETR 1\n"),
                  std::string::npos)
            << commands;
        EXPECT_EQ(commands.find("TOP", commands.find("--")), std::string::npos) << commands;
    }
}

// A server that takes the connection and never greets, one that goes away under a check, and one that
// resets the connection: each check's error says why in words.
TEST_F(CheckLimitsTest, AConnectionThatFailsIsSaidInTheSystemsWords) {
    {
        ScriptedPOP3 mute(1, 0, "mute");
        peer_.AddAccount("pop3", "Box", "joe", "secret", mute.Port(), {"Flags=0x22", "Timeout=300"});
        EXPECT_EQ(Check(CheckLimits{}).error, "POP3 login failed: timed out");
    }
    {
        ScriptedPOP3 vanishing(2, 0, "vanish");
        RemoveBox();
        peer_.AddAccount("pop3", "Box", "joe", "secret", vanishing.Port(), {"Flags=0x22"});
        log_.clear();
        const CheckResult result = Check(CheckLimits{});
        EXPECT_EQ(result.error, "POP3 login failed: connection closed");
        EXPECT_NE(log_.find("Box: message u1 could not be loaded (POP3 RETR failed: connection closed)"),
                  std::string::npos)
            << log_;
    }
    ScriptedIMAP reset(1, "0 reset");
    RemoveBox();
    peer_.AddAccount("imap", "Box", "joe", "secret", reset.Port(), {"Flags=0x22"});
    EXPECT_EQ(Check(CheckLimits{}, CheckKind::IMAP).error, "IMAP login failed: connection reset");
}

// A listing that claims more messages than a check may hold is refused before any is asked for.
TEST_F(CheckLimitsTest, AListingTooLargeIsRefusedAndNothingIsTaken) {
    ScriptedPOP3 pop3(1, 0, "huge");
    ScriptedIMAP imap(1, "100000000");
    const struct {
        CheckKind kind;
        const char* name;
        int port;
    } kCases[] = {{CheckKind::POP3, "pop3", pop3.Port()}, {CheckKind::IMAP, "imap", imap.Port()}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // The case before's account, if any, makes room for this one.
        RemoveBox();
        peer_.AddAccount(c.name, "Box", "joe", "secret", c.port, {"Flags=0x22"});
        const CheckResult result = Check(CheckLimits{}, c.kind);
        EXPECT_NE(result.error.find("listing too large: "), std::string::npos) << result.error;
        EXPECT_EQ(result.fetched, 0);
    }
    EXPECT_EQ(pop3.Commands().find("UIDL"), std::string::npos);
    EXPECT_EQ(imap.Commands().find("FETCH"), std::string::npos);
}

// A server that gives a UID to another message: a pending removal takes only the message it was asked
// for (its header shows it), each one so taken is logged, and one stored before the header digest was
// kept takes no message without a Message-ID. Two messages listed under one UIDL: the second is skipped.
TEST_F(CheckLimitsTest, AServerBreakingItsIdRulesLosesNoMessageUnprocessed) {
    {
        ScriptedPOP3 unanswered(1, 1.0, "0");
        peer_.AddAccount("pop3", "Box", "joe", "secret", unanswered.Port(), {"Flags=0x22", "Timeout=200"});
        CheckLimits limits;
        limits.messageBytes = 1000;
        limits.signOffMillisecondsPerRemoval = 0;
        ASSERT_EQ(Check(limits).processed, 3);
        EXPECT_TRUE(unanswered.Commands().ends_with("QUIT\n"));
    }
    // u1 now names a message of the same size with another Subject; u3 and u4 are the ones processed.
    ScriptedPOP3 swapped(1, 0, "swap");
    peer_.Set("Box", {"Port=" + std::to_string(swapped.Port()), "Timeout=60000"});
    log_.clear();
    CheckResult result = Check(CheckLimits{});
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(result.fetched, 2) << log_;
    EXPECT_EQ(result.removed, 4);
    EXPECT_NE(swapped.Commands().find("RETR 1\n"), std::string::npos);
    for (const char* uid : {"u3", "u4"})
        EXPECT_NE(log_.find("Box: message " + std::string(uid) + " is removed without processing"),
                  std::string::npos)
            << log_;
    EXPECT_EQ(log_.find("Box: message u1 is removed without processing"), std::string::npos) << log_;

    const struct {
        const char* mode;
        const char* pending;
        int fetched;
        const char* logged;
    } kCases[] = {
        {"0", "PendingRemovals=u1\t25\t", 4, "Box: message u1: matched"},
        {"repeat", "PendingRemovals=", 3,
         "Box: UIDL u1 listed twice: message 2 is skipped; it stays on the server"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.mode);
        ScriptedPOP3 server(1, 0, c.mode);
        ASSERT_EQ(RemoveBox(), 0);
        peer_.AddAccount("pop3", "Box", "joe", "secret", server.Port(), {"Flags=0x22", c.pending});
        log_.clear();
        result = Check(CheckLimits{});
        EXPECT_EQ(result.error, "");
        EXPECT_EQ(result.fetched, c.fetched) << log_;
        EXPECT_EQ(result.removed, c.fetched);
        EXPECT_EQ(result.skipped, 4 - c.fetched);
        EXPECT_NE(log_.find(c.logged), std::string::npos) << log_;
        EXPECT_EQ(server.Commands().find("RETR 2\n") != std::string::npos, c.fetched == 4);
    }
}

} // namespace

} // namespace check_limits_test
