#include "senders/tests/peer/SmtpTestServer.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace smtp_test_server {
constexpr char kPeers[] = VLM_SOURCE_DIR "/senders/tests/peers/";
// Debian's interpreter: aiosmtpd is its package.
constexpr char kPython[] = "/usr/bin/python3";
} // namespace smtp_test_server

SmtpTestServer::SmtpTestServer(const Options& options) {
    char pattern[] = "/tmp/velmora-smtp-XXXXXX";
    if (!mkdtemp(pattern))
        throw std::runtime_error("mkdtemp failed");
    folder_ = pattern;
    std::vector<std::string> words{smtp_test_server::kPython,
                                   std::string(smtp_test_server::kPeers) + "smtp_server.py",
                                   folder_.string()};
    if (!options.user.empty()) {
        words.push_back(options.user);
        words.push_back(options.password);
    }
    for (const std::string& mechanism : options.excludedMechanisms) {
        words.push_back("--exclude");
        words.push_back(mechanism);
    }
    words.push_back("--data-limit");
    words.push_back(std::to_string(options.dataLimit));
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    int ends[2];
    if (pipe(ends) != 0)
        throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ == 0) {
        dup2(ends[1], STDOUT_FILENO);
        close(ends[0]);
        close(ends[1]);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(ends[1]);
    std::string line;
    char c;
    while (read(ends[0], &c, 1) == 1 && c != '\n')
        line += c;
    close(ends[0]);
    if (line.rfind("port ", 0) != 0)
        throw std::runtime_error("the SMTP server did not start: " + line);
    port_ = std::stoi(line.substr(5));
}

SmtpTestServer::~SmtpTestServer() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

int SmtpTestServer::Count() const {
    int count = 0;
    while (std::filesystem::exists(folder_ / (std::to_string(count + 1) + ".env")))
        ++count;
    return count;
}

std::string SmtpTestServer::Envelope(int n) const {
    const std::filesystem::path path = folder_ / (std::to_string(n) + ".env");
    for (int waited = 0; waited < 100 && !std::filesystem::exists(path); ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return FileBytes(path.string());
}

std::string SmtpTestServer::MessagePath(int n) const {
    Envelope(n);
    return (folder_ / (std::to_string(n) + ".eml")).string();
}

std::string SmtpTestServer::MessageText(int n) const {
    return FileBytes(MessagePath(n));
}

std::string ReadWithPythonEmail(const std::string& path) {
    return CommandOutput(std::string(smtp_test_server::kPython) + " " + smtp_test_server::kPeers +
                         "read_message.py '" + path + "'");
}

std::string CommandOutput(const std::string& command) {
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t got;
        while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            output.append(buffer, got);
        pclose(pipe);
    }
    return output;
}

std::string FileBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}
