// The Attachments Writer over the mixed corpus (MessageCorpus.h, a mailbox written from a seed) through
// `velmora run`, beside a Python script that decodes and writes the same attachments with the email package:
// each message's attachments into a folder of their own, under the names the writer gives them. It prints
// the files and megabytes written, MB/s (mailbox bytes over wall time, fastest of PASSES) of both and the
// ratio, whose goal is 3 or more.
//
// usage: bench_attachments [MESSAGES [PASSES [SEED]]]   (defaults 2000, 2, 2045)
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
constexpr double kGoalRatio = 3;

// One rule whose processing is one Attachments Writer: a sub-directory with an 8-character identifier per
// message under "velmora" in the current directory, and every path into one variable.
const char* const kAttachmentsRuleSet = R"(component {6D03D194-B268-4E99-85CD-C659E663AABB}
{
 component {EEAB80EC-F2D6-48CF-B5C7-3E6DEEDF56AA}
 {
  ScriptName='Rule1'
  RenderTitle='Save attachments'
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
     component {AFF1BAAD-B8DB-4AFF-94D8-0D5705AE27B0}
     {
      component Component {078BFB99-D1D9-4366-9310-73271B79B2F9}
      {
       RenderTitle='Attachments Writer'
       ScriptName='AttachmentsWriter1'
       Category=4
       Flags=0
       String=''
       component CustomProperties {DE9FDDBF-D3EA-4BF8-8EC0-AE4FE85CD081}
       {
        OutputDirName='velmora'
        StoreName='Saved'
        DirCheckID=1
        DirID=8
       }
      }
      CustomString=''
     }
    }
   }
  }
 }
}
)";

// The same work with the email package: multiparts opened, enclosed messages kept whole, each named part
// decoded and written under its name made one safe component, repeats numbered.
const char* const kPythonWriter = R"PY(
import mailbox, os, re, sys
from email import policy
from email.parser import BytesParser

def safe(name):
    name = re.split(r'[/\\]', name)[-1]
    name = re.sub(r'[\x00-\x1f\x7f:]', '_', name)
    return 'attachment' if name.strip('.') == '' else name

def listed(part):
    if part.get_content_maintype() == 'multipart' and part.is_multipart():
        for child in part.get_payload():
            yield from listed(child)
        return
    name = part.get_filename()
    if name is None:
        return
    if part.get_content_type() == 'message/rfc822':
        yield name if '.' in name else name + '.eml', part.get_payload()[0].as_bytes()
    else:
        yield name, part.get_payload(decode=True) or b''

parser = BytesParser(policy=policy.default)
for number, entry in enumerate(mailbox.mbox(sys.argv[1], create=False)):
    folder = os.path.join(sys.argv[2], str(number))
    used = set()
    for name, data in listed(parser.parsebytes(entry.as_bytes())):
        name = safe(name)
        stem, dot, ext = name.rpartition('.')
        stem, ext = (stem, '.' + ext) if dot else (name, '')
        shown, n = name, 1
        while shown in used:
            shown, n = stem + ' (%d)' % n + ext, n + 1
        used.add(shown)
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, shown), 'wb') as f:
            f.write(data)
)PY";

struct Written {
    std::size_t files = 0;
    std::uintmax_t bytes = 0;
};

Written CountWritten(const std::string& folder) {
    Written written;
    std::error_code error;
    for (auto entry = std::filesystem::recursive_directory_iterator(folder, error);
         !error && entry != std::filesystem::recursive_directory_iterator(); entry.increment(error))
        if (entry->is_regular_file()) {
            ++written.files;
            written.bytes += entry->file_size();
        }
    return written;
}

} // namespace

int main(int argc, char** argv) {
    const std::size_t messages = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 2000;
    const int passes = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2;
    const uint64_t seed = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : kDefaultSeed;
    if (messages == 0) {
        std::fprintf(stderr, "usage: bench_attachments [MESSAGES [PASSES [SEED]]]\n");
        return 2;
    }
    std::string home = (std::filesystem::temp_directory_path() / "velmora-bench-XXXXXX").string();
    if (!mkdtemp(home.data()) || chdir(home.c_str()) != 0) {
        std::fprintf(stderr, "bench_attachments: cannot make a temporary home\n");
        return 1;
    }
    setenv("VELMORA_HOME", home.c_str(), 1);
    const std::string mbox = home + "/corpus.mbox", rules = home + "/rules.txt", script = home + "/write.py";
    std::ofstream(rules) << kAttachmentsRuleSet;
    std::ofstream(script) << kPythonWriter;
    int status = 0;
    if (!Spawn(VELMORA_PATH, {"register"}).ok ||
        vlm::bench::WriteMailbox(mbox, messages, 0, seed) != messages) {
        std::fprintf(stderr, "bench_attachments: cannot register the libraries or write the mailbox in %s\n",
                     home.c_str());
        status = 1;
    }
    Outcome velmora, python;
    Written velmoraWritten, pythonWritten;
    for (int pass = 0; status == 0 && pass < passes; ++pass) {
        std::filesystem::remove_all(home + "/velmora");
        std::filesystem::remove_all(home + "/python");
        const Outcome run = Spawn(VELMORA_PATH, {"run", rules, mbox});
        const Outcome reference = Spawn("python3", {script, mbox, home + "/python"});
        if (!run.ok || !reference.ok) {
            std::fprintf(stderr, "bench_attachments: %s failed\n",
                         run.ok ? "the Python writer" : "velmora run");
            status = 1;
        }
        if (velmora.wallSeconds == 0 || run.wallSeconds < velmora.wallSeconds)
            velmora = run;
        if (python.wallSeconds == 0 || reference.wallSeconds < python.wallSeconds)
            python = reference;
        velmoraWritten = CountWritten(home + "/velmora");
        pythonWritten = CountWritten(home + "/python");
    }
    if (status == 0) {
        const double megabytes = static_cast<double>(std::filesystem::file_size(mbox)) / 1e6;
        std::printf("mailbox: %zu messages, %.1f MB (seed %llu); fastest of %d passes\n", messages, megabytes,
                    static_cast<unsigned long long>(seed), passes);
        const auto row = [&](const char* what, const Outcome& outcome, const Written& written) {
            std::printf(
                "%-12s %8.1f MB/s %8.0f msgs/s   %7.3f s wall, %7.3f s CPU, %zu files, %.1f MB written\n",
                what, megabytes / outcome.wallSeconds, static_cast<double>(messages) / outcome.wallSeconds,
                outcome.wallSeconds, outcome.cpuSeconds, written.files,
                static_cast<double>(written.bytes) / 1e6);
        };
        row("velmora run", velmora, velmoraWritten);
        row("python email", python, pythonWritten);
        const double ratio = python.wallSeconds / velmora.wallSeconds;
        std::printf("ratio %.2f (%.1f / %.1f MB/s, %zu messages; goal %.0f or more): %s\n", ratio,
                    megabytes / velmora.wallSeconds, megabytes / python.wallSeconds, messages, kGoalRatio,
                    ratio >= kGoalRatio ? "reached" : "NOT reached");
    }
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    return status;
}
