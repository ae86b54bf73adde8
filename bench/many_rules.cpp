// bench_many_rules: what a large rule set costs. `velmora run` runs RULES rules over one small message;
// each rule holds a Subject filter with a plain search text and, in its processing holder, a Debug Alert,
// as a rule of a large everyday rule set would. It prints, for each size, the fastest wall and CPU time
// of PASSES runs, the peak resident size and the kilobytes per rule, which must stay about what the
// rules' text needs. Each pass is its own process in a temporary VELMORA_HOME where the libraries are
// registered first. Arguments: PASSES (2), then the rule counts (1000 and 10000).
#include "bench/ChildProcess.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using vlm::bench::Outcome;
using vlm::bench::Spawn;

std::string RuleText(long number) {
    const std::string n = std::to_string(number);
    return "component {EEAB80EC-F2D6-48CF-B5C7-3E6DEEDF56AA}\r\n{\r\n"
           "ScriptName='Rule" +
           n + "'\r\nRenderTitle='Rule " + n +
           "'\r\nSubjectMark=''\r\nFlags=1\r\n"
           "component Components {A884DA3E-91C9-428E-BDF3-E0E43E029A5D}\r\n{\r\n"
           "component {1DDB19DA-D28B-4269-A143-FC86BDE49E98}\r\n{\r\n"
           "RenderTitle='Filters'\r\nCategory=17\r\n"
           "component Components {997CA629-054A-4DB8-9A65-7FD3A279CB46}\r\n{\r\n"
           "component {57275782-C19E-4457-AC96-944563CD7045}\r\n{\r\n"
           "component Component {078BFB99-D1D9-4366-9310-73271B79B2F9}\r\n{\r\n"
           "ScriptName='SubjectFilter" +
           n + "'\r\nCategory=1\r\nFlags=0\r\nString='Order " + n +
           "'\r\n}\r\n}\r\n}\r\n}\r\n"
           "component {1DDB19DA-D28B-4269-A143-FC86BDE49E98}\r\n{\r\n"
           "RenderTitle='Processing'\r\nCategory=234882910\r\n"
           "component Components {997CA629-054A-4DB8-9A65-7FD3A279CB46}\r\n{\r\n"
           "component {7BF95EC2-32BA-444F-920B-5F8B508AAEAC}\r\n{\r\n"
           "component Component {078BFB99-D1D9-4366-9310-73271B79B2F9}\r\n{\r\n"
           "ScriptName='Alert" +
           n + "'\r\nCategory=8\r\nFlags=17\r\nString='Order " + n +
           " seen'\r\n}\r\n}\r\n}\r\n}\r\n}\r\n}\r\n";
}

bool WriteRules(const std::string& path, long rules) {
    std::ofstream out(path, std::ios::binary);
    out << "component {6D03D194-B268-4E99-85CD-C659E663AABB}\r\n{\r\n";
    for (long i = 1; i <= rules; ++i)
        out << RuleText(i);
    out << "}\r\n";
    return static_cast<bool>(out);
}

} // namespace

int main(int argc, char** argv) {
    const int passes = argc > 1 ? std::atoi(argv[1]) : 2;
    std::vector<long> counts;
    for (int i = 2; i < argc; ++i)
        counts.push_back(std::atol(argv[i]));
    if (counts.empty())
        counts = {1000, 10000};
    if (passes <= 0 || std::any_of(counts.begin(), counts.end(), [](long n) { return n <= 0; })) {
        std::fprintf(stderr, "usage: bench_many_rules [PASSES [RULES...]]\n");
        return 2;
    }
    std::string home = "/tmp/bench_many_rules.XXXXXX";
    if (!mkdtemp(home.data())) {
        std::perror("bench_many_rules: mkdtemp");
        return 1;
    }
    setenv("VELMORA_HOME", home.c_str(), 1);
    if (!Spawn(VELMORA_PATH, {"register"}).ok) {
        std::fprintf(stderr, "bench_many_rules: cannot register the libraries in %s\n", home.c_str());
        return 1;
    }
    const std::string message = home + "/message.eml";
    std::ofstream(message, std::ios::binary)
        << "From: shop@example.com\nTo: ann@example.org\nSubject: Order 7 shipped\n\nThanks.\n";
    std::printf("%10s %10s %10s %12s %12s %10s\n", "rules", "wall s", "cpu s", "peak KB", "text KB",
                "KB/rule");
    for (long n : counts) {
        const std::string rules = home + "/rules.txt";
        if (!WriteRules(rules, n)) {
            std::fprintf(stderr, "bench_many_rules: cannot write %s\n", rules.c_str());
            return 1;
        }
        Outcome best;
        for (int pass = 0; pass < passes; ++pass) {
            const Outcome run = Spawn(VELMORA_PATH, {"run", rules, message});
            if (!run.ok) {
                std::fprintf(stderr, "bench_many_rules: velmora run failed\n");
                return 1;
            }
            if (pass == 0 || run.wallSeconds < best.wallSeconds)
                best = run;
        }
        std::ifstream text(rules, std::ios::binary | std::ios::ate);
        const long textKilobytes = static_cast<long>(text.tellg()) / 1024;
        std::printf("%10ld %10.2f %10.2f %12ld %12ld %10.1f\n", n, best.wallSeconds, best.cpuSeconds,
                    best.peakKilobytes, textKilobytes,
                    static_cast<double>(best.peakKilobytes) / static_cast<double>(n));
    }
    return 0;
}
