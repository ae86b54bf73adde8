/*
 * Holds the login dialogue on one socket: greets the client, then reads, logs and answers line by
 * line until a PASS line follows a named user. ReadLine delivers a line or the reason there is
 * none, IsCommand and IsPass classify it, and SendToClient writes the answers. The PASS line is
 * returned unanswered, with the bytes after it still in the socket; each other way out gives
 * nullopt.
 */
#include "host/BrokerLogin.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <string_view>

namespace vlm::host {

namespace {

constexpr std::string_view kGreeting = "+OK Velmora broker ready\r\n";

// Gone covers a timeout, a closed peer and a failed poll or recv alike; the dialogue then ends
// without a reply.
enum class Read { Line, Gone, TooLong };

// Waits for bytes, peeks at them and takes them up to and with the first LF only.
Read ReadLine(int fd, int idleMilliseconds, std::string& line) {
    line.clear();
    char peeked[kBrokerMaxLoginLine + 1];
    for (;;) {
        pollfd wait{fd, POLLIN, 0};
        int ready = poll(&wait, 1, idleMilliseconds);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return Read::Gone;
        // line holds at most kBrokerMaxLoginLine bytes here, so room is at least 1: with 1000
        // bytes kept, 25 more fit.
        const std::size_t room = sizeof(peeked) - line.size();
        // Peeking leaves the bytes queued, so the second recv can stop at the LF: of "USER
        // a\r\nPASS b\r\n" it takes 8 bytes and the PASS line stays.
        const ssize_t got = recv(fd, peeked, room, MSG_PEEK);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return Read::Gone;
        const std::string_view seen(peeked, static_cast<std::size_t>(got));
        const std::size_t end = seen.find('\n');
        const std::size_t take = end == std::string_view::npos ? seen.size() : end + 1;
        const ssize_t taken = recv(fd, peeked, take, 0);
        if (taken != static_cast<ssize_t>(take))
            return Read::Gone;
        line.append(peeked, take);
        if (end != std::string_view::npos) {
            line.pop_back();
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            return line.size() > kBrokerMaxLoginLine ? Read::TooLong : Read::Line;
        }
        if (line.size() > kBrokerMaxLoginLine)
            return Read::TooLong;
    }
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// Whether line is the command word followed by nothing or a blank, in any case.
bool IsCommand(std::string_view line, std::string_view word) {
    if (line.size() < word.size() || (line.size() > word.size() && line[word.size()] != ' '))
        return false;
    // Clearing bit 0x20 turns 'u' (0x75) into 'U' (0x55), so word must be given in capital
    // letters.
    for (std::size_t i = 0; i < word.size(); ++i)
        if ((line[i] & ~0x20) != word[i])
            return false;
    return true;
}

// PASS in any case, with or without arguments: its line never reaches the log.
bool IsPass(std::string_view line) {
    // No blank is required after the word, so "PASSxyz" is masked too, though IsCommand does not
    // accept it as PASS.
    return line.size() >= 4 && (line[0] & ~0x20) == 'P' && (line[1] & ~0x20) == 'A' &&
           (line[2] & ~0x20) == 'S' && (line[3] & ~0x20) == 'S';
}

} // namespace

bool SendToClient(int fd, std::string_view text) {
    while (!text.empty()) {
        // send may take only part of text, hence the loop; MSG_NOSIGNAL makes a closed connection
        // an error return instead of a SIGPIPE, which by default ends the process.
        const ssize_t sent = send(fd, text.data(), text.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        text.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

std::optional<BrokerLoginRequest> RunBrokerLogin(int fd, const BrokerLoginOptions& options) {
    auto trace = [&](const std::string& line) {
        if (options.trace)
            options.trace(line);
    };
    auto reply = [&](std::string_view text) {
        trace("<<< " + std::string(text));
        return SendToClient(fd, text);
    };
    if (!reply(kGreeting))
        return std::nullopt;
    std::string user;
    std::string line;
    for (int command = 0; command < kBrokerMaxLoginCommands; ++command) {
        const Read read = ReadLine(fd, options.idleMilliseconds, line);
        if (read == Read::Gone)
            return std::nullopt;
        if (read == Read::TooLong) {
            trace(">>> (a line longer than " + std::to_string(kBrokerMaxLoginLine) + " bytes)");
            reply("-ERR line too long\r\n");
            return std::nullopt;
        }
        trace(">>> " + (IsPass(line) ? std::string("PASS *****") : line));
        if (IsCommand(line, "QUIT")) {
            reply("+OK\r\n");
            return std::nullopt;
        }
        // IsCommand guarantees four characters, so substr(4) is valid. A blank name falls through
        // to "-ERR" and keeps an earlier user; a second USER with a name replaces it.
        if (IsCommand(line, "USER") && !Trim(std::string_view(line).substr(4)).empty()) {
            user = Trim(std::string_view(line).substr(4));
            if (!reply("+OK\r\n"))
                return std::nullopt;
            continue;
        }
        if (IsCommand(line, "PASS") && !user.empty())
            return BrokerLoginRequest{user, line};
        if (!reply("-ERR\r\n"))
            return std::nullopt;
    }
    reply("-ERR too many commands before login\r\n");
    return std::nullopt;
}

} // namespace vlm::host
