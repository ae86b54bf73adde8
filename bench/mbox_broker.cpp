// Serves a Unix mailbox written from the generated corpus (MessageCorpus.h) through `velmora broker`
// and RETRs every message with a plain POP3 client on a raw socket; prints MB/s and the broker's
// peak resident memory (VmHWM), whose goal is under 64 MB however large the mailbox.
//
// usage: bench_mbox_broker [MEGABYTES [PASSES [SEED]]]   (defaults 1000, 2, 2045)
//        bench_mbox_broker --write-mbox FILE MEGABYTES SEED
//
// Each pass is one broker process and one POP3 session over the same mailbox in a temporary
// VELMORA_HOME; the rule set is samples/rules.txt, so every message is also processed by the rules
// as a mail client's fetch would have it. The figures are those of the fastest pass; the rate counts
// the bytes the client received, dot-stuffing and CR LF included.
#include "bench/ChildProcess.h"
#include "bench/Mailbox.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace {

using vlm::bench::Spawn;

constexpr uint64_t kDefaultSeed = 2045;
constexpr const char* kPassword = "bench-secret";
// The POP3 account flag that lets mail clients log in, and the limit flag of broker mode.
constexpr const char* kUnixFlags = "Flags=131072";
constexpr const char* kBrokerLimit = "LimitFlags=4";

struct Pass {
    bool ok = false;
    std::size_t messages = 0;
    double bytes = 0;
    double seconds = 0;
    long peakKilobytes = 0;
};

class Connection {
public:
    explicit Connection(const std::string& address) {
        const std::size_t colon = address.rfind(':');
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(std::atoi(address.c_str() + colon + 1)));
        inet_pton(AF_INET, address.substr(0, colon).c_str(), &to.sin_addr);
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        if (connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~Connection() {
        if (fd_ >= 0)
            close(fd_);
    }
    bool Open() const { return fd_ >= 0; }
    bool Send(const std::string& line) {
        const std::string text = line + "\r\n";
        return send(fd_, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
    }
    // Reads up to and with terminator; the bytes read, 0 when the connection ended first.
    std::size_t ReadUntil(std::string_view terminator, std::string* line = nullptr) {
        std::size_t total = 0;
        for (;;) {
            const std::size_t end = pending_.find(terminator, scanned_);
            if (end != std::string::npos) {
                const std::size_t length = end + terminator.size();
                if (line)
                    line->assign(pending_, 0, length);
                pending_.erase(0, length);
                scanned_ = 0;
                return total + length;
            }
            scanned_ = pending_.size() >= terminator.size() ? pending_.size() - terminator.size() + 1 : 0;
            // A long answer is not kept: only its tail can hold the terminator.
            if (!line && scanned_ > 0) {
                total += scanned_;
                pending_.erase(0, scanned_);
                scanned_ = 0;
            }
            char chunk[65536];
            const ssize_t got = recv(fd_, chunk, sizeof chunk, 0);
            if (got <= 0)
                return 0;
            pending_.append(chunk, static_cast<std::size_t>(got));
        }
    }

private:
    int fd_ = -1;
    std::string pending_;
    std::size_t scanned_ = 0;
};

long PeakKilobytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmHWM:"))
            return std::atol(line.c_str() + 6);
    return 0;
}

// One broker process and one session RETRing every message.
Pass RunPass(const std::string& accounts) {
    Pass pass;
    int out[2];
    if (pipe(out) != 0)
        return pass;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> args{VELMORA_PATH, "broker", "--listen",       "127.0.0.1:0",
                                  "--accounts", accounts, SAMPLE_RULES_PATH};
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t broker = 0;
    const int spawned = posix_spawn(&broker, VELMORA_PATH, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        return pass;
    }
    std::string printed;
    char c = 0;
    while (read(out[0], &c, 1) == 1 && c != '\n')
        printed += c;
    const std::string prefix = "listening on ";
    if (printed.starts_with(prefix)) {
        Connection client(printed.substr(prefix.size()));
        std::string line;
        const auto start = std::chrono::steady_clock::now();
        bool ok = client.Open() && client.ReadUntil("\r\n", &line) && client.Send("USER bench") &&
                  client.ReadUntil("\r\n", &line) && client.Send(std::string("PASS ") + kPassword) &&
                  client.ReadUntil("\r\n", &line) && line.starts_with("+OK") && client.Send("STAT") &&
                  client.ReadUntil("\r\n", &line) && line.starts_with("+OK");
        const std::size_t count = ok ? std::strtoul(line.c_str() + 4, nullptr, 10) : 0;
        for (std::size_t n = 1; ok && n <= count; ++n) {
            ok = client.Send("RETR " + std::to_string(n));
            const std::size_t got = ok ? client.ReadUntil("\r\n.\r\n") : 0;
            ok = got > 0;
            pass.bytes += static_cast<double>(got);
        }
        ok = ok && client.Send("QUIT") && client.ReadUntil("\r\n", &line) && line.starts_with("+OK");
        pass.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        pass.peakKilobytes = PeakKilobytes(broker);
        pass.messages = count;
        pass.ok = ok && count > 0;
    }
    kill(broker, SIGTERM);
    int status = 0;
    waitpid(broker, &status, 0);
    close(out[0]);
    return pass;
}

int WriteCommand(int argc, char** argv) {
    if (argc < 5)
        return 2;
    const std::size_t written =
        vlm::bench::WriteMailbox(argv[2], 0, static_cast<std::size_t>(std::strtod(argv[3], nullptr) * 1e6),
                                 std::strtoull(argv[4], nullptr, 10));
    return written > 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string_view(argv[1]) == "--write-mbox")
        return WriteCommand(argc, argv);
    const double megabytes = argc > 1 ? std::strtod(argv[1], nullptr) : 1000;
    const int passes = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2;
    const uint64_t seed = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : kDefaultSeed;
    if (megabytes < 1) {
        std::fprintf(stderr, "usage: bench_mbox_broker [MEGABYTES [PASSES [SEED]]]\n");
        return 2;
    }
    std::string home = (std::filesystem::temp_directory_path() / "velmora-mbox-XXXXXX").string();
    if (!mkdtemp(home.data())) {
        std::fprintf(stderr, "bench_mbox_broker: cannot make a temporary home\n");
        return 1;
    }
    setenv("VELMORA_HOME", home.c_str(), 1);
    const std::string mbox = home + "/inbox", accounts = home + "/accounts.txt",
                      password = home + "/password";
    std::ofstream(password) << kPassword << "\n";
    int status = 0;
    // Written by a process of its own, so this one stays small.
    if (!Spawn(VELMORA_PATH, {"register"}).ok ||
        !Spawn("/proc/self/exe", {"--write-mbox", mbox, std::to_string(megabytes), std::to_string(seed)})
             .ok ||
        !Spawn(VELMORA_PATH,
               {"accounts", "--accounts", accounts, "add", "unix", "bench", "File=" + mbox, kUnixFlags,
                kBrokerLimit, "--password-stdin"},
               {password})
             .ok) {
        std::fprintf(stderr, "bench_mbox_broker: cannot set up the mailbox and account in %s\n",
                     home.c_str());
        status = 1;
    }
    Pass best;
    for (int i = 0; status == 0 && i < passes; ++i) {
        const Pass pass = RunPass(accounts);
        if (!pass.ok) {
            std::fprintf(stderr, "bench_mbox_broker: the session failed\n");
            status = 1;
        } else if (best.seconds == 0 || pass.seconds < best.seconds) {
            best = pass;
        }
    }
    if (status == 0) {
        const double size = static_cast<double>(std::filesystem::file_size(mbox)) / 1e6;
        std::printf("mailbox: %zu messages, %.1f MB (seed %llu); fastest of %d passes\n", best.messages, size,
                    static_cast<unsigned long long>(seed), passes);
        std::printf(
            "velmora broker RETR all %7.1f MB/s   %7.3f s, %.1f MB received, broker peak RSS %.1f MB\n",
            size / best.seconds, best.seconds, best.bytes / 1e6,
            static_cast<double>(best.peakKilobytes) / 1024);
    }
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    return status;
}
