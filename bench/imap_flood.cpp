// bench_imap_flood: SESSIONS IMAP engines, as the IMAP broker filter sets them up (one response budget of
// the process, kKVBIMAPBrokerResponseBudget), each sending SELECT to an in-process server on 127.0.0.1
// that answers with 42-byte untagged lines and never ends. It prints how each SELECT ended, the lines
// the servers sent, the seconds taken and the process's peak resident size, which the budget must keep
// near itself however many sessions read at once. Arguments: SESSIONS (8). Each server stops after
// kMaxLinesPerServer lines or when its client goes.
#include "bench/LoopbackListener.h"
#include "connectors/SocketConnector.h"
#include "connectors/imap/IMAPBrokerFilter.h"
#include "connectors/imap/IMAPConnector.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

// Beyond what the per-response line limit lets one session keep, so the budget is what stops them.
constexpr std::size_t kMaxLinesPerServer = 4'000'000;
constexpr char kLine[] = "* OK [ALERT] the server says this again!\r\n";
static_assert(sizeof kLine - 1 == 42);

bool SendAll(int peer, const std::string& text) {
    for (std::size_t sent = 0; sent < text.size();) {
        const ssize_t n = send(peer, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// Greets, reads the client's command and answers it with untagged lines until the client goes.
void FloodingServer(int listener, std::atomic<std::size_t>& linesSent) {
    const int peer = accept(listener, nullptr, nullptr);
    close(listener);
    if (peer < 0)
        return;
    char command[256];
    if (SendAll(peer, "* OK ready\r\n") && recv(peer, command, sizeof command, 0) > 0) {
        std::string block;
        constexpr std::size_t kLinesPerSend = 1000;
        for (std::size_t i = 0; i < kLinesPerSend; ++i)
            block += kLine;
        for (std::size_t lines = 0; lines < kMaxLinesPerServer && SendAll(peer, block);
             lines += kLinesPerSend)
            linesSent += kLinesPerSend;
    }
    close(peer);
}

// Sends SELECT and reads its answer as the broker filter does; whether the answer was read whole.
bool Select(int port) {
    ComPtr<CKVBSocketConnector> connector;
    vlm::CreateObject(connector);
    vlm::Bstr host(u"127.0.0.1");
    connector->put_Timeout(60000);
    connector->Open(nullptr, host.Get(), port, 0);
    IMAPConnector engine;
    engine.SetTransport(connector.Get(), nullptr, "IMAP Broker", 0);
    static IMAPResponseBudget budget(kKVBIMAPBrokerResponseBudget);
    IMAPConnector::Limits limits;
    limits.budget = &budget;
    engine.SetLimits(limits);
    std::string greeting;
    engine.ReadResponse(greeting);
    const bool read = !engine.SendSelect("INBOX").empty();
    connector->Close();
    return read;
}

} // namespace

int main(int argc, char** argv) {
    const int sessions = argc > 1 ? std::atoi(argv[1]) : 8;
    std::atomic<std::size_t> linesSent{0};
    std::atomic<int> refused{0};
    std::vector<std::thread> threads;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < sessions; ++i) {
        int port = 0;
        const int listener = ListenOnLoopback(port);
        threads.emplace_back([listener, &linesSent] { FloodingServer(listener, linesSent); });
        threads.emplace_back([port, &refused] {
            try {
                if (!Select(port))
                    ++refused;
            } catch (const std::exception&) {
                ++refused;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf(
        "bench_imap_flood: %d sessions, %d SELECT answers cut off, %zu lines of %zu bytes sent, %.1f s, "
        "budget %zu MB, peak RSS %.0f MB\n",
        sessions, refused.load(), linesSent.load(), sizeof kLine - 1, seconds,
        kKVBIMAPBrokerResponseBudget >> 20, static_cast<double>(usage.ru_maxrss) / 1024);
    return 0;
}
