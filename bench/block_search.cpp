// Runs the Block Parser's search (parsers/BlockSearch.h) over texts of 10^4, 10^5 and 10^6 lines and
// prints the time per line (bench/LineScaling.h). Three workloads: plain markers, a regular-expression
// marker, and a two-line regular-expression marker whose first line matches every data line (the worst case:
// every candidate compares both marker lines, each line's expression compiled once per search).
//
// usage: bench_block_search [PASSES [LARGEST]]   (defaults 2 and 1000000 lines)
#include "parsers/BlockSearch.h"

#include "bench/LineScaling.h"

#include <string>

namespace {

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

} // namespace

int main(int argc, char** argv) {
    // The markers stand near the end.
    return bench::RunLineScaling(
        argc, argv, kWorkloads, "BEGIN\r\nblock\r\nEND\r\n",
        [](const Workload& workload, const std::string& text, std::string& found) {
            CKVBBlockPattern patterns(nullptr, workload.flags & KVBBlockRegExp,
                                      (workload.flags >> KVBBlockEndShift) & KVBBlockRegExp, true);
            const double start = bench::ThreadSeconds();
            const auto block =
                vlm::FindBlock(text, workload.flags, workload.start, workload.end, patterns, {});
            const double seconds = bench::ThreadSeconds() - start;
            found = "block of " + std::to_string(block ? block->size() : 0) + " bytes";
            return seconds;
        });
}
