// Runs the Block Parser's search (parsers/BlockSearch.h) over texts of 10^4, 10^5 and 10^6 lines and
// prints the time per line: a time per line that stays flat as the text grows tenfold shows the
// search costs O(lines). Three workloads: plain markers, a regular-expression marker, and a two-line
// regular-expression marker whose first line matches every data line (the worst case: every
// candidate compares both marker lines, each line's expression compiled once per search).
//
// usage: bench_block_search [PASSES [LARGEST]]   (defaults 2 and 1000000 lines)
#include "parsers/BlockSearch.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <time.h>

namespace {

constexpr std::size_t kSmallest = 10000;
constexpr std::size_t kLargestDefault = 1000000;

// CPU time of this thread: on a shared machine it does not count the time other processes run.
double ThreadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

struct Workload {
    const char* name;
    LONG flags;
    const char* start;
    const char* end;
};

constexpr LONG kStart = KVBBlockStartDefined;
constexpr LONG kEnd = KVBBlockEndDefined << KVBBlockEndShift;
constexpr Workload kWorkloads[] = {
    {"plain markers", kStart | kEnd, "BEGIN", "END"},
    {"expression marker", kStart | kEnd | KVBBlockRegExp, "^BEG[I]N$", "END"},
    {"two-line expression, first line always matching", kStart | KVBBlockRegExp, "line\n^BEGIN", ""},
};

// Lines "line N" with the markers near the end, so the whole text is searched.
std::string Text(std::size_t lines) {
    std::string text;
    text.reserve(lines * 14 + 32);
    for (std::size_t i = 0; i < lines; ++i)
        text += "line " + std::to_string(i) + "\r\n";
    return text + "BEGIN\r\nblock\r\nEND\r\n";
}

} // namespace

int main(int argc, char** argv) {
    const int passes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2;
    const std::size_t largest = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : kLargestDefault;
    for (const Workload& workload : kWorkloads) {
        std::printf("%s\n", workload.name);
        for (std::size_t lines = kSmallest; lines <= largest; lines *= 10) {
            const std::string text = Text(lines);
            double best = 1e30;
            std::size_t found = 0;
            for (int pass = 0; pass < passes; ++pass) {
                CKVBBlockPattern patterns(nullptr, workload.flags & KVBBlockRegExp,
                                          (workload.flags >> KVBBlockEndShift) & KVBBlockRegExp, true);
                const double start = ThreadSeconds();
                const auto block =
                    vlm::FindBlock(text, workload.flags, workload.start, workload.end, patterns, {});
                best = std::min(best, ThreadSeconds() - start);
                found = block ? block->size() : 0;
            }
            std::printf("  %8zu lines  %8.4f s  %7.1f ns/line  (block of %zu bytes)\n", lines, best,
                        best * 1e9 / static_cast<double>(lines), found);
        }
    }
    return 0;
}
