// bench_connector: the socket connector against an in-process peer on 127.0.0.1. It times ROUNDS
// one-line command and answer round trips (WriteString, then ReadString up to "\r\n") and the read
// of one MEGABYTES message up to "\r\n.\r\n", and prints round trips/s, microseconds per round trip
// and MB/s, the fastest of PASSES. Arguments: ROUNDS (20000), MEGABYTES (64), PASSES (2).
#include "bench/LoopbackListener.h"
#include "connectors/SocketConnector.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Partial sends are normal, so the loop moves on by what the kernel took. MSG_NOSIGNAL makes a
// closed connection come back as -1 and end the loop; without it SIGPIPE would kill the whole
// process.
void SendAll(int peer, const char* bytes, std::size_t length) {
    while (length > 0) {
        ssize_t sent = send(peer, bytes, length, MSG_NOSIGNAL);
        if (sent <= 0)
            return;
        bytes += sent;
        length -= static_cast<std::size_t>(sent);
    }
}

// Answers each command line with one line, then sends the message and waits for the end.
void Peer(int listener, int rounds, std::size_t messageBytes) {
    int peer = accept(listener, nullptr, nullptr);
    int on = 1;
    // Sends each short answer at once; otherwise Nagle's algorithm could hold one back and its
    // wait would count as round trip time.
    setsockopt(peer, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    static const char answer[] = "+OK done\r\n";
    std::string pending;
    char buffer[4096];
    for (int answered = 0; answered < rounds;) {
        ssize_t received = recv(peer, buffer, sizeof buffer, 0);
        if (received <= 0)
            break;
        pending.append(buffer, static_cast<std::size_t>(received));
        // TCP keeps no command boundaries: after "NOOP\r\nNO" one answer goes out and "NO" stays
        // in pending for the next recv.
        for (std::size_t end; (end = pending.find("\r\n")) != std::string::npos; ++answered) {
            pending.erase(0, end + 2);
            SendAll(peer, answer, sizeof answer - 1);
        }
    }
    // With its "\r\n" a line makes 1024 bytes, so whole megabytes are met exactly. The last line's
    // "\r\n" and the closing ".\r\n" together form the terminator the client reads up to.
    const std::string line(1022, 'm');
    std::string message;
    message.reserve(messageBytes + 1030);
    while (message.size() < messageBytes)
        message += line + "\r\n";
    message += ".\r\n";
    SendAll(peer, message.data(), message.size());
    while (recv(peer, buffer, sizeof buffer, 0) > 0) {
    }
    close(peer);
}

struct Pass {
    double roundSeconds;
    double messageSeconds;
    std::size_t messageBytes;
};

// The listener exists before the thread starts and before Open, so the connection can queue even
// if accept has not run yet.
Pass RunPass(int rounds, std::size_t messageBytes) {
    int port = 0;
    int listener = ListenOnLoopback(port);
    std::thread peer(Peer, listener, rounds, messageBytes);
    ComPtr<CKVBSocketConnector> connector;
    vlm::CreateObject(connector);
    vlm::Bstr host(u"127.0.0.1"), command(u"NOOP\r\n"), line(u"\r\n"), dot(u"\r\n.\r\n");
    Pass pass{};
    try {
        connector->Open(nullptr, host.Get(), port, 0);
        vlm::Bstr answer;
        const Clock::time_point start = Clock::now();
        // Only one command is outstanding at a time, so the loop measures latency; connecting is
        // already done and not counted.
        for (int i = 0; i < rounds; ++i) {
            connector->WriteString(command.Get());
            connector->ReadString(answer.ReleaseAndGetAddressOf(), 0, line.Get());
        }
        // The peer builds its message after the last answer, so the second interval includes that
        // work too.
        const Clock::time_point between = Clock::now();
        connector->ReadString(answer.ReleaseAndGetAddressOf(), 0, dot.Get());
        const Clock::time_point end = Clock::now();
        pass = {std::chrono::duration<double>(between - start).count(),
                std::chrono::duration<double>(end - between).count(), answer.Length()};
        // Must come before the join: the peer stays in its recv loop until the connection ends.
        connector->Close();
    } catch (const vlm::ComError& error) {
        std::fprintf(stderr, "bench_connector: %s\n", error.what());
        // Exits rather than returns, since destroying the still joinable thread would call
        // std::terminate.
        std::exit(1);
    }
    peer.join();
    close(listener);
    return pass;
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 20000;
    const std::size_t megabytes = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 64;
    const int passes = argc > 3 ? std::atoi(argv[3]) : 2;
    double bestRound = 1e30, bestMessage = 1e30;
    std::size_t bytes = 0;
    for (int i = 0; i < passes; ++i) {
        Pass pass = RunPass(rounds, megabytes * 1024 * 1024);
        // The two minima are independent and may come from different passes.
        bestRound = std::min(bestRound, pass.roundSeconds);
        bestMessage = std::min(bestMessage, pass.messageSeconds);
        bytes = pass.messageBytes;
    }
    // For example, 20000 round trips in 0.5 s print as 40000/s and 25.0 us each.
    std::printf("round trips: %d in %.3f s, %.0f/s, %.1f us each\n", rounds, bestRound, rounds / bestRound,
                bestRound * 1e6 / rounds);
    // MB here is 10^6 bytes, whereas the argument counts units of 1024 * 1024.
    std::printf("message read up to CRLF.CRLF: %zu bytes in %.3f s, %.1f MB/s\n", bytes, bestMessage,
                bytes / bestMessage / 1e6);
    return 0;
}
