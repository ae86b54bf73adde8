/*
 * Serves one in-memory HTML document over loopback HTTP, with one thread accepting connections and
 * a further thread for each connection it takes on. Start sets the document and its path before
 * the accepting thread exists, so the workers read them without a lock. Accept records descriptors
 * and workers under mutex_, and Answer reads one request and replies. Stop wakes the acceptor
 * through the wake_ pipe, joins the threads and closes the descriptors after that.
 */
#include "platform/print/DocumentServer.h"

#include <arpa/inet.h>
#include <cstdio>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <sys/socket.h>
#include <unistd.h>

namespace vlm::print {
namespace {

constexpr const char* kDocumentPolicy =
    "default-src 'none'; style-src 'unsafe-inline'; img-src data:; font-src data:; sandbox";

std::string RandomDocumentPath() {
    std::random_device random;
    char path[40];
    // Two 32-bit numbers give 16 hex digits, so the path is 22 characters long and fits the
    // buffer.
    std::snprintf(path, sizeof path, "/%08x%08x.html", random(), random());
    return path;
}

bool SendAll(int connection, const std::string& data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
        // send may take just part of the data, so the rest is offered again. MSG_NOSIGNAL turns a
        // peer that has gone into an error result instead of a SIGPIPE, which would by default end
        // the process.
        const ssize_t n = send(connection, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

std::string AnswerHead(const char* status, std::size_t length, bool document) {
    std::string head = std::string("HTTP/1.1 ") + status + "\r\nContent-Length: " + std::to_string(length) +
                       "\r\nConnection: close\r\nCache-Control: no-store\r\n";
    if (document)
        head += std::string("Content-Type: text/html; charset=utf-8\r\nContent-Security-Policy: ") +
                kDocumentPolicy + "\r\n";
    return head + "\r\n";
}

} // namespace

bool DocumentServer::Start(std::string document) {
    document_ = std::move(document);
    path_ = RandomDocumentPath();
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port in address is still 0, which lets the system choose one; getsockname then writes
    // the chosen port back into address. On a failure Stop closes what was already opened and
    // skips descriptors that are still -1.
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, static_cast<int>(kMaxDocumentConnections)) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        pipe2(wake_, O_CLOEXEC) != 0) {
        Stop();
        return false;
    }
    port_ = ntohs(address.sin_port);
    try {
        acceptor_ = std::thread([this] { Accept(); });
    } catch (const std::system_error&) {
        Stop();
        return false;
    }
    return true;
}

std::string DocumentServer::HostAndPort() const {
    return "127.0.0.1:" + std::to_string(port_);
}

std::string DocumentServer::Url() const {
    return "http://" + HostAndPort() + path_;
}

void DocumentServer::Accept() {
    for (;;) {
        pollfd waits[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (poll(waits, 2, -1) < 0)
            continue;
        // The wake pipe is looked at before the listener, so a stop wins over a connection that is
        // already waiting.
        if (waits[1].revents != 0)
            return;
        const int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        std::lock_guard lock(mutex_);
        if (active_ >= kMaxDocumentConnections) {
            close(connection);
            continue;
        }
        // Counted before the worker starts, because Answer lowers the count without taking the
        // lock and may finish at once.
        ++active_;
        connections_.push_back(connection);
        try {
            workers_.emplace_back([this, connection] { Answer(connection); });
        } catch (const std::system_error&) {
            --active_;
            // The lock is still held, so the last entry is this connection.
            connections_.pop_back();
            close(connection);
        }
    }
}

void DocumentServer::Answer(int connection) {
    std::string head;
    char buffer[4096];
    // All bytes received so far are searched, so an end marker split between two reads is still
    // found. A peer that closes without sending anything gets no answer.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() <= kMaxRequestHead) {
        const ssize_t n = recv(connection, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        head.append(buffer, static_cast<std::size_t>(n));
    }
    const std::string requestLine = head.substr(0, head.find("\r\n"));
    if (head.find("\r\n\r\n") == std::string::npos) {
        if (!head.empty())
            SendAll(connection, AnswerHead("400 Bad Request", 0, false));
    } else if (requestLine == "GET " + path_ + " HTTP/1.1" || requestLine == "GET " + path_ + " HTTP/1.0") {
        // The whole request line has to match, so even a query string after the path leads to 404.
        // The body is skipped when sending the head failed.
        SendAll(connection, AnswerHead("200 OK", document_.size(), true)) && SendAll(connection, document_);
    } else {
        SendAll(connection, AnswerHead("404 Not Found", 0, false));
    }
    // The descriptor stays open until Stop closes it: closed here, its number could be reused
    // while connections_ still lists it, and Stop would then shut down something else.
    shutdown(connection, SHUT_WR);
    --active_;
}

void DocumentServer::Stop() {
    if (acceptor_.joinable()) {
        const char wake = 1;
        [[maybe_unused]] const ssize_t written = write(wake_[1], &wake, 1);
        // Once the acceptor has ended, no more connections or workers are added, so the lists can
        // be walked below without the lock.
        acceptor_.join();
    }
    {
        std::lock_guard lock(mutex_);
        // This ends a recv or send that a worker is blocked in; otherwise the joins below could
        // wait for a silent peer.
        for (const int connection : connections_)
            shutdown(connection, SHUT_RDWR);
    }
    for (std::thread& worker : workers_)
        worker.join();
    workers_.clear();
    for (const int connection : connections_)
        close(connection);
    connections_.clear();
    for (int* fd : {&listener_, &wake_[0], &wake_[1]}) {
        if (*fd >= 0)
            close(*fd);
        *fd = -1;
    }
}

} // namespace vlm::print
