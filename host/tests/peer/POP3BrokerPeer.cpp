#include "host/tests/peer/POP3BrokerPeer.h"

#include "host/tests/VelmoraRun.h"

#include <array>
#include <csignal>
#include <cstdio>
#include <stdexcept>
#include <unistd.h>

POP3BrokerPeer::POP3BrokerPeer(const std::string& rulesPath) : rulesPath_(rulesPath) {
    const vlm::testing::Outcome registered = vlm::testing::Velmora(home_, {"register"});
    if (registered.status != 0)
        throw std::runtime_error("velmora register failed: " + registered.err);
}

POP3BrokerPeer::~POP3BrokerPeer() {
    Stop();
}

void POP3BrokerPeer::AddAccount(const std::string& name, const std::string& user, int port, int timeoutMs) {
    const std::string password = "unused\n";
    const vlm::testing::Outcome run =
        vlm::testing::Velmora(home_,
                              {"accounts", "add", "pop3", name, "Account=" + user, "Server=127.0.0.1",
                               "Port=" + std::to_string(port), "Timeout=" + std::to_string(timeoutMs),
                               "LimitFlags=4", "--password-stdin"},
                              nullptr, &password);
    if (run.status != 0)
        throw std::runtime_error("velmora accounts add failed: " + run.err);
}

void POP3BrokerPeer::Start() {
    int out[2];
    if (pipe(out) != 0)
        throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        const std::string err = home_.Path() + "/broker.err";
        freopen(err.c_str(), "w", stderr);
        execl(VELMORA_PATH, VELMORA_PATH, "broker", "--listen", "127.0.0.1:0", rulesPath_.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    std::string printed;
    char c = 0;
    while (read(out[0], &c, 1) == 1 && c != '\n')
        printed += c;
    close(out[0]);
    const std::string prefix = "listening on 127.0.0.1:";
    if (printed.rfind(prefix, 0) != 0)
        throw std::runtime_error("velmora broker did not start: " + printed +
                                 vlm::testing::ReadFile(home_.Path() + "/broker.err"));
    port_ = std::stoi(printed.substr(prefix.size()));
}

void POP3BrokerPeer::Stop() {
    if (pid_ <= 0)
        return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

std::string POP3BrokerPeer::Log() const {
    return vlm::testing::ReadFile(home_.Path() + "/logs/velmora.log");
}

std::string POP3Session(int port, const std::string& user, const std::string& password,
                        const std::vector<std::string>& commands) {
    std::string command = "python3 " VLM_SOURCE_DIR "/connectors/tests/peers/pop3_session.py " +
                          std::to_string(port) + " '" + user + "' '" + password + "'";
    for (const std::string& step : commands)
        command += " " + step;
    command += " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    std::string output;
    std::array<char, 4096> buffer;
    while (std::fgets(buffer.data(), buffer.size(), pipe) != nullptr)
        output += buffer.data();
    pclose(pipe);
    return output;
}
