// `velmora check` over one IMAP folder of MESSAGES messages (default 1,000,000) served by a scripted
// server in Python, every message read (\Seen) and the account taking only unread ones: what listing
// such a folder costs the check, in seconds and peak resident memory (goal: well under 500 MB for
// 1,000,000), and whether it gets through at all (the listing asks for the messages in ranges, so no
// response nears the engine's cap on lines).
//
// usage: bench_check_large [MESSAGES]
#include "bench/ChildProcess.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// One session: LOGIN, SELECT of a folder of argv[1] messages, FETCH of any range, LOGOUT.
const char kServer[] = R"(import socket, sys
count = int(sys.argv[1])
s = socket.socket(); s.bind(("127.0.0.1", 0)); s.listen(1)
print("port", s.getsockname()[1], flush=True)
s.settimeout(60)  # a check that never connects ends the server instead of leaving pclose waiting
c, _ = s.accept(); f = c.makefile("rb"); c.sendall(b"* OK ready\r\n")
for line in f:
    tag, verb, rest = (line.rstrip(b"\r\n").split(b" ", 2) + [b""])[:3]
    verb = verb.upper()
    if verb == b"LOGIN": c.sendall(tag + b" OK [CAPABILITY IMAP4rev1 UIDPLUS] in\r\n")
    elif verb == b"SELECT": c.sendall(b"* %d EXISTS\r\n* OK [UIDVALIDITY 7] ok\r\n%s OK [READ-WRITE] done\r\n" % (count, tag))
    elif verb == b"FETCH":
        first, last = (int(n) for n in rest.split(b" ")[0].split(b":"))
        c.sendall(b"".join(b"* %d FETCH (UID %d FLAGS (\\Seen) RFC822.SIZE 2048)\r\n" % (i, i) for i in range(first, last + 1)) + tag + b" OK done\r\n")
    elif verb == b"LOGOUT": c.sendall(b"* BYE\r\n" + tag + b" OK bye\r\n"); break
    else: c.sendall(tag + b" BAD\r\n")
c.close()
)";

std::string ReadFile(const fs::path& path) {
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

} // namespace

int main(int argc, char** argv) {
    const long messages = argc > 1 ? std::atol(argv[1]) : 1'000'000;
    char pattern[] = "/tmp/bench-check-large-XXXXXX";
    const fs::path home = mkdtemp(pattern);
    setenv("VELMORA_HOME", home.c_str(), 1);
    std::ofstream(home / "server.py") << kServer;
    std::ofstream(home / "password") << "secret\n";
    FILE* server = popen(
        ("exec python3 " + (home / "server.py").string() + " " + std::to_string(messages)).c_str(), "r");
    int port = 0;
    char line[64] = {};
    int status = 1;
    if (server && std::fgets(line, sizeof line, server) && std::sscanf(line, "port %d", &port) == 1) {
        using vlm::bench::Spawn;
        vlm::bench::ChildFiles password;
        password.input = (home / "password").string();
        const std::string accounts = (home / "accounts.txt").string();
        vlm::bench::ChildFiles output;
        output.output = (home / "out").string();
        const vlm::bench::Outcome check =
            Spawn(VELMORA_PATH, {"register"}).ok &&
                    Spawn(VELMORA_PATH,
                          {"accounts", "--accounts", accounts, "add", "imap", "Large", "Account=joe",
                           "Server=127.0.0.1", "Port=" + std::to_string(port), "Timeout=600000",
                           "Flags=0x420", "--password-stdin"},
                          password)
                        .ok
                ? Spawn(VELMORA_PATH, {"check", "--accounts", accounts, RULES_PATH, "Large"}, output)
                : vlm::bench::Outcome{};
        const std::string printed = ReadFile(home / "out");
        std::printf("bench_check_large: velmora check of an IMAP folder of %ld messages, none taken\n",
                    messages);
        std::printf("  %.2f s, peak %.0f MB, printed: %s", check.wallSeconds, check.peakKilobytes / 1024.0,
                    printed.empty() ? "nothing\n" : printed.c_str());
        status = check.ok && printed == "Large (INBOX): 0 fetched, 0 processed, 0 removed\n" ? 0 : 1;
    } else {
        std::fprintf(stderr, "bench_check_large: the scripted server did not start\n");
    }
    if (server)
        pclose(server);
    fs::remove_all(home);
    return status;
}
