// Runs the line search of the Line Parser and the Line Iterator (parsers/LineSearch.h) over texts of
// 10^4, 10^5 and 10^6 lines whose only qualifying line is the last, and prints the time per line: a
// time per line that stays flat as the text grows tenfold shows the search costs O(lines). Three
// workloads: a plain start text, a plain start and end text, and a start expression (compiled once per
// search).
//
// usage: bench_line_search [PASSES [LARGEST]]   (defaults 2 and 1000000 lines)
#include "parsers/LineSearch.h"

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
    vlm::LineConditions conditions;
};

vlm::LineConditions Conditions(LONG startMode, LONG endMode, const char* start, const char* end,
                               bool regexp) {
    vlm::LineConditions c;
    c.startMode = startMode;
    c.endMode = endMode;
    c.startText = start;
    c.endText = end;
    c.startRegexp = regexp;
    c.removeLeading = true;
    return c;
}

const Workload kWorkloads[] = {
    {"plain start text", Conditions(1, 0, "Order number:", "", false)},
    {"plain start and end text", Conditions(1, 1, "Order number:", ";", false)},
    {"start expression", Conditions(1, 0, "Order number: *", "", true)},
};

// Lines "line N" with the qualifying line last, so the whole text is searched.
std::string Text(std::size_t lines) {
    std::string text;
    text.reserve(lines * 14 + 32);
    for (std::size_t i = 0; i < lines; ++i)
        text += "line " + std::to_string(i) + "\r\n";
    return text + "Order number: 2051;\r\n";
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
            std::string part;
            for (int pass = 0; pass < passes; ++pass) {
                CKVBBlockPattern patterns(nullptr, workload.conditions.startRegexp,
                                          workload.conditions.endRegexp, true);
                const double start = ThreadSeconds();
                const auto found = vlm::FindLinePart(text, workload.conditions, patterns, {});
                best = std::min(best, ThreadSeconds() - start);
                part = found ? found->part : "(none)";
            }
            std::printf("  %8zu lines  %8.4f s  %7.1f ns/line  (found \"%s\")\n", lines, best,
                        best * 1e9 / static_cast<double>(lines), part.c_str());
        }
    }
    return 0;
}
