// Runs three header tests, each a regular expression (on the Subject, on the sender's address and on
// the first To address), over the small messages of the generated corpus (MessageCorpus.h) with
// `velmora run`, with maildrop and with Dovecot's sieve-filter, and prints each row's messages per
// second, its message count, its hits per test and velmora's ratio to the other tool on the same
// input. The hit counts must agree; the run fails when they do not, as the tools would then not have
// done the same work.
//
// usage: bench_rules [MESSAGES [PASSES [SEED]]]   (defaults 6000, 2, 2045)
//
// velmora run reads an mbox of the messages with a rule set of three rules, one filter each, in a
// temporary VELMORA_HOME where the libraries are registered first. sieve-filter runs in its read-only
// simulation mode with a configuration of its own in the temporary directory; Dovecot refuses mail
// access as root, so a run as root lets it read the mail as "nobody". The pairs compared:
//   - velmora over the mbox, sieve-filter over a Maildir of the messages whose index stays from one
//     pass to the next (its later passes read the index, not the messages);
//   - both over the same mbox (sieve-filter's index in memory only);
//   - both over the same message files (velmora with every file named, sieve-filter over the Maildir
//     they are in), sieve-filter's index removed before each pass;
//   - velmora over an mbox of the first kMaildropMessages, maildrop once per message of them
//     (`maildrop FILTER < MESSAGE`, its filter ending in `exit` so that nothing is delivered), since a
//     process per message makes maildrop too slow for the whole corpus on a slow machine.
// Each tool prints its hits on standard output, where they are counted. The figures are those of each
// row's fastest pass, wall time from start to exit.
//
// The corpus is the small one: maildrop's header patterns also search the headers of nested
// messages, which the mixed corpus holds (forwards, digests, reports), while velmora's filters and
// Sieve's tests read the top header alone.
#include "bench/ChildProcess.h"
#include "bench/HeaderRuleSet.h"
#include "bench/Mailbox.h"
#include "bench/MessageCorpus.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;
using vlm::bench::ChildFiles;
using vlm::bench::Outcome;
using vlm::bench::Spawn;

constexpr uint64_t kDefaultSeed = 2045;
constexpr std::size_t kDefaultMessages = 6000;
// maildrop starts a process per message: it takes this many, so that a slow machine finishes.
constexpr std::size_t kMaildropMessages = 300;

// One test in each tool's words. All three tools compare without case. velmora's filter searches its
// field (RegSearch) for the expression. maildrop matches a pattern against each header line, unfolded
// and decoded, so its patterns start with the field's name. velmora's recipient field is the first
// mailbox of To: the Sieve and maildrop forms reach it by skipping everything up to a comma outside
// quotes, since their address tests would look at every recipient.
struct HeaderTest {
    const char* label; // names the test's hits in every tool's output
    const char* filterClass;
    const char* filterTitle;
    int field; // the filter's field number (its Flags' low four bits)
    const char* expression;
    const char* sieve;
    const char* maildrop;
};

constexpr std::array<HeaderTest, 3> kTests = {{
    {"subject", "{57275782-C19E-4457-AC96-944563CD7045}", "Subject Filter", 0, R"(invoice|ship[a-z]+)",
     R"(header :regex "subject" "invoice|ship[a-z]+")", R"(/^Subject:.*(invoice|ship[a-z]+)/)"},
    {"sender", "{42C8B9E4-00B7-4C20-A25F-9DEFAF47704B}", "Sender Email Filter", 2,
     R"([0-9]@(shop\.)?example\.com)", R"(address :all :regex "from" "[0-9]@(shop\\.)?example\\.com")",
     R"(/^From:.*[0-9]@(shop\.)?example\.com/)"},
    {"recipient", "{BD2CF82D-AA48-4F5A-B460-77DC82016C7A}", "Recipient Email Filter", 4,
     R"((anna|olga|paul)\.[0-9]+@)",
     R"(header :regex "to" "^(\"[^\"]*\"|[^\",])*(anna|olga|paul)\\.[0-9]+@")",
     R"(/^To:("[^"]*"|[^",])*(anna|olga|paul)\.[0-9]+@/)"},
}};

using HitCounts = std::array<std::size_t, kTests.size()>;

struct ToolResult {
    const char* name;
    std::size_t messages = 0;
    Outcome best; // the fastest pass
    HitCounts hits{};
};

std::string RuleName(const HeaderTest& test) {
    std::string name = test.label;
    name[0] = static_cast<char>(name[0] - 'a' + 'A');
    return name + "Rule";
}

// The rule set as component text: one rule per test.
std::string RuleSetText() {
    std::vector<vlm::bench::HeaderRule> rules;
    for (const HeaderTest& test : kTests)
        rules.push_back(
            {RuleName(test), test.label, test.filterClass, test.filterTitle, test.field, test.expression});
    return vlm::bench::HeaderRuleSetText(rules);
}

std::string SieveScript() {
    std::string script = "require [\"regex\", \"fileinto\"];\n";
    for (const HeaderTest& test : kTests)
        script += "if " + std::string(test.sieve) + " { fileinto \"hit-" + test.label + "\"; }\n";
    return script;
}

std::string MaildropFilter() {
    std::string filter;
    for (const HeaderTest& test : kTests)
        filter += "if (" + std::string(test.maildrop) + ")\n    echo \"hit-" + test.label + "\"\n";
    return filter + "exit\n";
}

bool WriteFile(const fs::path& path, std::string_view text, fs::perms perms = fs::perms::none) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    std::error_code error;
    if (out && perms != fs::perms::none)
        fs::permissions(path, perms, error);
    return out && !error;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Lines of text that start with prefix[i] and end with suffix, counted for each i.
HitCounts CountLines(const std::string& text, const std::array<std::string, kTests.size()>& prefixes,
                     std::string_view suffix) {
    HitCounts counts{};
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        for (std::size_t i = 0; i < prefixes.size(); ++i)
            counts[i] += line.starts_with(prefixes[i]) && line.ends_with(suffix);
    return counts;
}

// The directory the benchmark works in, and the files of each tool in it.
struct Workspace {
    fs::path home;
    fs::path rules, mbox, maildropMbox, maildropFilter, velmoraOut, maildropOut, sieveOut;
    fs::path mailDir, mboxRoot, sieveDir, sieveScript, sieveConfig, sieveMboxConfig;
    std::vector<std::string> messageFiles;
    std::size_t maildropMessages = 0;
    std::size_t bytes = 0;
};

// The user Dovecot reads the Maildir as: this one, or "nobody" for root.
bool MailUser(uid_t& uid, gid_t& gid) {
    uid = getuid();
    gid = getgid();
    if (uid != 0)
        return true;
    const passwd* nobody = getpwnam("nobody");
    if (!nobody)
        return false;
    uid = nobody->pw_uid;
    gid = nobody->pw_gid;
    return true;
}

bool ChownTree(const fs::path& root, uid_t uid, gid_t gid) {
    bool ok = lchown(root.c_str(), uid, gid) == 0;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root))
        ok = ok && lchown(entry.path().c_str(), uid, gid) == 0;
    return ok;
}

bool Prepare(Workspace& w, std::size_t messages, uint64_t seed) {
    w.rules = w.home / "rules.txt";
    w.mbox = w.home / "corpus.mbox";
    w.maildropMbox = w.home / "maildrop.mbox";
    w.mboxRoot = w.home / "mail";
    w.maildropFilter = w.home / "rules.maildrop";
    w.velmoraOut = w.home / "velmora.out";
    w.maildropOut = w.home / "maildrop.out";
    w.sieveOut = w.home / "sieve.out";
    w.mailDir = w.home / "Maildir";
    w.sieveDir = w.home / "sieve";
    w.sieveScript = w.sieveDir / "rules.sieve";
    w.sieveConfig = w.sieveDir / "dovecot.conf";
    w.sieveMboxConfig = w.sieveDir / "dovecot-mbox.conf";

    uid_t uid = 0;
    gid_t gid = 0;
    std::error_code error;
    for (const char* sub : {"cur", "new", "tmp"})
        fs::create_directories(w.mailDir / sub, error);
    fs::create_directories(w.sieveDir / "run", error);
    fs::create_directories(w.mboxRoot, error);
    if (error || !MailUser(uid, gid))
        return false;

    std::string mbox, maildropMbox;
    const std::vector<std::string> corpus = vlm::bench::MakeSmallMessageCorpus(messages, seed);
    w.maildropMessages = std::min(corpus.size(), kMaildropMessages);
    for (std::size_t i = 0; i < corpus.size(); ++i) {
        vlm::bench::AppendEntry(corpus[i], mbox);
        if (i < w.maildropMessages)
            vlm::bench::AppendEntry(corpus[i], maildropMbox);
        char name[32];
        std::snprintf(name, sizeof name, "%06zu.bench:2,", i + 1);
        w.messageFiles.push_back(w.mailDir / "cur" / name);
        const std::string_view message = vlm::bench::WithoutEnvelope(corpus[i]);
        w.bytes += message.size();
        if (!WriteFile(w.messageFiles.back(), message))
            return false;
    }
    const std::string common = "\nmail_uid = " + std::to_string(uid) + "\nmail_gid = " + std::to_string(gid) +
                               "\nbase_dir = " + (w.sieveDir / "run").string() + "\nlog_path = /dev/stderr\n";
    const std::string config = "mail_location = maildir:" + w.mailDir.string() + common;
    const std::string mboxConfig = "mail_location = mbox:" + w.mboxRoot.string() +
                                   ":INBOX=" + w.mbox.string() + ":INDEX=MEMORY" + common;
    // The home becomes passable for the mail user, who owns the Maildir and the Sieve directory (where
    // sieve-filter keeps the compiled script).
    fs::permissions(w.home, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec, error);
    return !error && WriteFile(w.mbox, mbox) && WriteFile(w.maildropMbox, maildropMbox) &&
           WriteFile(w.rules, RuleSetText()) && WriteFile(w.sieveMboxConfig, mboxConfig) &&
           WriteFile(w.maildropFilter, MaildropFilter(), fs::perms::owner_read | fs::perms::owner_write) &&
           WriteFile(w.sieveScript, SieveScript()) && WriteFile(w.sieveConfig, config) &&
           ChownTree(w.mailDir, uid, gid) && ChownTree(w.mboxRoot, uid, gid) &&
           ChownTree(w.sieveDir, uid, gid);
}

void Keep(ToolResult& result, const Outcome& pass) {
    if (result.best.wallSeconds == 0 || pass.wallSeconds < result.best.wallSeconds)
        result.best = pass;
}

// velmora run over inputs: one mbox, or every message file.
bool RunVelmora(const Workspace& w, const std::vector<std::string>& inputs, ToolResult& result) {
    std::vector<std::string> args{"run", w.rules};
    args.insert(args.end(), inputs.begin(), inputs.end());
    const Outcome pass = Spawn(VELMORA_PATH, args, ChildFiles{{}, w.velmoraOut});
    Keep(result, pass);
    std::array<std::string, kTests.size()> prefixes;
    for (std::size_t i = 0; i < kTests.size(); ++i)
        prefixes[i] = "  " + RuleName(kTests[i]) + " \"";
    result.hits = CountLines(ReadFile(w.velmoraOut), prefixes, "\": matched");
    return pass.ok;
}

// Dovecot's index files of the Maildir (the Maildir's own files starting "dovecot").
void RemoveMaildirIndex(const Workspace& w) {
    std::vector<fs::path> index;
    for (const fs::directory_entry& entry : fs::directory_iterator(w.mailDir))
        if (entry.is_regular_file() && entry.path().filename().string().starts_with("dovecot"))
            index.push_back(entry.path());
    for (const fs::path& path : index)
        fs::remove(path);
}

bool RunSieve(const Workspace& w, const fs::path& config, ToolResult& result) {
    const Outcome pass =
        Spawn("sieve-filter", {"-c", config, w.sieveScript, "INBOX"}, ChildFiles{{}, w.sieveOut});
    Keep(result, pass);
    std::array<std::string, kTests.size()> prefixes;
    for (std::size_t i = 0; i < kTests.size(); ++i)
        prefixes[i] = std::string(" * store message in folder: hit-") + kTests[i].label;
    result.hits = CountLines(ReadFile(w.sieveOut), prefixes, "");
    return pass.ok;
}

bool RunMaildrop(const Workspace& w, ToolResult& result) {
    std::error_code ignored;
    fs::remove(w.maildropOut, ignored);
    Outcome all;
    all.ok = true;
    for (std::size_t i = 0; i < w.maildropMessages; ++i) {
        const std::string& message = w.messageFiles[i];
        const Outcome one = Spawn("maildrop", {w.maildropFilter}, ChildFiles{message, w.maildropOut, true});
        all.ok = all.ok && one.ok;
        all.wallSeconds += one.wallSeconds;
        all.cpuSeconds += one.cpuSeconds;
        all.peakKilobytes = std::max(all.peakKilobytes, one.peakKilobytes);
    }
    Keep(result, all);
    std::array<std::string, kTests.size()> prefixes;
    for (std::size_t i = 0; i < kTests.size(); ++i)
        prefixes[i] = std::string("hit-") + kTests[i].label;
    result.hits = CountLines(ReadFile(w.maildropOut), prefixes, "");
    return all.ok;
}

double Rate(const ToolResult& result) {
    return static_cast<double>(result.messages) / result.best.wallSeconds;
}

// The rows, each pair velmora's row and then the other tool's on the same input.
enum Row : std::size_t {
    kVelmoraMbox,
    kSieveMaildirIndexed,
    kVelmoraMboxAgain,
    kSieveMbox,
    kVelmoraFiles,
    kSieveMaildirNoIndex,
    kVelmoraMaildropMbox,
    kMaildrop,
    kRows
};
using Rows = std::array<ToolResult, kRows>;

// What each pair compares, printed with its ratio.
constexpr std::array<const char*, kRows / 2> kPairs = {
    "velmora mbox / sieve-filter Maildir, index kept between passes",
    "like for like, the same mbox",
    "like for like, the same message files, sieve-filter's index removed",
    "velmora mbox / maildrop, the same messages",
};

void Print(const Workspace& w, std::size_t messages, uint64_t seed, int passes, const Rows& rows) {
    std::printf("corpus: %zu small messages, %.1f MB (seed %llu); fastest of %d passes\n", messages,
                static_cast<double>(w.bytes) / 1e6, static_cast<unsigned long long>(seed), passes);
    for (const HeaderTest& test : kTests)
        std::printf("%-10s velmora  %s\n%-10s sieve    %s\n%-10s maildrop %s\n", test.label, test.expression,
                    "", test.sieve, "", test.maildrop);
    std::printf("%-32s %7s %9s %9s %9s", "row", "msgs", "msgs/s", "wall s", "CPU s");
    for (const HeaderTest& test : kTests)
        std::printf(" %10s", test.label);
    std::printf("\n");
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const ToolResult& row = rows[i];
        std::printf("%-32s %7zu %9.0f %9.3f %9.3f", row.name, row.messages, Rate(row), row.best.wallSeconds,
                    row.best.cpuSeconds);
        for (std::size_t hits : row.hits)
            std::printf(" %10zu", hits);
        std::printf("\n");
        if (i % 2 == 1)
            std::printf("  ratio %.2fx (%.0f / %.0f msgs/s): %s\n", Rate(rows[i - 1]) / Rate(row),
                        Rate(rows[i - 1]), Rate(row), kPairs[i / 2]);
    }
    std::printf("%-70s", "share of the messages");
    for (std::size_t hits : rows[kVelmoraMbox].hits)
        std::printf(" %9.1f%%", 100.0 * static_cast<double>(hits) / static_cast<double>(messages));
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv) {
    const std::size_t messages = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : kDefaultMessages;
    const int passes = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2;
    const uint64_t seed = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : kDefaultSeed;
    if (messages == 0) {
        std::fprintf(stderr, "usage: bench_rules [MESSAGES [PASSES [SEED]]]\n");
        return 2;
    }

    Workspace w;
    w.home = (fs::temp_directory_path() / "velmora-rules-XXXXXX").string();
    std::string home = w.home.string();
    if (!mkdtemp(home.data())) {
        std::fprintf(stderr, "bench_rules: cannot make a temporary directory\n");
        return 1;
    }
    w.home = home;
    setenv("VELMORA_HOME", home.c_str(), 1);
    setenv("HOME", home.c_str(), 1);
    int status = 0;
    if (!Prepare(w, messages, seed) || !Spawn(VELMORA_PATH, {"register"}).ok) {
        std::fprintf(stderr,
                     "bench_rules: cannot write the messages and rules or register the libraries in %s\n",
                     home.c_str());
        status = 1;
    }
    Rows rows{{{"velmora run, mbox", messages, {}, {}},
               {"sieve-filter, Maildir, indexed", messages, {}, {}},
               {"velmora run, mbox", messages, {}, {}},
               {"sieve-filter, same mbox", messages, {}, {}},
               {"velmora run, message files", messages, {}, {}},
               {"sieve-filter, same files, no idx", messages, {}, {}},
               {"velmora run, maildrop's mbox", w.maildropMessages, {}, {}},
               {"maildrop, message files", w.maildropMessages, {}, {}}}};
    // An untimed pass makes the Maildir's index, so that the indexed row reads it from its first pass.
    ToolResult warmUp{"sieve-filter", messages, {}, {}};
    if (status == 0 && !RunSieve(w, w.sieveConfig, warmUp)) {
        std::fprintf(stderr, "bench_rules: sieve-filter failed\n");
        status = 1;
    }
    for (int pass = 0; status == 0 && pass < passes; ++pass) {
        bool ok = RunVelmora(w, {w.mbox}, rows[kVelmoraMbox]) &&
                  RunSieve(w, w.sieveConfig, rows[kSieveMaildirIndexed]) &&
                  RunVelmora(w, {w.mbox}, rows[kVelmoraMboxAgain]) &&
                  RunSieve(w, w.sieveMboxConfig, rows[kSieveMbox]) &&
                  RunVelmora(w, w.messageFiles, rows[kVelmoraFiles]);
        if (ok) {
            RemoveMaildirIndex(w);
            ok = RunSieve(w, w.sieveConfig, rows[kSieveMaildirNoIndex]) &&
                 RunVelmora(w, {w.maildropMbox}, rows[kVelmoraMaildropMbox]) &&
                 RunMaildrop(w, rows[kMaildrop]);
        }
        if (!ok) {
            std::fprintf(stderr, "bench_rules: a run failed\n");
            status = 1;
        }
    }
    if (status == 0) {
        Print(w, messages, seed, passes, rows);
        for (std::size_t i = 1; i < rows.size(); i += 2)
            if (rows[i].hits != rows[i - 1].hits) {
                std::fprintf(stderr, "bench_rules: %s and %s differ in hits\n", rows[i - 1].name,
                             rows[i].name);
                status = 1;
            }
    }
    // A failed run's files stay for a look at what each tool printed.
    if (status == 0) {
        std::error_code ignored;
        fs::remove_all(home, ignored);
    } else {
        std::fprintf(stderr, "bench_rules: the messages, rules and outputs are in %s\n", home.c_str());
    }
    return status;
}
