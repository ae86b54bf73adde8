// Retrieves the same messages with a plain POP3 client (one RETR after the other, the whole answer read
// up to its end line) from a private Dovecot directly and through `velmora broker`, whose POP3 account
// relays to that Dovecot and runs every message through a rule set of three regular-expression filters
// (Subject, Sender Email, Recipient Email: bench_rules' tests). It prints messages and megabytes per
// second of both and the broker's ratio to Dovecot direct (the goal is 0.8 or more), then the same with
// kClients clients at once, each retrieving its own share (the goal is 0.5 or more). Beside them, a byte
// relay (ByteRelay.h) between the client and Dovecot shows what the second hop alone costs.
//
// usage: bench_pop3 [MESSAGES [PASSES [SEED]]]   (defaults 1000, 3, 2045)
//
// The messages are the mixed corpus (MessageCorpus.h) seeded into the Maildir without a leading mbox
// "From " line. Each pass retrieves all of them once each way (directly, through the byte relay, through
// the broker), without deleting; the figures are those of each way's fastest pass, from the first RETR
// to the last end line (the logins are not timed). Every way must hand the client the same bytes, or the
// run fails.
#include "DovecotServer.h"
#include "bench/ByteRelay.h"
#include "bench/HeaderRuleSet.h"
#include "bench/MessageCorpus.h"
#include "bench/PlainPop3.h"
#include "platform/testing/PeerProcess.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;
using vlm::bench::Pop3Retrieval;
using vlm::bench::RetrieveAll;
using vlm::bench::RetrieveShared;

constexpr std::size_t kDefaultMessages = 1000;
constexpr int kDefaultPasses = 3;
constexpr uint64_t kDefaultSeed = 2045;
constexpr const char* kUser = "bench";
constexpr const char* kAccount = "Bench";
constexpr const char* kPassword = "bench-secret";
// The broker's account gives up on a silent Dovecot after this; far above any one message's read.
constexpr int kServerTimeoutMs = 60000;
// Clients of the second row.
constexpr std::size_t kClients = 8;

// What velmora broker and the byte relay print first, before their port.
constexpr const char* kListening = "listening on 127.0.0.1:";

// The command that starts velmora broker on a free loopback port.
std::vector<std::string> BrokerCommand(const std::string& rules) {
    if (const char* wrap = std::getenv("BENCH_POP3_WRAP"))
        return {"/bin/sh", "-c",
                "exec " + std::string(wrap) + " " + VELMORA_PATH + " broker --listen 127.0.0.1:0 '" + rules +
                    "'"};
    return {VELMORA_PATH, "broker", "--listen", "127.0.0.1:0", rules};
}

int Velmora(const std::vector<std::string>& args, const std::string& input = {}) {
    std::string command = VELMORA_PATH;
    for (const std::string& arg : args)
        command += " '" + arg + "'";
    command += " >/dev/null";
    FILE* pipe = popen(command.c_str(), "w");
    if (!pipe)
        return -1;
    std::fputs(input.c_str(), pipe);
    return pclose(pipe);
}

void Print(const char* way, const Pop3Retrieval& r, std::size_t messages) {
    std::printf("  %-26s %9.0f msgs/s %8.1f MB/s  (%.3f s)\n", way, static_cast<double>(messages) / r.seconds,
                static_cast<double>(r.bytes) / r.seconds / 1e6, r.seconds);
}

void PrintRatio(const Pop3Retrieval& direct, const Pop3Retrieval& relayed, std::size_t messages,
                double goal) {
    const double count = static_cast<double>(messages);
    std::printf("  ratio broker/direct: %.2f (%.0f / %.0f msgs/s, %zu messages; goal >= %.1f)\n",
                direct.seconds / relayed.seconds, count / relayed.seconds, count / direct.seconds, messages,
                goal);
}

int Run(std::size_t messages, int passes, uint64_t seed, const fs::path& home) {
    DovecotServer dovecot;
    dovecot.AddUser(kUser, kPassword);
    std::size_t corpusBytes = 0;
    for (std::string& message : vlm::bench::MakeMessageCorpus(messages, seed)) {
        // A Maildir file holds the message alone.
        if (message.rfind("From ", 0) == 0)
            message.erase(0, message.find('\n') + 1);
        corpusBytes += message.size();
        dovecot.SeedMessage(kUser, message);
    }
    const std::string rules = (home / "rules.txt").string();
    std::ofstream(rules) << vlm::bench::HeaderTestsRuleSetText();
    if (Velmora({"register"}) != 0 ||
        Velmora({"accounts", "add", "pop3", kAccount, std::string("Account=") + kUser, "Server=127.0.0.1",
                 "Port=" + std::to_string(dovecot.Pop3Port()), "Timeout=" + std::to_string(kServerTimeoutMs),
                 "LimitFlags=4", "--password-stdin"},
                std::string(kPassword) + "\n") != 0)
        throw std::runtime_error("cannot register the libraries or add the account");
    const vlm::testing::PeerProcess broker(BrokerCommand(rules), "velmora broker", kListening);
    const vlm::testing::PeerProcess byteRelay(vlm::bench::ByteRelayCommand(dovecot.Pop3Port()), "byte relay",
                                              kListening);

    using Retrieve = std::function<Pop3Retrieval(int port, const char* user)>;
    // The fastest pass of each way.
    struct Ways {
        std::optional<Pop3Retrieval> direct, forwarded, relayed;
    };
    const auto fastest = [&](const Retrieve& retrieve) {
        Ways ways;
        const auto keep = [](std::optional<Pop3Retrieval>& best, const Pop3Retrieval& r,
                             const Pop3Retrieval& d) {
            if (d.checksum != r.checksum || d.bytes != r.bytes)
                throw std::runtime_error("a relay handed the client other bytes than Dovecot (" +
                                         std::to_string(r.bytes) + " against " + std::to_string(d.bytes) +
                                         ")");
            if (!best || r.seconds < best->seconds)
                best = r;
        };
        for (int pass = 0; pass < passes; ++pass) {
            const Pop3Retrieval d = retrieve(dovecot.Pop3Port(), kUser);
            keep(ways.direct, d, d);
            keep(ways.forwarded, retrieve(byteRelay.Port(), kUser), d);
            keep(ways.relayed, retrieve(broker.Port(), kAccount), d);
        }
        return ways;
    };
    const Ways one =
        fastest([&](int port, const char* user) { return RetrieveAll(port, user, kPassword, messages); });
    const Ways shared = fastest([&](int port, const char* user) {
        return RetrieveShared(port, user, kPassword, messages, kClients);
    });
    std::printf("bench_pop3: RETR of %zu messages of the mixed corpus (seed %llu, %.1f MB as seeded, %.1f MB "
                "received), fastest of %d passes\n",
                messages, static_cast<unsigned long long>(seed), static_cast<double>(corpusBytes) / 1e6,
                static_cast<double>(one.direct->bytes) / 1e6, passes);
    for (const auto& [ways, goal] : {std::pair{&one, 0.8}, std::pair{&shared, 0.5}}) {
        if (ways == &shared)
            std::printf(" %zu clients at once, each its share:\n", kClients);
        Print("Dovecot direct", *ways->direct, messages);
        Print("byte relay (forwards only)", *ways->forwarded, messages);
        Print("velmora broker (3 rules)", *ways->relayed, messages);
        PrintRatio(*ways->direct, *ways->relayed, messages, goal);
        std::printf("  ratio byte relay/direct: %.2f (the second hop alone), broker/byte relay: %.2f\n",
                    ways->direct->seconds / ways->forwarded->seconds,
                    ways->forwarded->seconds / ways->relayed->seconds);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string_view(argv[1]) == vlm::bench::kByteRelayArgument)
        return vlm::bench::RunByteRelay(std::atoi(argv[2]));
    const std::size_t messages = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : kDefaultMessages;
    const int passes = argc > 2 ? std::atoi(argv[2]) : kDefaultPasses;
    const uint64_t seed = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : kDefaultSeed;
    if (messages == 0 || passes <= 0) {
        std::fprintf(stderr, "usage: bench_pop3 [MESSAGES [PASSES [SEED]]]\n");
        return 2;
    }
    std::string home = (fs::temp_directory_path() / "bench-pop3-XXXXXX").string();
    if (!mkdtemp(home.data())) {
        std::fprintf(stderr, "bench_pop3: cannot make a temporary directory\n");
        return 1;
    }
    setenv("VELMORA_HOME", home.c_str(), 1);
    int status = 1;
    try {
        status = Run(messages, passes, seed, home);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_pop3: %s\n", e.what());
    }
    std::error_code ignored;
    fs::remove_all(home, ignored);
    return status;
}
