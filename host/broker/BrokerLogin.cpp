/*
 * Holds the talk with a client until it has named a user and sent a PASS line, and returns both.
 * RunBrokerLogin sends the greeting, then takes one line at a time from ReadLine, traces it
 * through BrokerLoggedLine and answers it with SendToClient. Two time limits meet in Earlier: one
 * fixed at the start for the whole talk, one set anew for each line. The socket is not closed
 * here, whatever the outcome.
 */
#include "host/broker/BrokerLogin.h"

#include "framework/text/POP3Words.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <string_view>

namespace vlm::host {

namespace {

constexpr std::string_view kGreeting = "+OK Velmora broker ready\r\n";

enum class Read { Line, Gone, TooLong, TimedOut };

using Clock = std::chrono::steady_clock;

// Milliseconds left until deadline for poll: -1 without one, 0 once it passed.
int MillisecondsLeft(std::optional<Clock::time_point> deadline) {
    if (!deadline)
        return -1;
    // poll waits for ever on a negative time, so a deadline already past has to become 0. Less
    // than a millisecond left is cut to 0 as well and ends the wait.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
}

// Waits for bytes until deadline, peeks at them and takes them up to and with the first LF only.
Read ReadLine(int fd, std::optional<Clock::time_point> deadline, std::string& line) {
    line.clear();
    char peeked[kBrokerMaxLoginLine + 1];
    for (;;) {
        pollfd wait{fd, POLLIN, 0};
        int ready = poll(&wait, 1, MillisecondsLeft(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0)
            return Read::TimedOut;
        if (ready < 0)
            return Read::Gone;
        // line holds at most kBrokerMaxLoginLine bytes here and the buffer has one more, so room
        // is at least 1; with 1000 bytes held it is 25. A recv of length 0 would return 0 and pass
        // for a client that left.
        const std::size_t room = sizeof(peeked) - line.size();
        const ssize_t got = recv(fd, peeked, room, MSG_PEEK);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return Read::Gone;
        const std::string_view seen(peeked, static_cast<std::size_t>(got));
        const std::size_t end = seen.find('\n');
        // Of "USER a" and "PASS b", sent together with CR LF ends, the first call takes 8 bytes
        // and leaves the second line queued in the socket.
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

// The earlier of the two deadlines, from now; none when both are without limit.
std::optional<Clock::time_point> Earlier(std::optional<Clock::time_point> deadline, int milliseconds) {
    if (milliseconds < 0)
        return deadline;
    // With 50 s of a 60 s login gone, a line limit of 20 s still ends at 60 s.
    const Clock::time_point own = Clock::now() + std::chrono::milliseconds(milliseconds);
    return deadline ? std::min(*deadline, own) : own;
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

} // namespace

bool SendToClient(int fd, std::string_view text) {
    while (!text.empty()) {
        // MSG_NOSIGNAL makes a write to a closed connection return an error instead of raising
        // SIGPIPE, which by default ends the process. send may take only part of the text; the
        // loop sends the rest.
        const ssize_t sent = send(fd, text.data(), text.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        text.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

std::string BrokerLoggedLine(std::string_view line) {
    // Masking has to come before cutting, since the first characters of a PASS line would already
    // show the password.
    if (const std::string_view logged = KVBPOP3LoggedLine(line); logged != line)
        return std::string(logged);
    if (line.size() <= kBrokerLoggedLoginLine)
        return std::string(line);
    // A line of 100 bytes becomes its first 64 and "... (36 more bytes)".
    return std::string(line.substr(0, kBrokerLoggedLoginLine)) + "... (" +
           std::to_string(line.size() - kBrokerLoggedLoginLine) + " more bytes)";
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
    const std::optional<Clock::time_point> loginDeadline = Earlier(std::nullopt, options.loginMilliseconds);
    if (!reply(kGreeting))
        return std::nullopt;
    std::string user;
    std::string line;
    // Every line counts, the PASS line too, so that one has to be the 32nd at the latest.
    for (int command = 0; command < kBrokerMaxLoginCommands; ++command) {
        const Read read = ReadLine(fd, Earlier(loginDeadline, options.lineMilliseconds), line);
        if (read == Read::Gone)
            return std::nullopt;
        if (read == Read::TimedOut) {
            trace("the client did not log in in time");
            reply("-ERR too slow\r\n");
            return std::nullopt;
        }
        if (read == Read::TooLong) {
            trace(">>> (a line longer than " + std::to_string(kBrokerMaxLoginLine) + " bytes)");
            reply("-ERR line too long\r\n");
            return std::nullopt;
        }
        trace(">>> " + BrokerLoggedLine(line));
        if (KVBIsPOP3Command(line, KVBPOP3Word::Quit)) {
            reply("+OK\r\n");
            return std::nullopt;
        }
        // USER with only blanks after it falls through to "-ERR" and leaves an earlier name in
        // place; a later good USER replaces it. The name is copied, because the next read
        // overwrites line.
        if (KVBIsPOP3Command(line, KVBPOP3Word::User) && !Trim(std::string_view(line).substr(4)).empty()) {
            user = Trim(std::string_view(line).substr(4));
            if (!reply("+OK\r\n"))
                return std::nullopt;
            continue;
        }
        // The request carries the password in clear, while the trace above got the masked form.
        if (KVBIsPOP3Command(line, KVBPOP3Word::Pass) && !user.empty())
            return BrokerLoginRequest{user, line};
        if (!reply("-ERR\r\n"))
            return std::nullopt;
    }
    reply("-ERR too many commands before login\r\n");
    return std::nullopt;
}

} // namespace vlm::host
