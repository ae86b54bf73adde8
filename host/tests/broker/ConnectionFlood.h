// Clients that hold connections to a server from many /24s of loopback and open again each one the
// server ends: networks x perNetwork connections, from 127.0.(first + n).(1 + k). Each sends sent once
// greeted ("+OK"), if anything, and nothing more. They run on a thread of their own until Stop,
// kMaxOpenings connections or kMaxSeconds, whichever comes first.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace vlm::testing {

// Keeps a fixed table of slots, one per source address, and drives them all from a single thread
// with non-blocking sockets and poll. Each round opens the empty slots, waits briefly, then reads
// what has arrived: the first bytes decide whether a connection counts as greeted or turned away,
// and an ended one empties its slot for the next round. The table belongs to the thread once it
// runs; other threads see the atomic counters and set the stop flag.
class ConnectionFlood {
public:
    static constexpr std::size_t kMaxOpenings = 200000;
    static constexpr int kMaxSeconds = 60;

    ConnectionFlood(const std::string& address, int networks, int perNetwork, int first,
                    std::string sent = {})
        : sent_(std::move(sent)) {
        const std::size_t colon = address.rfind(':');
        to_.sin_family = AF_INET;
        to_.sin_port = htons(static_cast<std::uint16_t>(std::stoi(address.substr(colon + 1))));
        inet_pton(AF_INET, address.substr(0, colon).c_str(), &to_.sin_addr);
        for (int n = 0; n < networks; ++n)
            for (int k = 0; k < perNetwork; ++k)
                slots_.push_back(
                    {-1, "127.0." + std::to_string(first + n) + "." + std::to_string(1 + k), false});
        thread_ = std::thread([this] { Run(); });
    }
    ~ConnectionFlood() { Stop(); }
    ConnectionFlood(const ConnectionFlood&) = delete;
    ConnectionFlood& operator=(const ConnectionFlood&) = delete;

    // Can be called again, as the destructor does after an explicit Stop: a joined thread is no
    // longer joinable. Once it returns, the sockets are closed and the counters are final.
    void Stop() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    // Connections opened, those the server greeted (sessions it started), and those it turned away
    // ("-ERR" for a greeting).
    std::size_t Opened() const { return opened_; }
    std::size_t Greeted() const { return greeted_; }
    std::size_t TurnedAway() const { return turnedAway_; }

private:
    struct Slot {
        // -1 while the slot has no connection, which makes the next round open one.
        int fd;
        std::string from;
        bool greeted;
    };

    void Open(Slot& slot) {
        slot.fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, slot.from.c_str(), &local.sin_addr);
        // The local port stays 0, so the system picks one while the source address is fixed.
        // EINPROGRESS is the usual result of a non-blocking connect and counts as opened. After
        // any other failure the slot stays empty and is tried again next round, uncounted.
        if (slot.fd < 0 || bind(slot.fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
            (connect(slot.fd, reinterpret_cast<const sockaddr*>(&to_), sizeof to_) != 0 &&
             errno != EINPROGRESS)) {
            if (slot.fd >= 0)
                close(slot.fd);
            slot.fd = -1;
            return;
        }
        slot.greeted = false;
        ++opened_;
    }

    void Run() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kMaxSeconds);
        std::vector<pollfd> waits;
        while (!stop_ && opened_ < kMaxOpenings && std::chrono::steady_clock::now() < deadline) {
            waits.clear();
            for (Slot& slot : slots_) {
                if (slot.fd < 0)
                    Open(slot);
                // Empty slots get an entry too, so that waits[i] belongs to slots_[i]; poll skips
                // a negative descriptor and reports no events for it.
                waits.push_back({slot.fd, POLLIN, 0});
            }
            // The 10 ms limit bounds how long a stop request or the deadline goes unnoticed, and
            // paces the retries when no slot could be opened.
            if (poll(waits.data(), waits.size(), 10) <= 0)
                continue;
            for (std::size_t i = 0; i < slots_.size(); ++i) {
                // Any event counts, not just POLLIN, so a refused or reset connection also reaches
                // recv, which reports the error and empties the slot.
                if (slots_[i].fd < 0 || waits[i].revents == 0)
                    continue;
                char buffer[256];
                const ssize_t got = recv(slots_[i].fd, buffer, sizeof buffer, 0);
                // Only the first bytes are judged; whatever comes later is read and dropped.
                if (got > 0 && !slots_[i].greeted) {
                    slots_[i].greeted = true;
                    if (std::string_view(buffer, static_cast<std::size_t>(got)).starts_with("+OK")) {
                        ++greeted_;
                        // MSG_NOSIGNAL keeps a connection the server has already closed from
                        // raising SIGPIPE, which would by default end the whole test program.
                        if (!sent_.empty())
                            (void)!send(slots_[i].fd, sent_.data(), sent_.size(), MSG_NOSIGNAL);
                    } else {
                        ++turnedAway_;
                    }
                }
                // 0 means that the server closed its end. EAGAIN and EINTR leave the connection
                // open for a later round.
                if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
                    close(slots_[i].fd);
                    slots_[i].fd = -1;
                }
            }
        }
        for (Slot& slot : slots_)
            if (slot.fd >= 0)
                close(slot.fd);
    }

    const std::string sent_;
    sockaddr_in to_{};
    std::vector<Slot> slots_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<std::size_t> opened_{0};
    std::atomic<std::size_t> greeted_{0};
    std::atomic<std::size_t> turnedAway_{0};
};

} // namespace vlm::testing
