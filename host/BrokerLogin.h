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

struct BrokerLoginOptions {
    // How long the dialogue waits for each line before it gives up on a silent client; -1: for ever.
    int idleMilliseconds = 60 * 1000;
    // Each line received and sent, for the log: ">>> " and "<<< " lines, passwords masked.
    std::function<void(const std::string& line)> trace;
};

struct BrokerLoginRequest {
    std::string user;     // the text after USER, blanks trimmed
    std::string passLine; // the PASS line as received, without its line end
};

// Runs the dialogue on the connected socket fd; the login the client asked for, or nothing when the
// client quit, went away, fell silent or sent a line or a command too many (answered "-ERR").
std::optional<BrokerLoginRequest> RunBrokerLogin(int fd, const BrokerLoginOptions& options);

// Writes text whole to fd; false when the client is gone.
bool SendToClient(int fd, std::string_view text);

} // namespace vlm::host
