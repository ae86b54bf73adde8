/*
 * Runs a broker between a mail client and a POP3 server on this machine, with a Python session as
 * that client. Accounts are added first, then the broker starts with the rules path kept from the
 * constructor, and the destructor stops it. A failed AddAccount or Start throws
 * std::runtime_error, so a test cannot go on without its broker.
 */
#include "host/tests/peer/POP3BrokerPeer.h"

#include <stdexcept>

using vlm::testing::PeerScript;
using vlm::testing::RunShell;
using vlm::testing::ShellWord;

POP3BrokerPeer::POP3BrokerPeer(const std::string& rulesPath) : rulesPath_(rulesPath) {}

POP3BrokerPeer::~POP3BrokerPeer() {
    Stop();
}

void POP3BrokerPeer::AddAccount(const std::string& name, const std::string& user, int port, int timeoutMs) {
    // The password is the mail client's, judged by the server.
    const std::string failure =
        broker_.AddAccount("pop3", name, "unused",
                           {"Account=" + user, "Server=127.0.0.1", "Port=" + std::to_string(port),
                            "Timeout=" + std::to_string(timeoutMs), "LimitFlags=4"});
    if (!failure.empty())
        throw std::runtime_error("velmora accounts add failed: " + failure);
}

void POP3BrokerPeer::Start() {
    if (!broker_.Start(rulesPath_))
        throw std::runtime_error("velmora broker did not start: " + broker_.Failure());
}

void POP3BrokerPeer::Stop() {
    broker_.Stop();
}

std::string POP3Session(int port, const std::string& user, const std::string& password,
                        const std::vector<std::string>& commands) {
    std::string command = "python3 " + ShellWord(PeerScript("pop3_session.py")) + " " + std::to_string(port) +
                          " " + ShellWord(user) + " " + ShellWord(password);
    for (const std::string& step : commands)
        command += " " + ShellWord(step);
    // Only the transcript is returned; the exit status is dropped, so a caller has to judge the
    // session by its text.
    return RunShell(command).output;
}
