// Runs the line search of the Line Parser and the Line Iterator (parsers/LineSearch.h) over texts of
// 10^4, 10^5 and 10^6 lines whose only qualifying line is the last, and prints the time per line
// (bench/LineScaling.h). Three workloads: a plain start text, a plain start and end text, and a start
// expression (compiled once per search). A fourth walks the whole text as the Line Iterator does, one
// search per item from the end of the previous one, every line an item.
//
// usage: bench_line_search [PASSES [LARGEST]]   (defaults 2 and 1000000 lines)
#include "parsers/LineSearch.h"

#include "bench/LineScaling.h"

#include <string>

namespace {

enum class Walk { FirstHit, EveryLine };

struct Workload {
    const char* name;
    vlm::LineConditions conditions;
    Walk walk = Walk::FirstHit;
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
    {"iterator over every line", Conditions(0, 0, "", "", false), Walk::EveryLine},
};

// The searches of one run; found tells what the (last) search found.
void Search(const Workload& workload, const std::string& text, std::string& found) {
    CKVBBlockPattern patterns(nullptr, workload.conditions.startRegexp, workload.conditions.endRegexp, true);
    if (workload.walk == Walk::FirstHit) {
        const auto part = vlm::FindLinePart(text, workload.conditions, patterns, {});
        found = "found \"" + (part ? part->part : std::string("(none)")) + "\"";
        return;
    }
    std::size_t position = 0;
    std::size_t items = 0;
    while (const auto part = vlm::FindLinePart(std::string_view(text).substr(position), workload.conditions,
                                               patterns, {})) {
        position += part->consumed;
        ++items;
    }
    found = std::to_string(items) + " items";
}

} // namespace

int main(int argc, char** argv) {
    return bench::RunLineScaling(argc, argv, kWorkloads, "Order number: 2051;\r\n",
                                 [](const Workload& workload, const std::string& text, std::string& found) {
                                     const double start = bench::ThreadSeconds();
                                     Search(workload, text, found);
                                     return bench::ThreadSeconds() - start;
                                 });
}
