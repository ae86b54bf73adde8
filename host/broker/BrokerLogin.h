// The POP3 dialogue of a mail client with the broker before its login is handed to an account's broker
// filter: the greeting, USER (which names the account, BrokerAccount.h) and the PASS line, which the
// filter itself answers. QUIT is answered "+OK" and ends the connection; every other command, CAPA
// among them, and PASS before USER, is answered "-ERR".
//
// Lines are read without reading past their end, so whatever the client sends after its PASS line
// is still in the socket for the filter. A line ends with LF (a CR before it is dropped).
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace vlm::host {

// A line longer than this is no POP3 command (their arguments are at most 40 characters; account
// names and passwords stay far below), so it ends the dialogue instead of being buffered.
inline constexpr std::size_t kBrokerMaxLoginLine = 1024;
// Commands a client may send before its PASS line; a client still not logged in after these is no
// mail client, and must not hold its session thread for ever.
inline constexpr int kBrokerMaxLoginCommands = 32;
// The whole dialogue up to the PASS line: a mail client logs in within a second or two, and a client
// that sends a byte now and then must not hold its session for longer than this.
inline constexpr int kBrokerLoginMilliseconds = 60 * 1000;
// One command line, from the answer before it to its line end.
inline constexpr int kBrokerLoginLineMilliseconds = 20 * 1000;
// The part of a line before login that the log keeps: enough for any real command and user name,
// while a client that never logs in cannot copy its lines into the log.
inline constexpr std::size_t kBrokerLoggedLoginLine = 64;

struct BrokerLoginOptions {
    // How long the whole dialogue, and one line of it, may take; -1: without limit.
    int loginMilliseconds = kBrokerLoginMilliseconds;
    int lineMilliseconds = kBrokerLoginLineMilliseconds;
    // Each line received and sent, for the log: ">>> " and "<<< " lines, received ones cut to
    // kBrokerLoggedLoginLine characters, PASS and AUTH lines masked.
    std::function<void(const std::string& line)> trace;
};

struct BrokerLoginRequest {
    std::string user;     // the text after USER, blanks trimmed
    std::string passLine; // the PASS line as received, without its line end
};

// Runs the dialogue on the connected socket fd; the login the client asked for, or nothing when the
// client quit, went away, ran out of time or sent a line or a command too many (answered "-ERR").
std::optional<BrokerLoginRequest> RunBrokerLogin(int fd, const BrokerLoginOptions& options);

// A client's line as the log may show it: a PASS or AUTH line (blanks before it or not, any case)
// as its command and "*****"; any other cut to kBrokerLoggedLoginLine characters, with the count of
// the bytes left out.
std::string BrokerLoggedLine(std::string_view line);

// Writes text whole to fd; false when the client is gone.
bool SendToClient(int fd, std::string_view text);

} // namespace vlm::host
