/*
 * Drives the velmora command line for tests and prepares the mail they read from a shared Dovecot.
 * A CheckPeer registers accounts in its accounts file, and its later calls hand that same file to
 * the command, so accounts have to be added before a check can name them. Stored reads the file
 * back as text to show what a run left there. A CheckLoop instead keeps one process running and
 * takes its output through a pipe, buffering whatever follows the line it returns.
 */
#include "host/tests/peer/CheckPeer.h"

#include "DovecotServer.h"

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace vlm::testing {

void CheckPeer::AddAccount(const std::string& kind, const std::string& name, const std::string& user,
                           const std::string& password, int port, const std::vector<std::string>& settings) {
    // No test waits for a silent server: the time-out only has to outlast a loaded machine's Dovecot logins.
    std::vector<std::string> all{"Account=" + user, "Server=127.0.0.1", "Port=" + std::to_string(port),
                                 "Timeout=60000"};
    all.insert(all.end(), settings.begin(), settings.end());
    if (std::string error = accounts_.AddAccount(kind, name, password + "\n", all); !error.empty())
        throw std::runtime_error("velmora accounts add failed: " + error);
}

// Returns a failing status to the caller instead of throwing as Set does, since tests also expect
// failures.
Outcome CheckPeer::Check(const std::vector<std::string>& names, const std::string& rules) const {
    std::vector<std::string> args{"check", "--accounts", AccountsFile(), rules};
    args.insert(args.end(), names.begin(), names.end());
    return Velmora(home_, args);
}

void CheckPeer::Set(const std::string& name, const std::vector<std::string>& settings) const {
    std::vector<std::string> args{"accounts", "--accounts", AccountsFile(), "set", name};
    args.insert(args.end(), settings.begin(), settings.end());
    const Outcome set = Velmora(home_, args);
    if (set.status != 0)
        throw std::runtime_error("velmora accounts set failed: " + set.err);
}

// Returns the raw text after the equals sign up to the line end, so a quoted value keeps its
// quotes.
std::string CheckPeer::Stored(const std::string& name, const std::string& key) const {
    const std::string text = ReadFile(AccountsFile());
    const std::size_t block = text.find("Name='" + name + "'");
    if (block == std::string::npos)
        return {};
    const std::size_t end = text.find("\n }", block);
    const std::size_t at = text.find(key + "=", block);
    // A key found past the block's end belongs to a later account and counts as absent.
    if (at == std::string::npos || at > end)
        return {};
    const std::size_t from = at + key.size() + 1;
    return text.substr(from, text.find_first_of("\r\n", from) - from);
}

CheckLoop::CheckLoop(const CheckPeer& peer, const std::vector<std::string>& names) {
    std::vector<std::string> args{"check", "--loop", "--accounts", peer.AccountsFile(), kCheckRules};
    args.insert(args.end(), names.begin(), names.end());
    pid_ = SpawnVelmora(args, peer.Home().Path() + "/check-stderr", &out_);
    if (pid_ < 0)
        throw std::runtime_error("velmora check --loop did not start");
}

CheckLoop::~CheckLoop() {
    Stop();
    if (out_ >= 0)
        close(out_);
}

// The deadline covers the whole call: pieces arriving without a line end do not extend it.
std::string CheckLoop::NextLine(int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        // Buffered lines go out before the clock is looked at. After reading "a\nb", this returns
        // "a" and keeps "b" for the next call.
        if (const std::size_t end = pending_.find('\n'); end != std::string::npos) {
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd wait{out_, POLLIN, 0};
        // A negative time-out would make poll wait forever, so an expired deadline returns first.
        if (left.count() <= 0 || poll(&wait, 1, static_cast<int>(left.count())) <= 0)
            return {};
        char piece[512];
        const ssize_t got = read(out_, piece, sizeof piece);
        if (got <= 0)
            return {};
        pending_.append(piece, static_cast<std::size_t>(got));
    }
}

int CheckLoop::Stop() {
    return TerminateProcess(&pid_);
}

// The server outlives a single test, so clearing drops mail left under a reused user name.
void AddDovecotUsers(const std::vector<std::string>& users, const std::string& password) {
    DovecotServer& dovecot = DovecotServer::Shared();
    for (const std::string& user : users) {
        dovecot.AddUser(user, password);
        dovecot.ClearMailbox(user);
    }
}

// The Message-ID depends on the subject alone: within one run, equal subjects give equal ids
// whatever the body.
std::string CheckMessage(const std::string& subject, const std::string& body) {
    return "From: Sender <sender@example.org>\r\nTo: user@example.org\r\nSubject: " + subject +
           "\r\nMessage-ID: <" + std::to_string(std::hash<std::string>()(subject)) + "@example.org>\r\n\r\n" +
           body;
}

} // namespace vlm::testing
