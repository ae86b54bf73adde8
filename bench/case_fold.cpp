// Runs the case-blind comparisons (framework/text/CaseFold.h) and wildcards over texts of 10^4, 10^5 and
// 10^6 lines and prints the time per line (bench/LineScaling.h). The text ends in one non-ASCII character,
// so it is read as UTF-8: a search for a text it lacks tries every place of it, and the wildcard pattern's
// final "*" lets the comparison run to the end.
//
// usage: bench_case_fold [PASSES [LARGEST]]   (defaults 2 and 1000000 lines)
#include "framework/search/Wildcard.h"
#include "framework/text/CaseFold.h"

#include "bench/LineScaling.h"

#include <string>

namespace {

enum class Test { Find, Prefix, Suffix, Wildcard };

struct Workload {
    const char* name;
    Test test;
};

constexpr Workload kWorkloads[] = {
    {"contains, absent", Test::Find},
    {"begins with", Test::Prefix},
    {"ends with", Test::Suffix},
    {"wildcards", Test::Wildcard},
};

} // namespace

int main(int argc, char** argv) {
    return bench::RunLineScaling(argc, argv, kWorkloads,
                                 "Gr\xC3\xBC\xC3\x9F"
                                 "e\r\n",
                                 [](const Workload& workload, const std::string& text, std::string& found) {
                                     const double start = bench::ThreadSeconds();
                                     bool hit = false;
                                     switch (workload.test) {
                                     case Test::Find:
                                         hit = vlm::FoldedFind(text, "LINE X").has_value();
                                         break;
                                     case Test::Prefix:
                                         hit = vlm::FoldedPrefix(text, "LINE 0").has_value();
                                         break;
                                     case Test::Suffix:
                                         hit = vlm::FoldedSuffix(text, "GR\xC3\x9C\xC3\x9F"
                                                                       "E\r\n")
                                                   .has_value();
                                         break;
                                     case Test::Wildcard:
                                         hit = vlm::WildcardMatches(text, "LINE 0*GR\xC3\x9C?*", false);
                                         break;
                                     }
                                     const double seconds = bench::ThreadSeconds() - start;
                                     found = hit ? "found" : "not found";
                                     return seconds;
                                 });
}
