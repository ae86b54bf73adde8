// A rule with a Python Script Component beside a rule with a JScript Component doing the same small work
// (the Subject in upper case and the body's length into a variable), each over a mailbox of the mixed
// corpus (MessageCorpus.h) through `velmora run`, and a rule whose JScript Component does nothing as the
// base. It prints msgs/s of each (fastest of PASSES) and the cost of one call of each component over the
// base; two more rules write one number only, which shows what a call costs without the message's work
// (reading the body decodes it).
//
// usage: bench_script_languages [MESSAGES [PASSES [SEED]]]   (defaults 2000, 2, 2045)
#include "bench/ChildProcess.h"
#include "bench/Mailbox.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using vlm::bench::Outcome;
using vlm::bench::Spawn;

constexpr uint64_t kDefaultSeed = 2045;

// One rule whose processing is one component of class clsid with code and the variable list "b".
std::string RuleSet(const char* clsid, const char* code) {
    return std::string(R"(component {6D03D194-B268-4E99-85CD-C659E663AABB}
{
 component {EEAB80EC-F2D6-48CF-B5C7-3E6DEEDF56AA}
 {
  ScriptName='Rule1'
  RenderTitle='Script'
  SubjectMark=''
  Flags=1
  component Components {A884DA3E-91C9-428E-BDF3-E0E43E029A5D}
  {
   component {1DDB19DA-D28B-4269-A143-FC86BDE49E98}
   {
    RenderTitle='Processing'
    Category=234882910
    component Components {997CA629-054A-4DB8-9A65-7FD3A279CB46}
    {
     component )") +
           clsid + R"(
     {
      component Component {078BFB99-D1D9-4366-9310-73271B79B2F9}
      {
       RenderTitle='Work'
       ScriptName='Work1'
       Category=4
       Flags=0
       String=')" +
           code + R"('
      }
      CustomString='b'
     }
    }
   }
  }
 }
}
)";
}

constexpr const char* kJScript = "{3A757E92-5BEC-4331-93D7-86B8AEB23CCF}";
constexpr const char* kPython = "{1BD4AF72-FA25-4D85-85FF-22B90C23EC0F}";

struct Case {
    const char* name;
    const char* clsid;
    const char* code;
};

const Case kCases[] = {
    {"base (empty JScript)", kJScript, ""},
    {"JScript Component", kJScript, "b.value = message.Subject.toUpperCase() + \"|\" + message.Body.length;"},
    {"Python Component", kPython, "b.value = message.Subject.upper() + \"|\" + str(len(message.Body))"},
    // The component's own cost: its hand-overs, one engine run and one write.
    {"JScript, one write", kJScript, "b.value = 1;"},
    {"Python, one write", kPython, "b.value = 1"},
};

} // namespace

int main(int argc, char** argv) {
    const std::size_t messages = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 2000;
    const int passes = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2;
    const uint64_t seed = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : kDefaultSeed;
    if (messages == 0) {
        std::fprintf(stderr, "usage: bench_script_languages [MESSAGES [PASSES [SEED]]]\n");
        return 2;
    }
    std::string home = (std::filesystem::temp_directory_path() / "velmora-bench-XXXXXX").string();
    if (!mkdtemp(home.data()) || chdir(home.c_str()) != 0) {
        std::fprintf(stderr, "bench_script_languages: cannot make a temporary home\n");
        return 1;
    }
    setenv("VELMORA_HOME", home.c_str(), 1);
    const std::string mbox = home + "/corpus.mbox";
    int status = 0;
    if (!Spawn(VELMORA_PATH, {"register"}).ok ||
        vlm::bench::WriteMailbox(mbox, messages, 0, seed) != messages) {
        std::fprintf(stderr,
                     "bench_script_languages: cannot register the libraries or write the mailbox in %s\n",
                     home.c_str());
        status = 1;
    }
    Outcome fastest[std::size(kCases)];
    for (std::size_t i = 0; status == 0 && i < std::size(kCases); ++i) {
        const std::string rules = home + "/rules" + std::to_string(i) + ".txt";
        std::ofstream(rules) << RuleSet(kCases[i].clsid, kCases[i].code);
        for (int pass = 0; status == 0 && pass < passes; ++pass) {
            const Outcome run = Spawn(VELMORA_PATH, {"run", rules, mbox});
            if (!run.ok) {
                std::fprintf(stderr, "bench_script_languages: velmora run failed for %s\n", kCases[i].name);
                status = 1;
            }
            if (fastest[i].wallSeconds == 0 || run.wallSeconds < fastest[i].wallSeconds)
                fastest[i] = run;
        }
    }
    if (status == 0) {
        std::printf("mailbox: %zu messages (seed %llu); fastest of %d passes\n", messages,
                    static_cast<unsigned long long>(seed), passes);
        for (std::size_t i = 0; i < std::size(kCases); ++i) {
            const double perCall =
                (fastest[i].wallSeconds - fastest[0].wallSeconds) / static_cast<double>(messages);
            std::printf("%-22s %9.1f msgs/s   %7.3f s wall, %7.3f s CPU, %6.1f us per call over the base, "
                        "ratio to the base %.2f\n",
                        kCases[i].name, static_cast<double>(messages) / fastest[i].wallSeconds,
                        fastest[i].wallSeconds, fastest[i].cpuSeconds, perCall * 1e6,
                        fastest[0].wallSeconds / fastest[i].wallSeconds);
        }
    }
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    return status;
}
