// Runs `velmora run` with a rule set of its own (run_rules.txt: filters, parsers, iterators and
// modifiers, fixed so that the figure measures the same work from one change to the next) over a
// mailbox written from the generated corpus (MessageCorpus.h) and prints messages per second and the
// run's peak resident memory, beside the MIME library parsing the same messages alone (Workload.h) and
// the run's ratio to it.
//
// usage: bench_run [MESSAGES [PASSES [SEED]]]   (defaults 10000, 2, 2045)
//        bench_run --write-mbox FILE MEGABYTES [SEED]
//        bench_run --write-messages FILE MESSAGES [SEED]
//        bench_run --parse-messages MESSAGES [SEED]
//
// Each pass is its own velmora process in a temporary VELMORA_HOME where the libraries are
// registered first; its standard output goes to /dev/null. The figures are those of the fastest
// pass: wall time from start to exit (the start-up is measured alone, over one message, and
// printed beside them), the process's CPU time (both its threads) and its peak RSS. --write-mbox
// writes a mailbox of at least MEGABYTES megabytes and exits, for measuring velmora run by hand;
// --write-messages writes one of MESSAGES messages, as the runs above use. --parse-messages parses
// those messages with the MIME library, as bench_mime does, and prints the wall seconds of the parsing
// alone (not of making the messages) and the messages it refused; bench_run runs it as a child too.
#include "bench/ChildProcess.h"
#include "bench/Mailbox.h"
#include "bench/Workload.h"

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

namespace {

using vlm::bench::Outcome;
using vlm::bench::Spawn;
using vlm::bench::WriteMailbox;

constexpr uint64_t kDefaultSeed = 2045;
constexpr const char* kWrite = "--write-messages";
constexpr const char* kParse = "--parse-messages";

// --parse-messages MESSAGES [SEED]: the wall seconds of parsing the messages --write-messages writes.
int ParseCommand(int argc, char** argv) {
    const std::size_t messages = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 0;
    const uint64_t seed = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : kDefaultSeed;
    if (messages == 0) {
        std::fprintf(stderr, "usage: bench_run %s MESSAGES [SEED]\n", kParse);
        return 2;
    }
    std::chrono::steady_clock::duration parsing{};
    vlm::bench::WorkTotals totals;
    vlm::bench::ForEachMailboxBatch(messages, seed, [&](const std::vector<std::string>& batch) {
        const auto start = std::chrono::steady_clock::now();
        for (const std::string& message : batch)
            totals += vlm::bench::WalkWithVortane(vlm::bench::WithoutEnvelope(message));
        parsing += std::chrono::steady_clock::now() - start;
    });
    std::printf("%.6f %zu\n", std::chrono::duration<double>(parsing).count(), totals.failures);
    return 0;
}

// The fastest of passes runs of --parse-messages in a process of its own; 0 when one fails.
double ParseSeconds(const std::string& home, const std::string& count, const std::string& seed, int passes) {
    const std::string output = home + "/parse.out";
    double best = 0;
    for (int pass = 0; pass < passes; ++pass) {
        if (!Spawn("/proc/self/exe", {kParse, count, seed}, vlm::bench::ChildFiles{{}, output}).ok)
            return 0;
        double seconds = 0;
        std::size_t refused = 0;
        if (!(std::ifstream(output) >> seconds >> refused) || refused != 0)
            return 0;
        if (best == 0 || seconds < best)
            best = seconds;
    }
    return best;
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
    if (argc > 1 && std::string_view(argv[1]) == kParse)
        return ParseCommand(argc, argv);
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
        const Outcome one = Spawn(VELMORA_PATH, {"run", RUN_RULES_PATH, single});
        const Outcome all = Spawn(VELMORA_PATH, {"run", RUN_RULES_PATH, mbox});
        if (!one.ok || !all.ok) {
            std::fprintf(stderr, "bench_run: velmora run failed\n");
            status = 1;
        }
        if (startup.wallSeconds == 0 || one.wallSeconds < startup.wallSeconds)
            startup = one;
        if (best.wallSeconds == 0 || all.wallSeconds < best.wallSeconds)
            best = all;
    }
    const double parsing = status == 0 ? ParseSeconds(home, count, seedText, passes) : 0;
    if (status == 0 && parsing == 0) {
        std::fprintf(stderr, "bench_run: parsing the messages alone failed\n");
        status = 1;
    }
    if (status == 0) {
        const double megabytes = static_cast<double>(std::filesystem::file_size(mbox)) / 1e6;
        std::printf("mailbox: %zu messages, %.1f MB (seed %llu); fastest of %d passes\n", messages, megabytes,
                    static_cast<unsigned long long>(seed), passes);
        std::printf(
            "velmora run %8.0f msgs/s   %7.3f s wall (start-up %.3f s), %7.3f s CPU, peak RSS %.1f MB\n",
            static_cast<double>(messages) / best.wallSeconds, best.wallSeconds, startup.wallSeconds,
            best.cpuSeconds, static_cast<double>(best.peakKilobytes) / 1024);
        const double runRate = static_cast<double>(messages) / best.wallSeconds;
        const double parseRate = static_cast<double>(messages) / parsing;
        std::printf("MIME parse  %8.0f msgs/s   %7.3f s wall, the same %zu messages parsed alone\n",
                    parseRate, parsing, messages);
        std::printf("ratio run / parse %.2f (%.0f / %.0f msgs/s)\n", runRate / parseRate, runRate, parseRate);
    }
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    return status;
}
