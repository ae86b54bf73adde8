// Times a mail client's login to `velmora broker` on an IMAP account, which logs in to the IMAP server,
// selects the folder and lists it before it answers PASS, beside the plain listing it rests on: Python's
// imaplib logging in to the same Dovecot, selecting the folder and fetching UID and RFC822.SIZE of every
// message. The goal is a broker login of at most 1.5 times the plain listing.
//
// usage: bench_imap_login [MESSAGES [PASSES]]   (defaults 30000, 3)
//
// MESSAGES small messages are seeded into a private Dovecot's Maildir, and one untimed listing lets
// Dovecot build its index first. Each pass then times both ways, each its own Python process timing
// itself from its connect to the end of the listing (for the broker: PASS answered, then STAT); the
// figures are each way's fastest pass. A way that lists another count of messages fails the run.
#include "DovecotServer.h"
#include "bench/HeaderRuleSet.h"
#include "platform/testing/PeerProcess.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kDefaultMessages = 30000;
constexpr int kDefaultPasses = 3;
constexpr const char* kUser = "bench";
constexpr const char* kAccount = "Bench";
constexpr const char* kPassword = "bench-secret";
// The broker's account gives up on a silent Dovecot after this; far above a listing's time.
constexpr int kServerTimeoutMs = 600000;
constexpr const char* kListening = "listening on 127.0.0.1:";

// Prints the messages listed and the seconds taken: "imap" lists with imaplib, "pop3" logs in to the
// broker with poplib.
constexpr const char* kClient = R"(import imaplib, poplib, sys, time
way, port, user, password = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
start = time.perf_counter()
if way == 'imap':
    m = imaplib.IMAP4('127.0.0.1', port, timeout=600)
    m.login(user, password)
    n = int(m.select('INBOX')[1][0])
    listed = len(m.fetch('1:%d' % n, '(UID RFC822.SIZE)')[1])
    seconds = time.perf_counter() - start
    m.logout()
else:
    p = poplib.POP3('127.0.0.1', port, timeout=600)
    p.user(user)
    p.pass_(password)
    listed = p.stat()[0]
    seconds = time.perf_counter() - start
    p.quit()
print(listed, seconds)
)";

std::string Message(std::size_t i) {
    const std::string n = std::to_string(i);
    return "From: sender" + n + "@example.org\r\nTo: joe@example.org\r\nSubject: message " + n +
           "\r\nMessage-ID: <" + n + "@bench.example.org>\r\n\r\nThe text of message " + n + ".\r\n";
}

int Velmora(const std::vector<std::string>& args, const std::string& input = {}) {
    std::string command = VELMORA_PATH;
    for (const std::string& arg : args)
        command += " '" + arg + "'";
    command += " >/dev/null";
    FILE* pipe = popen(command.c_str(), "w");
    if (!pipe)
        return -1;
    std::fputs(input.c_str(), pipe);
    return pclose(pipe);
}

// The seconds one way took; throws unless it listed messages.
double TimeWay(const fs::path& client, const char* way, int port, const char* user, std::size_t messages) {
    const std::string command = "python3 '" + client.string() + "' " + way + " " + std::to_string(port) +
                                " " + user + " " + kPassword;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        throw std::runtime_error("cannot run python3");
    std::size_t listed = 0;
    double seconds = 0;
    const int read = std::fscanf(pipe, "%zu %lf", &listed, &seconds);
    if (pclose(pipe) != 0 || read != 2 || listed != messages)
        throw std::runtime_error(std::string(way) + " listed " + std::to_string(listed) + " of " +
                                 std::to_string(messages) + " messages");
    return seconds;
}

int Run(std::size_t messages, int passes, const fs::path& home) {
    DovecotServer dovecot;
    dovecot.AddUser(kUser, kPassword);
    for (std::size_t i = 0; i < messages; ++i)
        dovecot.SeedMessage(kUser, Message(i));
    const fs::path client = home / "client.py";
    std::ofstream(client) << kClient;
    const std::string rules = (home / "rules.txt").string();
    std::ofstream(rules) << vlm::bench::HeaderTestsRuleSetText();
    if (Velmora({"register"}) != 0 ||
        Velmora({"accounts", "add", "imap", kAccount, std::string("Account=") + kUser, "Server=127.0.0.1",
                 "Port=" + std::to_string(dovecot.ImapPort()), "Timeout=" + std::to_string(kServerTimeoutMs),
                 "IMAPFolder=INBOX", "CheckFolder=1", "LimitFlags=4", "--password-stdin"},
                std::string(kPassword) + "\n") != 0)
        throw std::runtime_error("cannot register the libraries or add the account");
    const vlm::testing::PeerProcess broker({VELMORA_PATH, "broker", "--listen", "127.0.0.1:0", rules},
                                           "velmora broker", kListening);

    TimeWay(client, "imap", dovecot.ImapPort(), kUser, messages);
    double listing = 1e9;
    double login = 1e9;
    for (int pass = 0; pass < passes; ++pass) {
        listing = std::min(listing, TimeWay(client, "imap", dovecot.ImapPort(), kUser, messages));
        login = std::min(login, TimeWay(client, "pop3", broker.Port(), kAccount, messages));
    }
    const double count = static_cast<double>(messages);
    std::printf("bench_imap_login: %zu messages in Dovecot's Maildir, fastest of %d passes\n", messages,
                passes);
    std::printf("  %-34s %7.3f s %9.0f msgs/s\n", "imaplib listing (UID RFC822.SIZE)", listing,
                count / listing);
    std::printf("  %-34s %7.3f s %9.0f msgs/s\n", "velmora broker login (IMAP account)", login,
                count / login);
    std::printf("  ratio login/listing: %.2f (%.0f / %.0f msgs/s, %zu messages; goal <= 1.5)\n",
                login / listing, count / login, count / listing, messages);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::size_t messages = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : kDefaultMessages;
    const int passes = argc > 2 ? std::atoi(argv[2]) : kDefaultPasses;
    if (messages == 0 || passes <= 0) {
        std::fprintf(stderr, "usage: bench_imap_login [MESSAGES [PASSES]]\n");
        return 2;
    }
    std::string home = (fs::temp_directory_path() / "bench-imap-login-XXXXXX").string();
    if (!mkdtemp(home.data())) {
        std::fprintf(stderr, "bench_imap_login: cannot make a temporary directory\n");
        return 1;
    }
    setenv("VELMORA_HOME", home.c_str(), 1);
    int status = 1;
    try {
        status = Run(messages, passes, home);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_imap_login: %s\n", e.what());
    }
    std::error_code ignored;
    fs::remove_all(home, ignored);
    return status;
}
