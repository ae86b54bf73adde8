// Fetches the same messages from a private Dovecot with `velmora check` over POP3 and over IMAP, keeping
// them and removing them (bench_rules' three regular-expression filters as the rule set), beside a plain
// POP3 client (one RETR after the other) and getmail6 (POP3 into a Maildir, keeping them), and prints
// msgs/s of each and its ratio to the plain retrieval (the goal for velmora check is 0.5 or more).
//
// usage: bench_check [MESSAGES [PASSES [SEED]]]   (defaults 2000, 2, 2045)
//
// The messages are the mixed corpus (MessageCorpus.h) seeded into the Maildir without a leading mbox
// "From " line, again before each removing check; after each seeding one POP3 session lists them, so
// that no way pays for Dovecot's first look at new mail. Each check runs as its own process on a fresh
// copy of the accounts file (an empty history) and is timed from its start to its exit; the start-up
// alone (a check of an empty maildrop) is printed beside it; BENCH_CHECK_WRAP, when set, is a command
// the checks run under (e.g. "perf record -g -o FILE"). The plain client is timed from the first
// RETR to the last end line, getmail (over the first kGetmailMessages) from its start to its exit. Figures
// are those of each way's fastest pass; a check that does not fetch (and, removing, remove) every message
// fails the run.
#include "DovecotServer.h"
#include "bench/ChildProcess.h"
#include "bench/HeaderRuleSet.h"
#include "bench/MessageCorpus.h"
#include "bench/PlainPop3.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using vlm::bench::ChildFiles;
using vlm::bench::Outcome;
using vlm::bench::Spawn;

constexpr std::size_t kDefaultMessages = 2000;
constexpr int kDefaultPasses = 2;
constexpr uint64_t kDefaultSeed = 2045;
constexpr const char* kUser = "bench";
constexpr const char* kEmptyUser = "empty";
constexpr const char* kPassword = "bench-secret";
// The accounts give up on a silent Dovecot after this; far above any one message's read.
constexpr int kServerTimeoutMs = 60000;
constexpr const char* kGetmail = "/usr/bin/getmail";
// getmail forks a Python child and syncs twice per message, which makes it slower than the others by
// far: it takes this many of the messages, so that a run stays short.
constexpr std::size_t kGetmailMessages = 200;
constexpr const char* kGetmailPython = "/usr/bin/python3"; // the one getmail is installed for
// getmail waits for each delivery's child through a SIGCHLD handler and a condition, which miss a child
// that exits before the wait starts: it then waits out its time-out and fails. It runs with a plain
// waitpid instead.
constexpr const char* kGetmailShim = R"(import os, runpy, sys
from getmailcore import baseclasses, exceptions
def wait_for_child(self, childpid):
    pid, status = os.waitpid(childpid, 0)
    if not os.WIFEXITED(status):
        raise exceptions.getmailOperationError('child pid %d failed to exit' % pid)
    return os.WEXITSTATUS(status)
baseclasses.ForkingBase._prepare_child = lambda self: None
baseclasses.ForkingBase._wait_for_child = wait_for_child
sys.argv.pop(0)
runpy.run_path(sys.argv[0], run_name='__main__')
)";

// Flags: checked by hand (0x20), and removing (0x2).
struct CheckWay {
    const char* label;
    const char* account;
    const char* kind;
    bool remove;
};
constexpr CheckWay kWays[] = {
    {"velmora check POP3 keep", "Pop3Keep", "pop3", false},
    {"velmora check IMAP keep", "ImapKeep", "imap", false},
    {"velmora check POP3 remove", "Pop3Remove", "pop3", true},
    {"velmora check IMAP remove", "ImapRemove", "imap", true},
};

// getmail refuses to deliver as root: it then delivers as nobody, into a Maildir of nobody's.
void GiveToNobody(const fs::path& home, const fs::path& maildir) {
    const passwd* nobody = getpwnam("nobody");
    if (!nobody)
        throw std::runtime_error("there is no user nobody for getmail to deliver as");
    fs::permissions(home, fs::perms::others_exec, fs::perm_options::add);
    for (const fs::path& path : {maildir, maildir / "cur", maildir / "new", maildir / "tmp"})
        if (chown(path.c_str(), nobody->pw_uid, nobody->pw_gid) != 0)
            throw std::runtime_error("cannot give " + path.string() + " to nobody");
}

// The words of $BENCH_CHECK_WRAP (a profiler's command, say) followed by velmora's path.
std::vector<std::string> Wrapper() {
    std::vector<std::string> words;
    std::istringstream wrap(std::getenv("BENCH_CHECK_WRAP") ? std::getenv("BENCH_CHECK_WRAP") : "");
    for (std::string word; wrap >> word;)
        words.push_back(word);
    words.push_back(VELMORA_PATH);
    return words;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class Bench {
public:
    Bench(std::size_t messages, uint64_t seed, fs::path home)
        : home_(std::move(home)), messages_(vlm::bench::MakeMessageCorpus(messages, seed)) {
        for (std::string& message : messages_) {
            // A Maildir file holds the message alone.
            if (message.rfind("From ", 0) == 0)
                message.erase(0, message.find('\n') + 1);
            corpusBytes_ += message.size();
        }
        dovecot_.AddUser(kUser, kPassword);
        dovecot_.AddUser(kEmptyUser, kPassword);
        rules_ = (home_ / "rules.txt").string();
        std::ofstream(rules_) << vlm::bench::HeaderTestsRuleSetText();
        template_ = (home_ / "accounts-template.txt").string();
        if (!Spawn(VELMORA_PATH, {"register"}).ok)
            throw std::runtime_error("velmora register failed");
        for (const CheckWay& way : kWays)
            AddAccount(way.kind, way.account, kUser, way.remove);
        AddAccount("pop3", "Empty", kEmptyUser, false);
        WriteGetmailFiles();
    }

    std::size_t Messages() const { return messages_.size(); }
    std::size_t GetmailMessages() const { return std::min(messages_.size(), kGetmailMessages); }
    std::size_t CorpusBytes() const { return corpusBytes_; }

    // Fills the maildrop with the corpus and has one POP3 session list it.
    void Seed() {
        dovecot_.ClearMailbox(kUser);
        for (const std::string& message : messages_)
            dovecot_.SeedMessage(kUser, message);
        vlm::bench::PlainPop3 client(dovecot_.Pop3Port());
        client.ReadUntil("\r\n");
        client.Command(std::string("USER ") + kUser);
        client.Command(std::string("PASS ") + kPassword);
        client.Command("UIDL");
        client.ReadUntil("\r\n.\r\n");
        client.Command("QUIT");
    }

    double Plain() {
        return vlm::bench::RetrieveAll(dovecot_.Pop3Port(), kUser, kPassword, messages_.size()).seconds;
    }

    double Getmail() {
        const fs::path maildir = home_ / "getmail-maildir";
        fs::remove_all(maildir);
        for (const char* sub : {"cur", "new", "tmp"})
            fs::create_directories(maildir / sub);
        if (getuid() == 0)
            GiveToNobody(home_, maildir);
        const Outcome run =
            Spawn(kGetmailPython, {(home_ / "getmail-shim.py").string(), kGetmail, "--getmaildir",
                                   (home_ / "getmail").string(), "--rcfile", "getmailrc", "--quiet"});
        const auto delivered = static_cast<std::size_t>(
            std::distance(fs::directory_iterator(maildir / "new"), fs::directory_iterator()));
        if (!run.ok || delivered != GetmailMessages())
            throw std::runtime_error("getmail delivered " + std::to_string(delivered) + " of " +
                                     std::to_string(GetmailMessages()) + " messages");
        return run.wallSeconds;
    }

    // One check of the way's account on a fresh copy of the accounts file; its wall seconds.
    double Check(const CheckWay& way) {
        const Outcome run = RunCheck(way.account);
        // An IMAP account's line names the folder it read.
        const std::string expected =
            std::string(way.account) + (std::string_view(way.kind) == "imap" ? " (INBOX): " : ": ") +
            std::to_string(messages_.size()) + " fetched, " + std::to_string(messages_.size()) +
            " processed, " + std::to_string(way.remove ? messages_.size() : 0) + " removed\n";
        if (!run.ok || lastOutput_ != expected)
            throw std::runtime_error(std::string(way.label) + " printed \"" + lastOutput_ + "\", not \"" +
                                     expected + "\"");
        if (way.remove && !dovecot_.Messages(kUser).empty())
            throw std::runtime_error(std::string(way.label) + " left messages on the server");
        return run.wallSeconds;
    }

    double StartUp() {
        const Outcome run = RunCheck("Empty");
        if (!run.ok)
            throw std::runtime_error("velmora check of an empty maildrop failed: " + lastOutput_);
        return run.wallSeconds;
    }

private:
    void AddAccount(const char* kind, const char* name, const char* user, bool remove) {
        const fs::path password = home_ / "password";
        std::ofstream(password) << kPassword << "\n";
        ChildFiles files;
        files.input = password.string();
        const Outcome added =
            Spawn(VELMORA_PATH,
                  {"accounts", "--accounts", template_, "add", kind, name, std::string("Account=") + user,
                   "Server=127.0.0.1",
                   "Port=" + std::to_string(std::string_view(kind) == "pop3" ? dovecot_.Pop3Port()
                                                                             : dovecot_.ImapPort()),
                   "Timeout=" + std::to_string(kServerTimeoutMs), remove ? "Flags=0x22" : "Flags=0x20",
                   "--password-stdin"},
                  files);
        if (!added.ok)
            throw std::runtime_error(std::string("cannot add the account ") + name);
    }

    void WriteGetmailFiles() {
        fs::create_directories(home_ / "getmail");
        std::ofstream(home_ / "getmail-shim.py") << kGetmailShim;
        std::ofstream(home_ / "getmail" / "getmailrc")
            << "[retriever]\ntype = SimplePOP3Retriever\nserver = 127.0.0.1\nport = " << dovecot_.Pop3Port()
            << "\nusername = " << kUser << "\npassword = " << kPassword
            << "\n\n[destination]\ntype = Maildir\n"
            << "path = " << (home_ / "getmail-maildir").string() << "/\n"
            << (getuid() == 0 ? "user = nobody\n" : "")
            << "\n[options]\nread_all = true\ndelete = false\nverbose = 0\nmax_messages_per_session = "
            << GetmailMessages() << "\n";
    }

    Outcome RunCheck(const char* account) {
        const std::string accounts = (home_ / "accounts.txt").string(),
                          output = (home_ / "check-out").string();
        fs::copy_file(template_, accounts, fs::copy_options::overwrite_existing);
        ChildFiles files;
        files.output = output;
        std::vector<std::string> command = Wrapper();
        command.insert(command.end(), {"check", "--accounts", accounts, rules_, account});
        const std::string program = command.front();
        command.erase(command.begin());
        const Outcome run = Spawn(program, command, files);
        lastOutput_ = ReadFile(output);
        return run;
    }

    DovecotServer dovecot_;
    fs::path home_;
    std::vector<std::string> messages_;
    std::size_t corpusBytes_ = 0;
    std::string rules_;
    std::string template_;
    std::string lastOutput_;
};

void Keep(double& best, double seconds) {
    if (best == 0 || seconds < best)
        best = seconds;
}

int Run(std::size_t messages, int passes, uint64_t seed, const fs::path& home) {
    Bench bench(messages, seed, home);
    double plain = 0, getmail = 0, startUp = 0;
    std::map<std::string, double> checks;
    for (int pass = 0; pass < passes; ++pass) {
        bench.Seed();
        Keep(plain, bench.Plain());
        Keep(getmail, bench.Getmail());
        Keep(startUp, bench.StartUp());
        for (const CheckWay& way : kWays) {
            if (way.remove)
                bench.Seed();
            Keep(checks[way.label], bench.Check(way));
        }
    }
    const double count = static_cast<double>(bench.Messages());
    std::printf("bench_check: %zu messages of the mixed corpus (seed %llu, %.1f MB), fastest of %d passes\n",
                bench.Messages(), static_cast<unsigned long long>(seed),
                static_cast<double>(bench.CorpusBytes()) / 1e6, passes);
    const double plainRate = count / plain;
    const auto print = [&](const std::string& label, double seconds, std::size_t taken) {
        const double rate = static_cast<double>(taken) / seconds;
        std::printf("  %-27s %8.0f msgs/s  %7.3f s for %5zu  ratio to plain %.2f (%.0f / %.0f msgs/s)\n",
                    label.c_str(), rate, seconds, taken, rate / plainRate, rate, plainRate);
    };
    print("plain POP3 RETR", plain, bench.Messages());
    print("getmail6 POP3 keep", getmail, bench.GetmailMessages());
    for (const CheckWay& way : kWays)
        print(way.label, checks[way.label], bench.Messages());
    std::printf("  velmora check start-up %.3f s (a check of an empty maildrop, included above); goal: ratio "
                ">= 0.5\n",
                startUp);
    std::printf("  without the start-up (check's seconds less %.3f s):\n", startUp);
    for (const CheckWay& way : kWays)
        if (checks[way.label] > startUp)
            print(std::string(way.label).replace(0, 7, "  "), checks[way.label] - startUp, bench.Messages());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::size_t messages = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : kDefaultMessages;
    const int passes = argc > 2 ? std::atoi(argv[2]) : kDefaultPasses;
    const uint64_t seed = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : kDefaultSeed;
    if (messages == 0 || passes <= 0) {
        std::fprintf(stderr, "usage: bench_check [MESSAGES [PASSES [SEED]]]\n");
        return 2;
    }
    std::string home = (fs::temp_directory_path() / "bench-check-XXXXXX").string();
    if (!mkdtemp(home.data())) {
        std::fprintf(stderr, "bench_check: cannot make a temporary directory\n");
        return 1;
    }
    setenv("VELMORA_HOME", home.c_str(), 1);
    int status = 1;
    try {
        status = Run(messages, passes, seed, home);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_check: %s\n", e.what());
    }
    std::error_code ignored;
    fs::remove_all(home, ignored);
    return status;
}
