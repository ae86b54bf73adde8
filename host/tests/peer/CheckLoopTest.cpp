// velmora check --loop: every account on a schedule is checked at once, whenever it was checked last,
// then as its schedule makes it due, each check saying when the next comes; a manual one never, which
// it says; SIGTERM ends the command with status 0.
#include "DovecotServer.h"
#include "host/tests/peer/CheckPeer.h"

#include <gtest/gtest.h>

#include <ctime>

namespace check_loop_test {

namespace {

using vlm::testing::CheckLoop;
using vlm::testing::CheckMessage;
using vlm::testing::CheckPeer;

const std::string kPassword = "Check-Loop-77";

// The local time a "NAME: next check at YYYY-MM-DD HH:MM:SS" line names; -1 when it names none.
std::time_t NextCheckOf(const std::string& line, const std::string& name) {
    const std::string prefix = name + ": next check at ";
    std::tm local{};
    local.tm_isdst = -1;
    if (line.rfind(prefix, 0) != 0 || !strptime(line.c_str() + prefix.size(), "%Y-%m-%d %H:%M:%S", &local))
        return -1;
    return std::mktime(&local);
}

TEST(CheckLoop, ChecksEachAccountAtOnceThenOnItsScheduleUntilSigterm) {
    DovecotServer& dovecot = DovecotServer::Shared();
    vlm::testing::AddDovecotUsers({"checkloop"}, kPassword);
    dovecot.SeedMessage("checkloop", CheckMessage("Order 1"));
    CheckPeer peer;
    // 0x8 with ShedTime1 -5: every 5 seconds.
    peer.AddAccount("pop3", "Loop Box", "checkloop", kPassword, dovecot.Pop3Port(),
                    {"Flags=0x8", "ShedTime1=-5"});
    peer.AddAccount("pop3", "Manual Box", "checkloop", kPassword, dovecot.Pop3Port(), {"Flags=0x20"});
    // Hourly and checked a minute ago: not due for most of an hour, but checked at the start all the same.
    const std::time_t before = std::time(nullptr);
    peer.AddAccount("pop3", "Hour Box", "checkloop", kPassword, dovecot.Pop3Port(),
                    {"Flags=0x10", "ShedTime2=1", "LastChecked=" + std::to_string(before - 60)});

    CheckLoop loop(peer, {});
    EXPECT_EQ(loop.NextLine(20), "Loop Box: 1 fetched, 1 processed, 0 removed");
    EXPECT_GE(NextCheckOf(loop.NextLine(20), "Loop Box"), before + 5);
    EXPECT_EQ(loop.NextLine(20), "Manual Box: its schedule is manual: not checked by --loop");
    EXPECT_EQ(loop.NextLine(20), "Hour Box: 1 fetched, 1 processed, 0 removed");
    const std::time_t hourly = NextCheckOf(loop.NextLine(20), "Hour Box");
    EXPECT_GE(hourly, before + 3600);
    EXPECT_LE(hourly, std::time(nullptr) + 3600);
    dovecot.SeedMessage("checkloop", CheckMessage("Order 2"));
    EXPECT_EQ(loop.NextLine(20), "Loop Box: 1 fetched, 1 processed, 0 removed");
    EXPECT_GT(NextCheckOf(loop.NextLine(20), "Loop Box"), 0);
    EXPECT_EQ(loop.Stop(), 0);
    EXPECT_EQ(peer.Stored("Loop Box", "ProcessedCount"), "2");
    EXPECT_EQ(peer.Stored("Manual Box", "ProcessedCount"), "0");
    EXPECT_EQ(peer.Stored("Hour Box", "ProcessedCount"), "1");
}

} // namespace

} // namespace check_loop_test
