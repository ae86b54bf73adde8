// Retrieves the same messages with a plain POP3 client (one RETR after the other, the whole answer read
// up to its end line) from a private Dovecot directly and through `velmora broker`, whose POP3 account
// relays to that Dovecot and runs every message through a rule set of three regular-expression filters
// (Subject, Sender Email, Recipient Email: bench_rules' tests). It prints messages and megabytes per
// second of both and the broker's ratio to Dovecot direct (the goal is 0.8 or more). A second row does
// the same with kClients clients at once, each retrieving its own share of the messages (the goal for
// the broker's ratio there is 0.5 or more); its time runs from the moment all are logged in to the
// last one's last end line.
//
// usage: bench_pop3 [MESSAGES [PASSES [SEED]]]   (defaults 1000, 3, 2045)
//
// The messages are the mixed corpus (MessageCorpus.h) seeded into the Maildir without a leading mbox
// "From " line. Each pass retrieves all of them once directly and once through the broker, without
// deleting; the figures are those of each way's fastest pass, from the first RETR to the last end line
// (the logins are not timed). Both ways must hand the client the same bytes, or the run fails.
#include "DovecotServer.h"
#include "bench/HeaderRuleSet.h"
#include "bench/MessageCorpus.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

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

// bench_rules' three tests: filter class, title, field number and expression.
struct HeaderTest {
    const char* filterClass;
    const char* title;
    int field;
    const char* expression;
};
constexpr HeaderTest kTests[] = {
    {"{57275782-C19E-4457-AC96-944563CD7045}", "Subject Filter", 0, R"(invoice|ship[a-z]+)"},
    {"{42C8B9E4-00B7-4C20-A25F-9DEFAF47704B}", "Sender Email Filter", 2, R"([0-9]@(shop\.)?example\.com)"},
    {"{BD2CF82D-AA48-4F5A-B460-77DC82016C7A}", "Recipient Email Filter", 4, R"((anna|olga|paul)\.[0-9]+@)"},
};
std::string RuleSetText() {
    std::vector<vlm::bench::HeaderRule> rules;
    for (const HeaderTest& test : kTests) {
        const std::string name = "Rule" + std::to_string(rules.size() + 1);
        rules.push_back({name, name, test.filterClass, test.title, test.field, test.expression});
    }
    return vlm::bench::HeaderRuleSetText(rules);
}

// A plain POP3 client over a blocking socket with a receive buffer.
class Pop3Client {
public:
    explicit Pop3Client(int port) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port));
        if (fd_ < 0 || connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("cannot connect to port " + std::to_string(port));
        const int on = 1;
        setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    ~Pop3Client() { close(fd_); }
    Pop3Client(const Pop3Client&) = delete;
    Pop3Client& operator=(const Pop3Client&) = delete;

    void Send(std::string_view line) {
        const std::string text = std::string(line) + "\r\n";
        if (send(fd_, text.data(), text.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(text.size()))
            throw std::runtime_error("send failed");
    }
    // The received text up to and with terminator.
    std::string ReadUntil(std::string_view terminator) {
        std::size_t searchFrom = 0;
        for (;;) {
            const std::size_t at = buffer_.find(terminator, searchFrom);
            if (at != std::string::npos) {
                std::string text = buffer_.substr(0, at + terminator.size());
                buffer_.erase(0, at + terminator.size());
                return text;
            }
            searchFrom = buffer_.size() >= terminator.size() ? buffer_.size() - terminator.size() + 1 : 0;
            char piece[65536];
            const ssize_t got = recv(fd_, piece, sizeof piece, 0);
            if (got <= 0)
                throw std::runtime_error("the server closed the connection");
            buffer_.append(piece, static_cast<std::size_t>(got));
        }
    }
    std::string Command(std::string_view line) {
        Send(line);
        std::string answer = ReadUntil("\r\n");
        if (answer.rfind("+OK", 0) != 0)
            throw std::runtime_error(std::string(line.substr(0, 4)) + " refused: " + answer);
        return answer;
    }

private:
    int fd_ = -1;
    std::string buffer_;
};

struct Retrieval {
    double seconds = 0;
    std::size_t bytes = 0; // the answers' bytes, status and end lines included
    std::string checksum;  // a digest of what was received, to compare the two ways
};

std::unique_ptr<Pop3Client> LoggedIn(int port, const char* user) {
    auto client = std::make_unique<Pop3Client>(port);
    client->ReadUntil("\r\n");
    client->Command(std::string("USER ") + user);
    client->Command(std::string("PASS ") + kPassword);
    return client;
}

// RETR of messages first..last (numbered from 1) over client; the digest goes on from digest.
std::size_t RetrieveRange(Pop3Client& client, std::size_t first, std::size_t last, uint64_t& digest) {
    std::size_t bytes = 0;
    for (std::size_t i = first; i <= last; ++i) {
        const std::string status = client.Command("RETR " + std::to_string(i));
        const std::string text = client.ReadUntil("\r\n.\r\n");
        bytes += status.size() + text.size();
        for (unsigned char c : text)
            digest = (digest ^ c) * 1099511628211ull;
    }
    return bytes;
}

Retrieval RetrieveAll(int port, const char* user, std::size_t messages) {
    auto client = LoggedIn(port, user);
    Retrieval result;
    uint64_t digest = 1469598103934665603ull;
    const auto start = std::chrono::steady_clock::now();
    result.bytes = RetrieveRange(*client, 1, messages, digest);
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    client->Command("QUIT");
    result.checksum = std::to_string(digest);
    return result;
}

// kClients clients at once, client k retrieving the k-th share of the messages; the checksum joins
// the shares' digests in order.
Retrieval RetrieveShared(int port, const char* user, std::size_t messages) {
    std::vector<std::unique_ptr<Pop3Client>> clients;
    for (std::size_t k = 0; k < kClients; ++k)
        clients.push_back(LoggedIn(port, user));
    std::vector<uint64_t> digests(kClients, 1469598103934665603ull);
    std::vector<std::size_t> bytes(kClients, 0);
    std::vector<std::string> failures(kClients);
    std::vector<std::thread> threads;
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t k = 0; k < kClients; ++k)
        threads.emplace_back([&, k] {
            try {
                bytes[k] = RetrieveRange(*clients[k], k * messages / kClients + 1,
                                         (k + 1) * messages / kClients, digests[k]);
            } catch (const std::exception& e) {
                failures[k] = e.what();
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    Retrieval result;
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (std::size_t k = 0; k < kClients; ++k) {
        if (!failures[k].empty())
            throw std::runtime_error(failures[k]);
        clients[k]->Command("QUIT");
        result.bytes += bytes[k];
        result.checksum += std::to_string(digests[k]) + " ";
    }
    return result;
}

// velmora broker on a free loopback port; stopped with SIGTERM when the object goes.
class Broker {
public:
    explicit Broker(const std::string& rules) {
        int out[2];
        if (pipe(out) != 0)
            throw std::runtime_error("pipe failed");
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            execl(VELMORA_PATH, VELMORA_PATH, "broker", "--listen", "127.0.0.1:0", rules.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        std::string printed;
        char c = 0;
        while (read(out[0], &c, 1) == 1 && c != '\n')
            printed += c;
        close(out[0]);
        const std::string prefix = "listening on 127.0.0.1:";
        if (printed.rfind(prefix, 0) != 0)
            throw std::runtime_error("velmora broker did not start: " + printed);
        port_ = std::stoi(printed.substr(prefix.size()));
    }
    ~Broker() {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    Broker(const Broker&) = delete;
    Broker& operator=(const Broker&) = delete;
    int Port() const { return port_; }

private:
    pid_t pid_ = -1;
    int port_ = 0;
};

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

void Print(const char* way, const Retrieval& r, std::size_t messages) {
    std::printf("  %-26s %9.0f msgs/s %8.1f MB/s  (%.3f s)\n", way, static_cast<double>(messages) / r.seconds,
                static_cast<double>(r.bytes) / r.seconds / 1e6, r.seconds);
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
    std::ofstream(rules) << RuleSetText();
    if (Velmora({"register"}) != 0 ||
        Velmora({"accounts", "add", "pop3", kAccount, std::string("Account=") + kUser, "Server=127.0.0.1",
                 "Port=" + std::to_string(dovecot.Pop3Port()), "Timeout=" + std::to_string(kServerTimeoutMs),
                 "LimitFlags=4", "--password-stdin"},
                std::string(kPassword) + "\n") != 0)
        throw std::runtime_error("cannot register the libraries or add the account");
    Broker broker(rules);

    using Retrieve = Retrieval (*)(int port, const char* user, std::size_t messages);
    // The fastest pass of each way.
    const auto fastest = [&](Retrieve retrieve) {
        std::optional<Retrieval> direct;
        std::optional<Retrieval> relayed;
        for (int pass = 0; pass < passes; ++pass) {
            const Retrieval d = retrieve(dovecot.Pop3Port(), kUser, messages);
            const Retrieval r = retrieve(broker.Port(), kAccount, messages);
            if (d.checksum != r.checksum || d.bytes != r.bytes)
                throw std::runtime_error("the broker handed the client other bytes than Dovecot (" +
                                         std::to_string(r.bytes) + " against " + std::to_string(d.bytes) +
                                         ")");
            if (!direct || d.seconds < direct->seconds)
                direct = d;
            if (!relayed || r.seconds < relayed->seconds)
                relayed = r;
        }
        return std::make_pair(*direct, *relayed);
    };
    const auto [direct, relayed] = fastest(&RetrieveAll);
    const auto [directShared, relayedShared] = fastest(&RetrieveShared);
    std::printf("bench_pop3: RETR of %zu messages of the mixed corpus (seed %llu, %.1f MB as seeded, %.1f MB "
                "received), fastest of %d passes\n",
                messages, static_cast<unsigned long long>(seed), static_cast<double>(corpusBytes) / 1e6,
                static_cast<double>(direct.bytes) / 1e6, passes);
    Print("Dovecot direct", direct, messages);
    Print("velmora broker (3 rules)", relayed, messages);
    std::printf("  ratio broker/direct: %.2f (goal >= 0.8)\n", direct.seconds / relayed.seconds);
    std::printf(" %zu clients at once, each its share:\n", kClients);
    Print("Dovecot direct", directShared, messages);
    Print("velmora broker (3 rules)", relayedShared, messages);
    std::printf("  ratio broker/direct: %.2f (goal >= 0.5)\n", directShared.seconds / relayedShared.seconds);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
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
