// What the per-line search benchmarks share: texts of numbered lines that grow tenfold, and the run that
// times a search over each and prints the best time per line. A time per line that stays flat as the
// text grows shows the search costs O(lines).
//
// Arguments of such a benchmark: [PASSES [LARGEST]] (defaults 2 and kLargestLinesDefault lines).
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <time.h>

namespace bench {

// Three tenfold sizes by default: enough to see a cost per line that grows, small enough for a quick run.
constexpr std::size_t kSmallestLines = 10000;
constexpr std::size_t kLargestLinesDefault = 1000000;

// CPU time of this thread: on a shared machine it does not count the time other processes run.
inline double ThreadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Lines "line N", then tail, so the whole text is searched before tail is reached.
inline std::string NumberedLines(std::size_t lines, const char* tail) {
    std::string text;
    text.reserve(lines * 14 + 32);
    for (std::size_t i = 0; i < lines; ++i)
        text += "line " + std::to_string(i) + "\r\n";
    return text + tail;
}

// For each workload and size, the best of PASSES runs of search(workload, text, found), which returns the
// seconds its search took and describes in found what the search found.
template <class Workload, std::size_t N, class Search>
int RunLineScaling(int argc, char** argv, const Workload (&workloads)[N], const char* tail, Search search) {
    const int passes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2;
    const std::size_t largest = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : kLargestLinesDefault;
    for (const Workload& workload : workloads) {
        std::printf("%s\n", workload.name);
        for (std::size_t lines = kSmallestLines; lines <= largest; lines *= 10) {
            const std::string text = NumberedLines(lines, tail);
            double best = 1e30;
            std::string found;
            for (int pass = 0; pass < passes; ++pass)
                best = std::min(best, search(workload, text, found));
            std::printf("  %8zu lines  %8.4f s  %7.1f ns/line  (%s)\n", lines, best,
                        best * 1e9 / static_cast<double>(lines), found.c_str());
        }
    }
    return 0;
}

} // namespace bench
