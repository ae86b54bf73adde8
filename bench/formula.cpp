// Parses and evaluates formulas of 256 KB, 1 MB and 4 MB in three shapes (a long sum, nested brackets,
// nested calls) and prints the time per byte, which must stay flat as the text grows fourfold: the
// parser's cost is linear in the formula.
//
// usage: bench_formula [PASSES]   (default 2; the fastest pass counts)
#include "programs/FormulaParser.h"

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr std::size_t kSizes[] = {256 * 1024, 1024 * 1024, 4 * 1024 * 1024};
constexpr const char* kShapes[] = {"1+1+...", "((...1...))", "max(1,max(1,...))"};

// CPU time of this thread: on a shared machine it does not count the time other processes run.
double ThreadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

std::string Formula(std::size_t bytes, int shape) {
    if (shape == 0) {
        std::string text = "1";
        while (text.size() < bytes)
            text += "+1";
        return text;
    }
    if (shape == 1)
        return std::string(bytes / 2, '(') + "1" + std::string(bytes / 2, ')');
    std::string text;
    for (std::size_t i = 0; i < bytes / 8; ++i)
        text += "max(1,";
    return text + "1" + std::string(bytes / 8, ')');
}

} // namespace

int main(int argc, char** argv) {
    const int passes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2;
    std::printf("%-20s %10s %10s %12s\n", "shape", "bytes", "seconds", "ns per byte");
    for (int shape = 0; shape < 3; ++shape) {
        for (std::size_t size : kSizes) {
            const std::string text = Formula(size, shape);
            double best = 1e9;
            double value = 0;
            for (int pass = 0; pass < passes; ++pass) {
                const double start = ThreadSeconds();
                value = KVBFormulaParser(text).Evaluate();
                best = std::min(best, ThreadSeconds() - start);
            }
            std::printf("%-20s %10zu %10.4f %12.1f   (value %g)\n", kShapes[shape], text.size(), best,
                        best * 1e9 / static_cast<double>(text.size()), value);
        }
    }
    return 0;
}
