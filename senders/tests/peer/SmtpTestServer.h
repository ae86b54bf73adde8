// aiosmtpd (tests/peers/smtp_server.py, run by Debian's python3) on 127.0.0.1 at a free port for the
// senders' peer tests: it keeps each message and its envelope in a temporary folder, and is stopped
// when the object goes. Python's email package reads a kept message back (tests/peers/read_message.py).
#pragma once

#include "platform/testing/PeerProcess.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

class SmtpTestServer {
public:
    struct Options {
        // AUTH is offered only with a user.
        std::string user;
        std::string password;
        std::vector<std::string> excludedMechanisms;
        long dataLimit = 33554432;
    };
    explicit SmtpTestServer(const Options& options);
    ~SmtpTestServer();
    SmtpTestServer(const SmtpTestServer&) = delete;
    SmtpTestServer& operator=(const SmtpTestServer&) = delete;

    int Port() const { return process_->Port(); }
    // Messages kept so far.
    int Count() const;
    // The envelope ("from", "auth", "rcpt" lines) and the path of the n-th message (from 1), waiting up
    // to a few seconds for it; empty when it does not come.
    std::string Envelope(int n) const;
    std::string MessagePath(int n) const;
    std::string MessageText(int n) const;

private:
    std::filesystem::path folder_;
    std::optional<vlm::testing::PeerProcess> process_;
};

// What Python's email package reads in a message file, as JSON (read_message.py).
std::string ReadWithPythonEmail(const std::string& path);
// The output of a command run through the shell.
std::string CommandOutput(const std::string& command);
// The file's bytes.
std::string FileBytes(const std::string& path);
