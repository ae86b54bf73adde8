/*
 * Listens on a loopback port the system picks, prints it, then pairs each accepted client with a
 * new connection to the upstream port. Each pair gets a detached thread that copies client to
 * server and starts a second one for the way back, so a slow pair does not hold up the accept
 * loop. A client whose upstream connection fails is simply closed.
 */
#include "bench/ByteRelay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>

namespace vlm::bench {
namespace {

sockaddr_in Loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    return address;
}

void NoDelay(int fd) {
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// Copies from one socket to the other until either ends, then ends both.
void Forward(int from, int to) {
    char piece[65536];
    for (;;) {
        const ssize_t got = recv(from, piece, sizeof piece, 0);
        if (got <= 0)
            break;
        ssize_t sent = 0;
        while (sent < got) {
            // May take fewer bytes than asked, hence the loop. MSG_NOSIGNAL turns a closed peer
            // into an error here instead of a SIGPIPE that would end the whole relay.
            const ssize_t n = send(to, piece + sent, static_cast<size_t>(got - sent), MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += n;
        }
        if (sent < got)
            break;
    }
    // Wakes the opposite thread if it is blocked in recv on either socket. The descriptors stay
    // open, since that thread still uses them.
    shutdown(from, SHUT_RDWR);
    shutdown(to, SHUT_RDWR);
}

[[noreturn]] void Serve(int listener, int upstreamPort) {
    for (;;) {
        const int client = accept(listener, nullptr, nullptr);
        if (client < 0)
            continue;
        const int server = socket(AF_INET, SOCK_STREAM, 0);
        const sockaddr_in address = Loopback(upstreamPort);
        if (server < 0 || connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            close(client);
            if (server >= 0)
                close(server);
            continue;
        }
        NoDelay(client);
        NoDelay(server);
        std::thread([client, server] {
            std::thread back(Forward, server, client);
            Forward(client, server);
            // Both directions must be done before the closes, or a reused descriptor number could
            // receive this pair's bytes.
            back.join();
            close(client);
            close(server);
        }).detach();
    }
}

} // namespace

int RunByteRelay(int upstreamPort) {
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    // Binding to port 0 lets the system choose, so getsockname must read the real port back for
    // printing.
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, SOMAXCONN) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::fprintf(stderr, "the byte relay cannot listen\n");
        return 1;
    }
    std::printf("listening on 127.0.0.1:%d\n", ntohs(address.sin_port));
    // Serve never returns, so a line left buffered in a pipe would never reach the reader.
    std::fflush(stdout);
    Serve(listener, upstreamPort);
}

std::vector<std::string> ByteRelayCommand(int upstreamPort) {
    return {"/proc/self/exe", kByteRelayArgument, std::to_string(upstreamPort)};
}

} // namespace vlm::bench
