// bench_http_reader: one HTTP Reader run fetching ADDRESSES pages from a local HTTP server (the tests'
// Python server, output/tests/peers/http_server.py), beside curl --parallel --parallel-max 50 over the
// same addresses. The Reader runs in `velmora run` over one message in a temporary VELMORA_HOME where
// the libraries are registered first; its rule's Retval is the Reader's result, 1 only when every
// address succeeded. It prints, for each, the fastest wall time of PASSES runs and the addresses per
// second, the Reader's rate over curl's (the goal is 0.8 or more), and the time of a run with no address,
// which the Reader's figure includes. Arguments: ADDRESSES (1000), PASSES (3).
#include "HTTPTestServer.h"
#include "bench/ChildProcess.h"
#include "bench/ProcessingRuleSet.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

namespace {

using vlm::bench::HTTPReaderComponentText;
using vlm::bench::Outcome;
using vlm::bench::ProcessingRuleSetText;
using vlm::bench::Spawn;

std::string ReaderRules(const HTTPTestServer& server, int addresses) {
    std::ostringstream urls;
    urls << "Timeout=120\r\nURLCount=" << addresses << "\r\n";
    for (int i = 0; i < addresses; ++i)
        urls << "URL" << i << "Method=0\r\nURL" << i << "URL='" << server.Url("/page?n=" + std::to_string(i))
             << "'\r\nURL" << i << "Output='Page" << i << "'\r\nURL" << i << "Status=''\r\nURL" << i
             << "ParamCount=0\r\n";
    return ProcessingRuleSetText("Fetch pages", HTTPReaderComponentText(urls.str()));
}

std::string CurlConfig(const HTTPTestServer& server, int addresses) {
    std::ostringstream config;
    for (int i = 0; i < addresses; ++i)
        config << "url = \"" << server.Url("/page?n=" + std::to_string(i)) << "\"\noutput = \"/dev/null\"\n";
    return config.str();
}

bool ReaderSucceeded(const std::string& output) {
    std::ifstream in(output);
    std::stringstream text;
    text << in.rdbuf();
    // Not "processing: ok, 1 component failed (see the log)".
    return text.str().find("processing: ok\n") != std::string::npos;
}

// The fastest of passes runs of program, or a failed outcome.
Outcome Fastest(int passes, const std::string& program, const std::vector<std::string>& args,
                const vlm::bench::ChildFiles& files = {}) {
    Outcome best;
    for (int pass = 0; pass < passes; ++pass) {
        const Outcome run = Spawn(program, args, files);
        if (!run.ok)
            return run;
        if (pass == 0 || run.wallSeconds < best.wallSeconds)
            best = run;
    }
    return best;
}

} // namespace

int main(int argc, char** argv) {
    const int addresses = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int passes = argc > 2 ? std::atoi(argv[2]) : 3;
    if (addresses <= 0 || passes <= 0) {
        std::fprintf(stderr, "usage: bench_http_reader [ADDRESSES] [PASSES]\n");
        return 2;
    }
    std::string home = "/tmp/bench_http_reader.XXXXXX";
    if (!mkdtemp(home.data())) {
        std::perror("bench_http_reader: mkdtemp");
        return 1;
    }
    setenv("VELMORA_HOME", home.c_str(), 1);
    if (!Spawn(VELMORA_PATH, {"register"}).ok) {
        std::fprintf(stderr, "bench_http_reader: cannot register the libraries in %s\n", home.c_str());
        return 1;
    }
    HTTPTestServer server;
    const std::string message = home + "/message.eml";
    std::ofstream(message, std::ios::binary)
        << "From: shop@example.com\nTo: ann@example.org\nSubject: Pages\n\nx\n";
    const std::string rules = home + "/rules.txt", empty = home + "/empty.txt", config = home + "/curl.txt";
    std::ofstream(rules, std::ios::binary) << ReaderRules(server, addresses);
    std::ofstream(empty, std::ios::binary) << ReaderRules(server, 0);
    std::ofstream(config, std::ios::binary) << CurlConfig(server, addresses);

    const std::string output = home + "/run.txt";
    const Outcome reader = Fastest(passes, VELMORA_PATH, {"run", rules, message}, {"", output});
    if (!reader.ok || !ReaderSucceeded(output)) {
        std::fprintf(stderr, "bench_http_reader: the HTTP Reader run failed (see %s)\n", output.c_str());
        return 1;
    }
    const Outcome none = Fastest(passes, VELMORA_PATH, {"run", empty, message});
    const Outcome curl =
        Fastest(passes, "curl", {"--parallel", "--parallel-max", "50", "--no-progress-meter", "-K", config});
    if (!none.ok || !curl.ok) {
        std::fprintf(stderr, "bench_http_reader: a comparison run failed\n");
        return 1;
    }
    const double readerRate = addresses / reader.wallSeconds, curlRate = addresses / curl.wallSeconds;
    std::printf("%-34s %10s %14s\n", "", "wall s", "addresses/s");
    std::printf("%-34s %10.3f %14.0f\n", "HTTP Reader (velmora run)", reader.wallSeconds, readerRate);
    std::printf("%-34s %10.3f %14.0f\n", "curl --parallel --parallel-max 50", curl.wallSeconds, curlRate);
    std::printf("%-34s %10.3f\n", "velmora run without addresses", none.wallSeconds);
    std::printf("ratio HTTP Reader / curl: %.2f (goal 0.80)\n", readerRate / curlRate);
    std::filesystem::remove_all(home);
    return 0;
}
