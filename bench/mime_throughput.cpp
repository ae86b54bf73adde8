// Parses two generated corpora (MessageCorpus.h) with the MIME library and with GMime, doing the
// same work with each (Workload.h), and prints messages per second, megabytes per second and their
// ratio for each corpus: the mixed one, heavy with attachments, and the small text messages of
// everyday mail.
//
// usage: bench_mime [MESSAGES [PASSES [SEED]]]   (defaults 6000, 3, 2045; MESSAGES per corpus)
#include "bench/MessageCorpus.h"
#include "bench/Workload.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <time.h>
#include <vector>

namespace {

using vlm::bench::WorkTotals;

struct Measurement {
    double seconds = 0; // the fastest pass
    WorkTotals totals;  // of one pass
};

// CPU time of this thread: on a shared machine it does not count the time other processes run.
double ThreadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

void Pass(const std::vector<std::string>& corpus, WorkTotals (*walk)(std::string_view), Measurement& best) {
    WorkTotals totals;
    const double start = ThreadSeconds();
    for (const std::string& message : corpus)
        totals += walk(message);
    const double took = ThreadSeconds() - start;
    if (best.seconds == 0 || took < best.seconds)
        best = {took, totals};
}

void Report(const char* name, const Measurement& m, std::size_t messages, double megabytes) {
    std::printf("%-8s %10.0f msgs/s %9.1f MB/s   %7.3f s   parts %zu, decoded %.1f MB, addresses %zu, "
                "refused %zu\n",
                name, static_cast<double>(messages) / m.seconds, megabytes / m.seconds, m.seconds,
                m.totals.parts, static_cast<double>(m.totals.decodedBytes) / 1e6, m.totals.addresses,
                m.totals.failures);
}

void Compare(const char* name, const std::vector<std::string>& corpus, uint64_t seed, int passes) {
    std::size_t bytes = 0;
    for (const std::string& message : corpus)
        bytes += message.size();
    const double megabytes = static_cast<double>(bytes) / 1e6;
    std::printf("%s corpus: %zu messages, %.1f MB (seed %llu); fastest of %d alternating passes each, in "
                "thread CPU time\n",
                name, corpus.size(), megabytes, static_cast<unsigned long long>(seed), passes);
    // Passes alternate, so a change in the machine's load falls on both parsers alike.
    Measurement vortane, gmime;
    for (int pass = 0; pass < passes; ++pass) {
        Pass(corpus, vlm::bench::WalkWithVortane, vortane);
        Pass(corpus, vlm::bench::WalkWithGMime, gmime);
    }
    Report("vortane", vortane, corpus.size(), megabytes);
    Report("gmime", gmime, corpus.size(), megabytes);
    const double count = static_cast<double>(corpus.size());
    std::printf("ratio    vortane/gmime throughput %.2f (%.0f / %.0f msgs/s, %zu messages, %s)\n",
                gmime.seconds / vortane.seconds, count / vortane.seconds, count / gmime.seconds,
                corpus.size(), name);
}

} // namespace

int main(int argc, char** argv) {
    const std::size_t messages = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 6000;
    const int passes = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const uint64_t seed = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 2045;
    if (messages == 0) {
        std::fprintf(stderr, "usage: bench_mime [MESSAGES [PASSES [SEED]]]\n");
        return 2;
    }
    vlm::bench::StartGMime();
    Compare("mixed", vlm::bench::MakeMessageCorpus(messages, seed), seed, passes);
    Compare("small", vlm::bench::MakeSmallMessageCorpus(messages, seed), seed, passes);
    return 0;
}
