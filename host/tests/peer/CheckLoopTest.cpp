// velmora check --loop: an account on a 5-second step is checked at once and again a step later,
// a manual one never, and SIGTERM ends the command with status 0.
#include "DovecotServer.h"
#include "host/tests/peer/CheckPeer.h"

#include <gtest/gtest.h>

namespace check_loop_test {

namespace {

using vlm::testing::CheckLoop;
using vlm::testing::CheckMessage;
using vlm::testing::CheckPeer;

const std::string kPassword = "Check-Loop-77";

TEST(CheckLoop, ChecksOnTheAccountsStepUntilSigterm) {
    DovecotServer& dovecot = DovecotServer::Shared();
    vlm::testing::AddDovecotUsers({"checkloop"}, kPassword);
    dovecot.SeedMessage("checkloop", CheckMessage("Order 1"));
    CheckPeer peer;
    // 0x8 with ShedTime1 -5: every 5 seconds.
    peer.AddAccount("pop3", "Loop Box", "checkloop", kPassword, dovecot.Pop3Port(),
                    {"Flags=0x8", "ShedTime1=-5"});
    peer.AddAccount("pop3", "Manual Box", "checkloop", kPassword, dovecot.Pop3Port(), {"Flags=0x20"});

    CheckLoop loop(peer, {});
    EXPECT_EQ(loop.NextLine(20), "Loop Box: 1 fetched, 1 processed, 0 removed");
    dovecot.SeedMessage("checkloop", CheckMessage("Order 2"));
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(loop.NextLine(20), "Loop Box: 1 fetched, 1 processed, 0 removed");
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
    EXPECT_EQ(loop.Stop(), 0);
    EXPECT_EQ(peer.Stored("Loop Box", "ProcessedCount"), "2");
    EXPECT_EQ(peer.Stored("Manual Box", "ProcessedCount"), "0");
}

} // namespace

} // namespace check_loop_test
