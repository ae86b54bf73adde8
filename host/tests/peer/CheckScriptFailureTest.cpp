// velmora check over a rule whose script is made without one of its components, against the shared
// Dovecot: each message the rule takes counts that component as failed and stays on the server.
#include "DovecotServer.h"
#include "host/tests/peer/CheckPeer.h"

#include <gtest/gtest.h>

namespace check_script_failure_test {

namespace {

// The order's Line Parser stores into "Number", which no script can hold: the rule runs without it.
const std::string kRefusedVariableRules = VLM_SOURCE_DIR "/host/tests/data/refused-variable-rules.txt";

TEST(CheckScriptFailure, AMessageOfARuleMadeWithoutAComponentStaysOnTheServer) {
    DovecotServer& dovecot = DovecotServer::Shared();
    const std::string user = "refusedname", password = "Check-Refused-71";
    vlm::testing::AddDovecotUsers({user}, password);
    for (const char* subject : {"Order 1", "Note 2"})
        dovecot.SeedMessage(user, vlm::testing::CheckMessage(subject));
    vlm::testing::CheckPeer peer;
    peer.AddAccount("pop3", "Box", user, password, dovecot.Pop3Port(), {"Flags=0x22"});

    const vlm::testing::Outcome run = peer.Check({"Box"}, kRefusedVariableRules);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.out, "Box: 2 fetched, 2 processed, 1 removed, 1 with failed components kept on the server "
                       "(see the log)\n");
    const std::vector<std::string> left = dovecot.Messages(user);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_NE(left[0].find("Subject: Order 1"), std::string::npos);
    const std::string log = peer.Log();
    EXPECT_NE(log.find("The variable \"Number\" of LineParser1 is left out of the rule"), std::string::npos)
        << log;
    EXPECT_NE(log.find("\tNote\torder []\n"), std::string::npos) << "the rule ran the rest\n" << log;
}

} // namespace

} // namespace check_script_failure_test
