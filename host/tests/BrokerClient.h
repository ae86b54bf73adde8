// A mail client for the broker's tests: one TCP connection to 127.0.0.1, lines sent and read as
// they are, CRLF included. Reads give up after a generous wait so a broken broker fails a test
// instead of hanging it.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>

namespace vlm::testing {

class BrokerTestClient {
public:
    // from: the local address to connect from ("127.0.0.7": any of 127.0.0.0/8 works on loopback);
    // empty: the system's choice.
    explicit BrokerTestClient(const std::string& address, const std::string& from = {}) {
        const std::size_t colon = address.rfind(':');
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<std::uint16_t>(std::stoi(address.substr(colon + 1))));
        inet_pton(AF_INET, address.substr(0, colon).c_str(), &to.sin_addr);
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        timeval wait{kGiveUpSeconds, 0};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        if (!from.empty() && (inet_pton(AF_INET, from.c_str(), &local.sin_addr) != 1 ||
                              bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0)) {
            close(fd_);
            fd_ = -1;
            return;
        }
        if (connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~BrokerTestClient() { Close(); }
    BrokerTestClient(const BrokerTestClient&) = delete;
    BrokerTestClient& operator=(const BrokerTestClient&) = delete;

    bool Connected() const { return fd_ >= 0; }
    void Send(const std::string& text) {
        if (fd_ >= 0)
            (void)!send(fd_, text.data(), text.size(), MSG_NOSIGNAL);
    }
    // The next line with its CRLF; "" when the connection ended first.
    std::string Line() {
        std::string line;
        char c = 0;
        while (fd_ >= 0 && recv(fd_, &c, 1, 0) == 1) {
            line += c;
            if (c == '\n')
                return line;
        }
        return line;
    }
    // Whether bytes (or the end) wait to be read.
    bool Waiting() const {
        pollfd wait{fd_, POLLIN, 0};
        return fd_ >= 0 && poll(&wait, 1, 0) > 0;
    }
    // Whether the broker closed the connection (nothing more to read).
    bool Ended() {
        char c = 0;
        return fd_ < 0 || recv(fd_, &c, 1, 0) == 0;
    }
    void Close() {
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
    }

private:
    // Far beyond any answer's time on a loaded machine; only a broken broker waits this long.
    static constexpr int kGiveUpSeconds = 60;
    int fd_ = -1;
};

} // namespace vlm::testing
