// velmora broker relaying to a POP3 server that fails in the middle of RETR: the session ends with the
// failure in the log, and neither DELE's commit (QUIT) nor anything else reaches the server after it.
#include "host/tests/peer/POP3BrokerPeer.h"
#include "host/tests/peer/PortPrintingServer.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

namespace pop3_relay_failure_test {

namespace {

const std::string kRules = VLM_SOURCE_DIR "/host/tests/data/broker-rules.txt";

// pop3_faulty_server.py in its own process, in mode close or silent.
PortPrintingServer FaultyServer(const std::string& mode) {
    return PortPrintingServer("python3 " VLM_SOURCE_DIR "/connectors/tests/peers/pop3_faulty_server.py " +
                                  mode,
                              "the faulty POP3 server");
}

TEST(POP3RelayFailure, AServerThatFailsInTheMiddleOfRetrEndsTheSessionWithNothingDeleted) {
    PortPrintingServer closing = FaultyServer("close");
    PortPrintingServer silent = FaultyServer("silent");
    POP3BrokerPeer broker(kRules);
    broker.AddAccount("Closing", "joe", closing.Port());
    broker.AddAccount("Silent", "joe", silent.Port(), 1000);
    broker.Start();

    for (const char* account : {"Closing", "Silent"}) {
        const std::string transcript =
            POP3Session(broker.Port(), account, "secret", {"dele:2", "retr:1", "quit"});
        EXPECT_EQ(transcript.find("> quit\n+OK"), std::string::npos) << transcript;
    }
    const std::string expected = "commands\nUSER joe\nPASS secret\nDELE 2\nRETR 1\n";
    EXPECT_EQ(closing.Output(), expected);
    EXPECT_EQ(silent.Output(), expected);

    broker.Stop();
    const std::string log = broker.Log();
    EXPECT_NE(log.find("Connection timeout: 127.0.0.1"), std::string::npos) << log;
    std::size_t failures = 0;
    for (std::size_t at = log.find("POP3 broker failed."); at != std::string::npos;
         at = log.find("POP3 broker failed.", at + 1))
        ++failures;
    EXPECT_EQ(failures, 2u) << log;
    EXPECT_EQ(log.find("processed"), std::string::npos) << log;
}

} // namespace

} // namespace pop3_relay_failure_test
