// Parses and evaluates formulas of 256 KB, 1 MB and 4 MB in three shapes (a long sum, nested brackets,
// nested calls) and prints the time per byte, which must stay flat as the text grows sixteenfold: the
// parser's cost is linear in the formula. The first pass of a size pays for memory the process has not
// used yet, which a small formula never pays again: the growth that counts is that of the warm passes,
// printed as the median of passes 2 and on at 4 MB over that at 256 KB.
//
// usage: bench_formula [PASSES]   (default 5, at least 2; each pass's time is printed)
#include "programs/FormulaParser.h"

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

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

// The median time of the passes after the first.
double WarmMedian(std::vector<double> perByte) {
    perByte.erase(perByte.begin());
    std::sort(perByte.begin(), perByte.end());
    const std::size_t n = perByte.size();
    return n % 2 ? perByte[n / 2] : (perByte[n / 2 - 1] + perByte[n / 2]) / 2;
}

} // namespace

int main(int argc, char** argv) {
    const int passes = argc > 1 ? std::max(2, std::atoi(argv[1])) : 5;
    std::printf("%-20s %10s   ns per byte, pass 1..%d\n", "shape", "bytes", passes);
    for (int shape = 0; shape < 3; ++shape) {
        std::vector<double> smallest, largest;
        for (std::size_t size : kSizes) {
            const std::string text = Formula(size, shape);
            double value = 0;
            std::vector<double> perByte;
            std::printf("%-20s %10zu  ", kShapes[shape], text.size());
            for (int pass = 0; pass < passes; ++pass) {
                const double start = ThreadSeconds();
                value = KVBFormulaParser(text).Evaluate();
                perByte.push_back((ThreadSeconds() - start) * 1e9 / static_cast<double>(text.size()));
                std::printf(" %8.1f", perByte.back());
            }
            std::printf("   (value %g)\n", value);
            (smallest.empty() ? smallest : largest) = perByte;
        }
        std::printf("%-20s %10s  ", "  largest/smallest", "");
        for (int pass = 0; pass < passes; ++pass)
            std::printf(" %8.2f", largest[pass] / smallest[pass]);
        std::printf("   warm: %.2f\n", WarmMedian(largest) / WarmMedian(smallest));
    }
    return 0;
}
