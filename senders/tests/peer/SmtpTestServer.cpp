/*
 * Runs a Python SMTP server as a child process and reads back what it received. The two share a
 * temporary folder, where the server leaves a numbered .env and .eml file for each message.
 * Reading an envelope waits for its file, because the server works on its own time; counting does
 * not wait. The free functions read files and command output for the tests.
 */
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
    // A writable array, because mkdtemp puts the folder's real name into it.
    char pattern[] = "/tmp/velmora-smtp-XXXXXX";
    if (!mkdtemp(pattern))
        throw std::runtime_error("mkdtemp failed");
    folder_ = pattern;
    std::vector<std::string> words{smtp_test_server::kPython,
                                   std::string(smtp_test_server::kPeers) + "smtp_server.py",
                                   folder_.string()};
    // User and password are positional and go in as a pair, right after the folder.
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
    process_.emplace(std::move(words), "SMTP server");
    process_->CloseOutput();
}

SmtpTestServer::~SmtpTestServer() {
    // The server must be gone before its folder is removed, or it could still write there.
    process_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

int SmtpTestServer::Count() const {
    int count = 0;
    // Counts up from 1 and stops at the first missing number.
    while (std::filesystem::exists(folder_ / (std::to_string(count + 1) + ".env")))
        ++count;
    return count;
}

std::string SmtpTestServer::Envelope(int n) const {
    const std::filesystem::path path = folder_ / (std::to_string(n) + ".env");
    // Waits up to 100 times 50 ms, five seconds; after that a missing file reads as empty text.
    for (int waited = 0; waited < 100 && !std::filesystem::exists(path); ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return FileBytes(path.string());
}

std::string SmtpTestServer::MessagePath(int n) const {
    // Called for its wait alone.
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
    // Binary keeps the "\r\n" line ends that tests search for.
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}
