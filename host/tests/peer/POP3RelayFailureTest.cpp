// velmora broker relaying to a POP3 server that fails in the middle of RETR: the session ends with the
// failure in the log, and neither DELE's commit (QUIT) nor anything else reaches the server after it.
#include "host/tests/peer/POP3BrokerPeer.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const std::string kRules = VLM_SOURCE_DIR "/host/tests/data/broker-rules.txt";

// pop3_faulty_server.py in its own process; Commands() waits for it to end.
class FaultyServer {
public:
    explicit FaultyServer(const char* mode) {
        const std::string command =
            std::string("exec python3 " VLM_SOURCE_DIR "/connectors/tests/peers/pop3_faulty_server.py ") +
            mode;
        output_ = popen(command.c_str(), "r");
        char line[64] = {};
        if (!output_ || !std::fgets(line, sizeof line, output_) || std::sscanf(line, "port %d", &port_) != 1)
            throw std::runtime_error("the faulty POP3 server did not start");
    }
    ~FaultyServer() {
        if (output_)
            pclose(output_);
    }
    int Port() const { return port_; }
    std::string Commands() {
        std::string text;
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, output_))
            text += buffer;
        pclose(output_);
        output_ = nullptr;
        return text;
    }

private:
    FILE* output_ = nullptr;
    int port_ = 0;
};

TEST(POP3RelayFailure, AServerThatFailsInTheMiddleOfRetrEndsTheSessionWithNothingDeleted) {
    FaultyServer closing("close");
    FaultyServer silent("silent");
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
    EXPECT_EQ(closing.Commands(), expected);
    EXPECT_EQ(silent.Commands(), expected);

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
