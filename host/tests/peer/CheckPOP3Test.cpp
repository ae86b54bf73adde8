// velmora check over POP3 accounts on the shared Dovecot: the rules run over each new message once,
// the history and counts kept in the accounts file, removal confirmed by poplib, and the failures
// (server down, wrong password, a connection lost mid-message) reported while the others are checked.
#include "DovecotServer.h"
#include "host/tests/peer/CheckPeer.h"
#include "host/tests/peer/POP3BrokerPeer.h"
#include "host/tests/peer/PortPrintingServer.h"
#include "platform/testing/ClosedPort.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>

namespace check_pop3_test {

namespace {

using vlm::testing::CheckMessage;
using vlm::testing::CheckPeer;
using vlm::testing::ClosedPort;
using vlm::testing::Outcome;

const std::string kPassword = "Check-Pop-31";

int Count(const std::string& text, const std::string& piece) {
    int count = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        ++count;
    return count;
}

TEST(CheckPOP3, ProcessesEachNewMessageOnceAndKeepsTheHistoryCountsAndMail) {
    DovecotServer& dovecot = DovecotServer::Shared();
    vlm::testing::AddDovecotUsers({"checkkeep"}, kPassword);
    for (const char* subject : {"Order 1", "Note", "Order 2"})
        dovecot.SeedMessage("checkkeep", CheckMessage(subject));
    CheckPeer peer;
    // A new POP3 account takes only new messages (its 0x200 is clear) and leaves them on the server.
    peer.AddAccount("pop3", "Keep Box", "checkkeep", kPassword, dovecot.Pop3Port());

    Outcome run = peer.Check();
    ASSERT_EQ(run.status, 0) << run.err << run.out;
    EXPECT_EQ(run.out, "Keep Box: 3 fetched, 3 processed, 0 removed\n");
    const std::string log = peer.Log();
    EXPECT_EQ(Count(log, "Keep Box: message "), 3) << log;
    EXPECT_EQ(Count(log, ": matched MarkOrders"), 2) << log;
    EXPECT_EQ(Count(log, ": no rule matched"), 1) << log;
    EXPECT_EQ(log.find(kPassword), std::string::npos);
    EXPECT_EQ(peer.Stored("Keep Box", "ProcessedCount"), "3");
    EXPECT_NE(peer.Stored("Keep Box", "LastChecked"), "0");

    run = peer.Check({"Keep Box"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "Keep Box: 0 fetched, 0 processed, 0 removed\n");
    EXPECT_EQ(peer.Stored("Keep Box", "ProcessedCount"), "3");
    EXPECT_EQ(dovecot.Messages("checkkeep").size(), 3u);

    // A message gone from the server leaves the history; a new one is the only one taken.
    dovecot.ClearMailbox("checkkeep");
    dovecot.SeedMessage("checkkeep", CheckMessage("Order 3"));
    run = peer.Check();
    EXPECT_EQ(run.out, "Keep Box: 1 fetched, 1 processed, 0 removed\n") << run.err;
    EXPECT_EQ(peer.Stored("Keep Box", "ProcessedCount"), "4");
    const std::string uidl = POP3Session(dovecot.Pop3Port(), "checkkeep", kPassword, {"uidl"});
    std::smatch uid;
    ASSERT_TRUE(std::regex_search(uidl, uid, std::regex("\n\\| 1 (\\S+)\n"))) << uidl;
    EXPECT_EQ(peer.Stored("Keep Box", "UIDs"), "'" + uid[1].str() + "'");
}

TEST(CheckPOP3, RemoveLeavesTheMaildropEmptyAndAllProcessesEveryMessageEachTime) {
    DovecotServer& dovecot = DovecotServer::Shared();
    vlm::testing::AddDovecotUsers({"checkremove", "checkall"}, kPassword);
    for (const char* user : {"checkremove", "checkall"}) {
        for (const char* subject : {"Order 1", "Order 2", "Order 3"})
            dovecot.SeedMessage(user, CheckMessage(subject));
    }
    CheckPeer peer;
    peer.AddAccount("pop3", "Remove Box", "checkremove", kPassword, dovecot.Pop3Port(), {"Flags=0x22"});
    // 0x200: "Process Only New Messages" is not checked.
    peer.AddAccount("pop3", "All Box", "checkall", kPassword, dovecot.Pop3Port(), {"Flags=0x220"});
    // Used in broker mode: checked only when named.
    peer.AddAccount("pop3", "Broker Box", "checkall", kPassword, dovecot.Pop3Port(), {"LimitFlags=4"});

    Outcome run = peer.Check();
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out,
              "Remove Box: 3 fetched, 3 processed, 3 removed\nAll Box: 3 fetched, 3 processed, 0 removed\n");
    EXPECT_EQ(POP3Session(dovecot.Pop3Port(), "checkremove", kPassword, {"stat"}),
              "PASS +OK Logged in.\n> stat\n+OK 0 0\n");

    run = peer.Check();
    EXPECT_EQ(run.out,
              "Remove Box: 0 fetched, 0 processed, 0 removed\nAll Box: 3 fetched, 3 processed, 0 removed\n");
    EXPECT_EQ(peer.Stored("All Box", "ProcessedCount"), "6");
    EXPECT_EQ(dovecot.Messages("checkall").size(), 3u);
    EXPECT_EQ(peer.Check({"Broker Box"}).out, "Broker Box: 3 fetched, 3 processed, 0 removed\n");
}

TEST(CheckPOP3, AReconnectLimitSignsOffAndLogsInAgainWithoutTakingAMessageTwice) {
    DovecotServer& dovecot = DovecotServer::Shared();
    vlm::testing::AddDovecotUsers({"checkreconnect"}, kPassword);
    for (const char* subject : {"Order 1", "Order 2", "Order 3"})
        dovecot.SeedMessage("checkreconnect", CheckMessage(subject));
    CheckPeer peer;
    // Every message taken, none removed, a new session after each one (LimitMessages 0: one message).
    peer.AddAccount("pop3", "Short Box", "checkreconnect", kPassword, dovecot.Pop3Port(),
                    {"Flags=0x220", "LimitFlags=1", "LimitMessages=0"});

    const Outcome run = peer.Check();
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "Short Box: 3 fetched, 3 processed, 0 removed\n");
    const std::string log = peer.Log();
    EXPECT_EQ(Count(log, ">>> PASS *****"), 3) << log;
    EXPECT_EQ(Count(log, ">>> QUIT"), 3) << log;
}

// A POP3 server that serves one message whole (and its header alone for TOP) and drops the connection in
// the middle of the second;
// it prints the commands it received when the connection ends. A pipelining one lists PIPELINING in
// its CAPA answer, so the check asks for the second message while it processes the first.
class CuttingServer {
public:
    explicit CuttingServer(bool pipelining = false)
        : script_(WriteScript(pipelining)), server_("python3 " + script_, "the cutting POP3 server") {}
    ~CuttingServer() { std::remove(script_.c_str()); }
    int Port() const { return server_.Port(); }
    std::string Commands() { return server_.Output(); }

private:
    static std::string WriteScript(bool pipelining) {
        const std::string script =
            (std::filesystem::temp_directory_path() / ("check-cut-" + std::to_string(getpid()) + ".py"))
                .string();
        std::ofstream(script) << "PIPELINING = " << (pipelining ? "True" : "False") << "\n"
                              << R"(import socket
s = socket.socket(); s.bind(("127.0.0.1", 0)); s.listen(1)
print("port", s.getsockname()[1], flush=True)
c, _ = s.accept(); c.sendall(b"+OK ready\r\n")
got = []; f = c.makefile("rb")
answers = {b"USER": b"+OK\r\n", b"PASS": b"+OK\r\n", b"STAT": b"+OK 2 120\r\n",
           b"UIDL": b"+OK\r\n1 first\r\n2 second\r\n.\r\n", b"LIST": b"+OK\r\n1 60\r\n2 60\r\n.\r\n",
           b"DELE": b"+OK\r\n", b"QUIT": b"+OK\r\n"}
if PIPELINING: answers[b"CAPA"] = b"+OK\r\nUIDL\r\nPIPELINING\r\n.\r\n"
for line in f:
    line = line.rstrip(b"\r\n"); got.append(line.decode()); verb = line.split(b" ")[0].upper()
    if line == b"RETR 1": c.sendall(b"+OK\r\nSubject: Order 1\r\n\r\nwhole\r\n.\r\n")
    elif line == b"TOP 1 0": c.sendall(b"+OK\r\nSubject: Order 1\r\n\r\n.\r\n")
    elif line == b"RETR 2": c.sendall(b"+OK\r\nSubject: Order 2\r\n\r\nhalf"); break
    else: c.sendall(answers.get(verb, b"-ERR\r\n"))
c.close()
print("\n".join(got), flush=True)
)";
        return script;
    }

    std::string script_;
    PortPrintingServer server_;
};

// Checks "Cut" again against a new cutting server: the message processed before (its removal pending)
// is removed unread once its header shows it is the same, the second one tried again, skipped when its load
// breaks, and the check's new login refused by the one-connection server.
void ExpectTheNextCheckRemovesTheFirstAndTakesTheSecond(CheckPeer& peer, bool pipelining) {
    CuttingServer again(pipelining);
    const Outcome set =
        vlm::testing::Velmora(peer.Home(), {"accounts", "--accounts", peer.AccountsFile(), "set", "Cut",
                                            "Port=" + std::to_string(again.Port())});
    ASSERT_EQ(set.status, 0) << set.err;
    const Outcome run = peer.Check({"Cut"});
    EXPECT_EQ(run.out, "Cut: 0 fetched, 0 processed, 0 removed, 1 skipped (see the log)\n") << run.err;
    const std::string second = again.Commands();
    EXPECT_NE(second.find("TOP 1 0\nDELE 1\nRETR 2\n"), std::string::npos) << second;
    EXPECT_EQ(second.find("RETR 1"), std::string::npos) << second;
}

TEST(CheckPOP3, EachFailureIsReportedAndLoggedWhileTheOtherAccountsAreChecked) {
    DovecotServer& dovecot = DovecotServer::Shared();
    vlm::testing::AddDovecotUsers({"checkgood"}, kPassword);
    dovecot.SeedMessage("checkgood", CheckMessage("Order 9"));
    CuttingServer cutting;
    CheckPeer peer;
    // A check that does not get past the login leaves LastChecked as it was.
    peer.AddAccount("pop3", "Down", "checkgood", kPassword, ClosedPort(), {"LastChecked=1234"});
    peer.AddAccount("pop3", "Wrong", "checkgood", "not-" + kPassword, dovecot.Pop3Port(),
                    {"LastChecked=1234"});
    peer.AddAccount("pop3", "Cut", "joe", "secret", cutting.Port(), {"Flags=0x22"});
    peer.AddAccount("pop3", "Good", "checkgood", kPassword, dovecot.Pop3Port());
    // No password (as a sealed one that does not open): refused before any connection.
    peer.AddAccount("pop3", "Empty", "checkgood", "", ClosedPort());

    Outcome run = peer.Check();
    EXPECT_EQ(run.status, 1);
    // The DELE of the message taken whole was never confirmed by a QUIT: nothing was removed. The cut
    // message is skipped, and the login again that would go on with the next one is refused.
    EXPECT_EQ(run.out, "Down: 0 fetched, 0 processed, 0 removed\nWrong: 0 fetched, 0 processed, 0 removed\n"
                       "Cut: 1 fetched, 1 processed, 0 removed, 1 skipped (see the log)\n"
                       "Good: 1 fetched, 1 processed, 0 removed\n"
                       "Empty: 0 fetched, 0 processed, 0 removed\n");
    EXPECT_NE(run.err.find("velmora check: Empty: login refused: the account has no password"),
              std::string::npos)
        << run.err;
    for (const char* name : {"Down", "Wrong", "Cut"}) {
        SCOPED_TRACE(name);
        const std::regex line(std::string("(^|\n)velmora check: ") + name + ": [^\n]+\n");
        EXPECT_TRUE(std::regex_search(run.err, line)) << run.err;
    }
    EXPECT_TRUE(std::regex_search(
        run.err,
        std::regex(
            "(^|\n)velmora check: Down: connection to 127\\.0\\.0\\.1:[0-9]+ failed: connection refused\n")))
        << run.err;
    EXPECT_NE(run.err.find("\nvelmora check: Wrong: POP3 login failed: the server answered -ERR [AUTH] "
                           "Authentication failed.\n"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(peer.Stored("Down", "LastChecked"), "1234");
    EXPECT_EQ(peer.Stored("Wrong", "LastChecked"), "1234");
    EXPECT_NE(peer.Stored("Good", "LastChecked"), "0");
    EXPECT_EQ(Count(run.err, "\n"), 4) << run.err;
    const std::string log = peer.Log();
    EXPECT_TRUE(
        std::regex_search(log, std::regex("\tDown: connection to 127\\.0\\.0\\.1:[0-9]+ failed: [^\n]+\n")))
        << log;
    EXPECT_NE(log.find("\tDown: SocketConnector::Open - Can't open connection. Error code: 10061"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Wrong: POP3 login failed"), std::string::npos) << log;

    // The message taken whole is in the history; the cut one, loaded while the rules ran over the first,
    // is not. The first one's DELE waited for that load, so it was never sent, and without QUIT the
    // server never deletes.
    const std::string commands = cutting.Commands();
    EXPECT_NE(commands.find("RETR 1\nRETR 2\n"), std::string::npos) << commands;
    EXPECT_EQ(commands.find("DELE"), std::string::npos) << commands;
    EXPECT_EQ(commands.find("QUIT"), std::string::npos) << commands;
    const std::string file = vlm::testing::ReadFile(peer.AccountsFile());
    EXPECT_NE(file.find("'first'"), std::string::npos) << file;
    EXPECT_EQ(file.find("'second'"), std::string::npos) << file;
    EXPECT_EQ(peer.Stored("Cut", "ProcessedCount"), "1");
    EXPECT_EQ(Count(log, "Empty: login refused"), 1) << log;

    // The next check removes the message processed before, without processing it again.
    ExpectTheNextCheckRemovesTheFirstAndTakesTheSecond(peer, false);
}

TEST(CheckPOP3, AConnectionLostUnderAMessageAskedForAheadLosesNothingAndTakesNothingTwice) {
    CuttingServer cutting(true);
    CheckPeer peer;
    peer.AddAccount("pop3", "Cut", "joe", "secret", cutting.Port(), {"Flags=0x22"});

    Outcome run = peer.Check();
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "Cut: 1 fetched, 1 processed, 0 removed, 1 skipped (see the log)\n");
    // The cut message is let go, and the login again that would go on is refused.
    EXPECT_TRUE(std::regex_search(run.err, std::regex("^velmora check: Cut: connection to [^\n]*\n$")))
        << run.err;
    // The second message was loaded while the rules ran over the first, before the first one's DELE,
    // which the lost connection stopped.
    const std::string commands = cutting.Commands();
    EXPECT_NE(commands.find("RETR 1\nRETR 2\n"), std::string::npos) << commands;
    EXPECT_EQ(commands.find("DELE"), std::string::npos) << commands;
    const std::string file = vlm::testing::ReadFile(peer.AccountsFile());
    EXPECT_NE(file.find("'first'"), std::string::npos) << file;
    EXPECT_EQ(file.find("'second'"), std::string::npos) << file;

    // The next check removes the first message without processing it and takes the second again.
    ExpectTheNextCheckRemovesTheFirstAndTakesTheSecond(peer, true);
    EXPECT_EQ(peer.Stored("Cut", "ProcessedCount"), "1");
}

TEST(CheckPOP3, ANameThatPicksNoAccountIsAnErrorAndBadArgumentsShowTheUsage) {
    CheckPeer peer;
    peer.AddAccount("pop3", "Somebody", "joe", "secret", ClosedPort());
    Outcome run = peer.Check({"Nobody"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "velmora check: no POP3 or IMAP account is named Nobody\n");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"check"}, {"check", "--every", "rules.txt"}, {"check", "--accounts"}}) {
        run = vlm::testing::Velmora(peer.Home(), args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, "usage: velmora check [--loop] [--accounts FILE] RULES [NAME...]\n");
    }
}

} // namespace

} // namespace check_pop3_test
