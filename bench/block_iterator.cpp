// bench_block_iterator: the cost of a Block Iterator loop as its message grows. `velmora run` runs one
// rule over one message whose body holds LINES item lines; the rule's Block Iterator makes a block of
// each line (end marker "^" as an expression, the line taken in) and its loop body is empty. It prints,
// for LINES, 2 LINES and 4 LINES, the fastest wall and CPU time of PASSES runs and the microseconds per
// line, which must stay flat: each search starts after the previous block and reads only the lines up
// to its own end. Each pass is its own process in a temporary VELMORA_HOME where the libraries are
// registered first; standard output goes to /dev/null. Arguments: LINES (20000), PASSES (2).
#include "bench/ChildProcess.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <unistd.h>

namespace {

using vlm::bench::Outcome;
using vlm::bench::Spawn;

const char kRules[] = "component {6D03D194-B268-4E99-85CD-C659E663AABB}\r\n{\r\n"
                      "component {EEAB80EC-F2D6-48CF-B5C7-3E6DEEDF56AA}\r\n{\r\n"
                      "ScriptName='Rule1'\r\nRenderTitle='Walk every line'\r\nSubjectMark=''\r\nFlags=1\r\n"
                      "component Components {A884DA3E-91C9-428E-BDF3-E0E43E029A5D}\r\n{\r\n"
                      "component {1DDB19DA-D28B-4269-A143-FC86BDE49E98}\r\n{\r\n"
                      "RenderTitle='Processing'\r\nCategory=234882910\r\n"
                      "component Components {997CA629-054A-4DB8-9A65-7FD3A279CB46}\r\n{\r\n"
                      "component {831157D9-74C0-40ED-A869-66F2E6C1034A}\r\n{\r\n"
                      "component Condition {3DB060ED-CB3F-46F0-9938-ABAAF08D35BF}\r\n{\r\n"
                      "component Component {078BFB99-D1D9-4366-9310-73271B79B2F9}\r\n{\r\n"
                      "ScriptName='BlockIterator1'\r\nCategory=256\r\nFlags=25233920\r\nString=''\r\n}\r\n"
                      "Name='Item'\r\nNumber='N'\r\nSource=1\r\nSourceName=''\r\nStringEnd='^'\r\n}\r\n"
                      "component Holder {1DDB19DA-D28B-4269-A143-FC86BDE49E98}\r\n{\r\n"
                      "component Components {997CA629-054A-4DB8-9A65-7FD3A279CB46}\r\n{\r\n}\r\n}\r\n"
                      "}\r\n}\r\n}\r\n}\r\n}\r\n}\r\n";

bool WriteMessage(const std::string& path, long lines) {
    std::ofstream out(path, std::ios::binary);
    out << "From: shop@example.com\nTo: ann@example.org\nSubject: Many items\n\n";
    for (long i = 1; i <= lines; ++i)
        out << "Item " << i << ", 1 x 2.50\n";
    return static_cast<bool>(out);
}

} // namespace

int main(int argc, char** argv) {
    const long lines = argc > 1 ? std::atol(argv[1]) : 20000;
    const int passes = argc > 2 ? std::atoi(argv[2]) : 2;
    if (lines <= 0 || passes <= 0) {
        std::fprintf(stderr, "usage: bench_block_iterator [LINES] [PASSES]\n");
        return 2;
    }
    std::string home = "/tmp/bench_block_iterator.XXXXXX";
    if (!mkdtemp(home.data())) {
        std::perror("bench_block_iterator: mkdtemp");
        return 1;
    }
    setenv("VELMORA_HOME", home.c_str(), 1);
    const std::string rules = home + "/rules.txt";
    std::ofstream(rules, std::ios::binary) << kRules;
    if (!Spawn(VELMORA_PATH, {"register"}).ok) {
        std::fprintf(stderr, "bench_block_iterator: cannot register the libraries in %s\n", home.c_str());
        return 1;
    }
    std::printf("%10s %10s %10s %12s\n", "lines", "wall s", "cpu s", "us/line");
    for (long n : {lines, 2 * lines, 4 * lines}) {
        const std::string message = home + "/message.eml";
        if (!WriteMessage(message, n)) {
            std::fprintf(stderr, "bench_block_iterator: cannot write %s\n", message.c_str());
            return 1;
        }
        Outcome best;
        for (int pass = 0; pass < passes; ++pass) {
            const Outcome run = Spawn(VELMORA_PATH, {"run", rules, message});
            if (!run.ok) {
                std::fprintf(stderr, "bench_block_iterator: velmora run failed\n");
                return 1;
            }
            if (pass == 0 || run.wallSeconds < best.wallSeconds)
                best = run;
        }
        std::printf("%10ld %10.3f %10.3f %12.2f\n", n, best.wallSeconds, best.cpuSeconds,
                    best.wallSeconds * 1e6 / static_cast<double>(n));
    }
    return 0;
}
