// Runs `velmora run` with the sample rule set over a mailbox written from the generated corpus
// (MessageCorpus.h) and prints messages per second and the run's peak resident memory.
//
// usage: bench_run [MESSAGES [PASSES [SEED]]]   (defaults 10000, 2, 2045)
//        bench_run --write-mbox FILE MEGABYTES [SEED]
//        bench_run --write-messages FILE MESSAGES [SEED]
//
// Each pass is its own velmora process in a temporary VELMORA_HOME where the libraries are
// registered first; its standard output goes to /dev/null. The figures are those of the fastest
// pass: wall time from start to exit (the start-up is measured alone, over one message, and
// printed beside them), the process's CPU time (both its threads) and its peak RSS. --write-mbox
// writes a mailbox of at least MEGABYTES megabytes and exits, for measuring velmora run by hand;
// --write-messages writes one of MESSAGES messages, as the runs above use.
#include "bench/MessageCorpus.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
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

constexpr uint64_t kDefaultSeed = 2045;
constexpr const char* kWrite = "--write-messages";

// Corpus messages are made this many at a time, so a large mailbox never sits in memory whole.
constexpr std::size_t kMessagesPerBatch = 1000;

bool IsQuotedFromLine(std::string_view line) {
    const std::size_t quotes = line.find_first_not_of('>');
    return quotes != std::string_view::npos && line.substr(quotes).starts_with("From ");
}

// One mailbox entry: an envelope line, the message with its own envelope line dropped and "From "
// lines quoted (mboxrd), a line end at its end and the empty line that separates entries.
void AppendEntry(std::string_view message, std::string& mbox) {
    if (message.starts_with("From "))
        message.remove_prefix(std::min(message.size(), message.find('\n') + 1));
    const std::string_view eol = message.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
    mbox.append("From bench@velmora.example  Mon Jan  5 10:20:30 2004").append(eol);
    while (!message.empty()) {
        const std::size_t end = message.find('\n');
        const std::string_view line = message.substr(0, end == std::string_view::npos ? end : end + 1);
        message.remove_prefix(line.size());
        if (IsQuotedFromLine(line))
            mbox += '>';
        mbox.append(line);
    }
    if (!mbox.ends_with('\n'))
        mbox.append(eol);
    mbox.append(eol);
}

// Writes messages (or, with messages 0, at least bytes) from the corpus of seed; the count written.
std::size_t WriteMailbox(const std::string& path, std::size_t messages, std::size_t bytes, uint64_t seed) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::size_t written = 0, size = 0;
    for (uint64_t batch = 0; out && (messages ? written < messages : size < bytes); ++batch) {
        std::string chunk;
        const std::size_t count =
            messages ? std::min(kMessagesPerBatch, messages - written) : kMessagesPerBatch;
        for (const std::string& message : vlm::bench::MakeMessageCorpus(count, seed + batch))
            AppendEntry(message, chunk);
        out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        written += count;
        size += chunk.size();
    }
    return out ? written : 0;
}

struct Outcome {
    bool ok = false;
    double wallSeconds = 0;
    double cpuSeconds = 0;
    long peakKilobytes = 0;
};

// Runs program with args, its output to /dev/null.
Outcome Spawn(const char* program, const std::vector<std::string>& args) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv{const_cast<char*>(program)};
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    Outcome outcome;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, program, &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        rusage usage{};
        wait4(pid, &status, 0, &usage);
        outcome.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        outcome.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        outcome.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                             static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
        outcome.peakKilobytes = usage.ru_maxrss;
    }
    posix_spawn_file_actions_destroy(&actions);
    return outcome;
}

// --write-mbox FILE MEGABYTES [SEED] or --write-messages FILE MESSAGES [SEED].
int WriteCommand(int argc, char** argv) {
    const bool byCount = std::string_view(argv[1]) == kWrite;
    const double amount = argc > 3 ? std::strtod(argv[3], nullptr) : 0;
    const uint64_t seed = argc > 4 ? std::strtoull(argv[4], nullptr, 10) : kDefaultSeed;
    if (argc < 4 || amount < 1) {
        std::fprintf(stderr, "usage: bench_run %s FILE %s [SEED]\n", argv[1],
                     byCount ? "MESSAGES" : "MEGABYTES");
        return 2;
    }
    const auto messages = static_cast<std::size_t>(byCount ? amount : 0);
    const std::size_t written = WriteMailbox(argv[2], messages, static_cast<std::size_t>(amount * 1e6), seed);
    if (written == 0) {
        std::fprintf(stderr, "bench_run: cannot write %s\n", argv[2]);
        return 1;
    }
    std::printf("%s: %zu messages\n", argv[2], written);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && (std::string_view(argv[1]) == "--write-mbox" || std::string_view(argv[1]) == kWrite))
        return WriteCommand(argc, argv);
    const std::size_t messages = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 10000;
    const int passes = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2;
    const uint64_t seed = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : kDefaultSeed;
    if (messages == 0) {
        std::fprintf(stderr, "usage: bench_run [MESSAGES [PASSES [SEED]]]\n");
        return 2;
    }

    std::string home = (std::filesystem::temp_directory_path() / "velmora-bench-XXXXXX").string();
    if (!mkdtemp(home.data())) {
        std::fprintf(stderr, "bench_run: cannot make a temporary home\n");
        return 1;
    }
    setenv("VELMORA_HOME", home.c_str(), 1);
    const std::string mbox = home + "/corpus.mbox", single = home + "/single.mbox";
    int status = 0;
    // The mailboxes are written by a process of their own: a child's peak RSS counts its parent's
    // peak up to the spawn, and this process must stay small for the runs' figures to be theirs.
    const std::string count = std::to_string(messages), seedText = std::to_string(seed);
    if (!Spawn(VELMORA_PATH, {"register"}).ok ||
        !Spawn("/proc/self/exe", {kWrite, mbox, count, seedText}).ok ||
        !Spawn("/proc/self/exe", {kWrite, single, "1", seedText}).ok) {
        std::fprintf(stderr, "bench_run: cannot register the libraries or write the mailbox in %s\n",
                     home.c_str());
        status = 1;
    }
    Outcome startup, best;
    for (int pass = 0; status == 0 && pass < passes; ++pass) {
        const Outcome one = Spawn(VELMORA_PATH, {"run", SAMPLE_RULES_PATH, single});
        const Outcome all = Spawn(VELMORA_PATH, {"run", SAMPLE_RULES_PATH, mbox});
        if (!one.ok || !all.ok) {
            std::fprintf(stderr, "bench_run: velmora run failed\n");
            status = 1;
        }
        if (startup.wallSeconds == 0 || one.wallSeconds < startup.wallSeconds)
            startup = one;
        if (best.wallSeconds == 0 || all.wallSeconds < best.wallSeconds)
            best = all;
    }
    if (status == 0) {
        const double megabytes = static_cast<double>(std::filesystem::file_size(mbox)) / 1e6;
        std::printf("mailbox: %zu messages, %.1f MB (seed %llu); fastest of %d passes\n", messages, megabytes,
                    static_cast<unsigned long long>(seed), passes);
        std::printf(
            "velmora run %8.0f msgs/s   %7.3f s wall (start-up %.3f s), %7.3f s CPU, peak RSS %.1f MB\n",
            static_cast<double>(messages) / best.wallSeconds, best.wallSeconds, startup.wallSeconds,
            best.cpuSeconds, static_cast<double>(best.peakKilobytes) / 1024);
    }
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    return status;
}
