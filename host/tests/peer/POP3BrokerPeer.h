// The POP3 relay tests' broker (BrokerPeer over a home of its own): the rule set given, a POP3 account per
// Dovecot user, and Python's poplib as the mail client (connectors/tests/peers/pop3_session.py).
#pragma once

#include "host/tests/peer/BrokerPeer.h"
#include "platform/testing/TempHome.h"

#include <string>
#include <vector>

class POP3BrokerPeer {
public:
    explicit POP3BrokerPeer(const std::string& rulesPath);
    ~POP3BrokerPeer();
    POP3BrokerPeer(const POP3BrokerPeer&) = delete;
    POP3BrokerPeer& operator=(const POP3BrokerPeer&) = delete;

    // Adds a POP3 account in broker mode named name, logging in as user at 127.0.0.1:port.
    void AddAccount(const std::string& name, const std::string& user, int port, int timeoutMs = 10000);
    // Starts the broker once the accounts are in place.
    void Start();
    // Stops it (SIGTERM) and waits for it.
    void Stop();
    int Port() const { return broker_.Port(); }
    std::string Log() const { return broker_.Log(); }

private:
    vlm::testing::TempHome home_;
    vlm::testing::BrokerPeer broker_{home_};
    std::string rulesPath_;
};

// poplib's transcript of the commands (pop3_session.py) against 127.0.0.1:port.
std::string POP3Session(int port, const std::string& user, const std::string& password,
                        const std::vector<std::string>& commands);
