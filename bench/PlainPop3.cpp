/*
 * Fetches messages over POP3 and measures time, bytes and a digest of the text. PlainPop3 sends a
 * line and then reads up to a terminator; the caller must read every answer in full before the
 * next command, or the leftovers would be taken for its answer. RetrieveAll uses one session,
 * RetrieveShared one thread for each session.
 */
#include "bench/PlainPop3.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace vlm::bench {

PlainPop3::PlainPop3(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (fd_ < 0 || connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        // The destructor does not run after a throw here, so the socket is closed by hand.
        if (fd_ >= 0)
            close(fd_);
        throw std::runtime_error("cannot connect to port " + std::to_string(port));
    }
    const int on = 1;
    // Sends short commands at once instead of holding them back to be joined with later data.
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

PlainPop3::~PlainPop3() {
    close(fd_);
}

void PlainPop3::Send(std::string_view line) {
    const std::string text = std::string(line) + "\r\n";
    // MSG_NOSIGNAL makes a closed connection an error instead of a SIGPIPE that ends the process.
    // A partial send counts as a failure.
    if (send(fd_, text.data(), text.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(text.size()))
        throw std::runtime_error("send failed");
}

std::string PlainPop3::ReadUntil(std::string_view terminator) {
    std::size_t searchFrom = 0;
    for (;;) {
        const std::size_t at = buffer_.find(terminator, searchFrom);
        if (at != std::string::npos) {
            std::string text = buffer_.substr(0, at + terminator.size());
            // Bytes after the terminator stay for the next call.
            buffer_.erase(0, at + terminator.size());
            return text;
        }
        // The terminator may be split between two reads. With 100 bytes held and 5 to find, the
        // search resumes at 96, as the last 4 may be its beginning.
        searchFrom = buffer_.size() >= terminator.size() ? buffer_.size() - terminator.size() + 1 : 0;
        char piece[65536];
        const ssize_t got = recv(fd_, piece, sizeof piece, 0);
        if (got <= 0)
            throw std::runtime_error("the server closed the connection");
        buffer_.append(piece, static_cast<std::size_t>(got));
    }
}

std::string PlainPop3::Command(std::string_view line) {
    Send(line);
    std::string answer = ReadUntil("\r\n");
    if (answer.rfind("+OK", 0) != 0)
        throw std::runtime_error(std::string(line.substr(0, 4)) + " refused: " + answer);
    return answer;
}

namespace {

constexpr uint64_t kDigestStart = 1469598103934665603ull;

std::unique_ptr<PlainPop3> LoggedIn(int port, const std::string& user, const std::string& password) {
    auto client = std::make_unique<PlainPop3>(port);
    // The greeting must be read first, or Command would take it for the answer to USER.
    client->ReadUntil("\r\n");
    client->Command("USER " + user);
    client->Command("PASS " + password);
    return client;
}

// RETR of messages first..last (numbered from 1); the digest goes on from digest. The answers' bytes.
std::size_t RetrieveRange(PlainPop3& client, std::size_t first, std::size_t last, uint64_t& digest) {
    std::size_t bytes = 0;
    for (std::size_t i = first; i <= last; ++i) {
        const std::string status = client.Command("RETR " + std::to_string(i));
        const std::string text = client.ReadUntil("\r\n.\r\n");
        bytes += status.size() + text.size();
        // The digest depends on the order of the bytes and covers the text as sent, with doubled
        // dots and the end line but without the status line.
        for (unsigned char c : text)
            digest = (digest ^ c) * 1099511628211ull;
    }
    return bytes;
}

} // namespace

Pop3Retrieval RetrieveAll(int port, const std::string& user, const std::string& password,
                          std::size_t messages) {
    const std::unique_ptr<PlainPop3> client = LoggedIn(port, user, password);
    Pop3Retrieval result;
    uint64_t digest = kDigestStart;
    // Connecting and logging in are already done and QUIT comes after the clock is read, so
    // neither counts.
    const auto start = std::chrono::steady_clock::now();
    result.bytes = RetrieveRange(*client, 1, messages, digest);
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    client->Command("QUIT");
    result.checksum = std::to_string(digest);
    return result;
}

Pop3Retrieval RetrieveShared(int port, const std::string& user, const std::string& password,
                             std::size_t messages, std::size_t clients) {
    std::vector<std::unique_ptr<PlainPop3>> sessions;
    for (std::size_t k = 0; k < clients; ++k)
        sessions.push_back(LoggedIn(port, user, password));
    // Sized before the threads start, so each thread writes only its own elements and needs no
    // lock.
    std::vector<uint64_t> digests(clients, kDigestStart);
    std::vector<std::size_t> bytes(clients, 0);
    std::vector<std::string> failures(clients);
    std::vector<std::thread> threads;
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t k = 0; k < clients; ++k)
        threads.emplace_back([&, k] {
            try {
                // Shares are contiguous and cover every message once: 10 messages for 3 clients
                // give 1-3, 4-6 and 7-10. With more clients than messages some ranges are empty,
                // first being above last.
                bytes[k] = RetrieveRange(*sessions[k], k * messages / clients + 1,
                                         (k + 1) * messages / clients, digests[k]);
            } catch (const std::exception& e) {
                // An exception that left the thread would end the process, so its text is kept and
                // raised after the join.
                failures[k] = e.what();
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    Pop3Retrieval result;
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (std::size_t k = 0; k < clients; ++k) {
        // The lowest-numbered failed client is the one reported.
        if (!failures[k].empty())
            throw std::runtime_error(failures[k]);
        sessions[k]->Command("QUIT");
        result.bytes += bytes[k];
        result.checksum += std::to_string(digests[k]) + " ";
    }
    return result;
}

} // namespace vlm::bench
