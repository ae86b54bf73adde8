// bench_startup: what a velmora command costs before its first message, beside /bin/true. Rows: /bin/true,
// `velmora --help`, `velmora run RULES` over one message of one header field with samples/rules.txt and with
// a rule whose HTTP Reader has no address or whose Python Script Component sets a variable, and `velmora
// check` of an empty POP3 maildrop (a minimal server of this process on a free loopback port) with
// samples/rules.txt and with the Python rule, which then never runs. Each row prints the wall and CPU
// milliseconds of every pass and the runs per second of the fastest; the goal for run and check is 50 ms or
// less on a quiet machine. Each pass is its own process in a temporary VELMORA_HOME where the libraries are
// registered first. Arguments: PASSES (2).
#include "bench/ChildProcess.h"
#include "bench/LoopbackListener.h"
#include "bench/ProcessingRuleSet.h"

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using vlm::bench::ChildFiles;
using vlm::bench::HTTPReaderComponentText;
using vlm::bench::Outcome;
using vlm::bench::ProcessingRuleSetText;
using vlm::bench::Spawn;

// A POP3 server of one empty maildrop: every command is accepted, every listing is empty.
class EmptyMaildrop {
public:
    EmptyMaildrop() : listener_(ListenOnLoopback(port_)), thread_([this] { Serve(); }) {}

    ~EmptyMaildrop() {
        stopping_ = true;
        shutdown(listener_, SHUT_RDWR);
        if (thread_.joinable())
            thread_.join();
        close(listener_);
    }

    int Port() const { return port_; }

private:
    void Serve() {
        while (!stopping_) {
            const int client = accept(listener_, nullptr, nullptr);
            if (client < 0)
                return;
            Session(client);
            close(client);
        }
    }

    static void Session(int client) {
        Send(client, "+OK ready\r\n");
        std::string buffer;
        char chunk[512];
        for (;;) {
            const std::size_t end = buffer.find("\r\n");
            if (end == std::string::npos) {
                const ssize_t got = read(client, chunk, sizeof chunk);
                if (got <= 0)
                    return;
                buffer.append(chunk, static_cast<std::size_t>(got));
                continue;
            }
            std::string command = buffer.substr(0, end);
            buffer.erase(0, end + 2);
            for (char& c : command)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            if (command == "CAPA" || command == "UIDL" || command == "LIST")
                Send(client, "+OK\r\n.\r\n");
            else if (command == "STAT")
                Send(client, "+OK 0 0\r\n");
            else if (command.starts_with("QUIT")) {
                Send(client, "+OK bye\r\n");
                return;
            } else
                Send(client, "+OK\r\n");
        }
    }

    // A client gone before its answer costs the answer, not the benchmark (no SIGPIPE).
    static void Send(int client, std::string_view text) {
        send(client, text.data(), text.size(), MSG_NOSIGNAL);
    }

    int port_ = 0;
    int listener_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

// One processing rule whose HTTP Reader fetches nothing.
std::string ReaderRules() {
    return ProcessingRuleSetText("Fetch pages", HTTPReaderComponentText("Timeout=120\r\nURLCount=0\r\n"));
}

// One processing rule whose Python Script Component sets its variable.
std::string PythonRules() {
    return ProcessingRuleSetText(
        "Script",
        "component {1BD4AF72-FA25-4D85-85FF-22B90C23EC0F}\r\n{\r\n"
        "component Component {078BFB99-D1D9-4366-9310-73271B79B2F9}\r\n{\r\n"
        "RenderTitle='Work'\r\nScriptName='Work1'\r\nCategory=4\r\nFlags=0\r\nString='b.value = 1'\r\n}\r\n"
        "CustomString='b'\r\n}\r\n");
}

struct Row {
    std::string label;
    std::string program;
    std::vector<std::string> args;
};

bool Measure(const Row& row, int passes) {
    std::printf("%-48s", row.label.c_str());
    double fastest = 0;
    for (int pass = 0; pass < passes; ++pass) {
        const Outcome run = Spawn(row.program, row.args);
        if (!run.ok) {
            std::printf(" failed\n");
            return false;
        }
        std::printf(" %7.1f %7.1f", run.wallSeconds * 1e3, run.cpuSeconds * 1e3);
        if (pass == 0 || run.wallSeconds < fastest)
            fastest = run.wallSeconds;
    }
    std::printf(" %9.1f\n", 1 / fastest);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    const int passes = argc > 1 ? std::atoi(argv[1]) : 2;
    if (passes <= 0) {
        std::fprintf(stderr, "usage: bench_startup [PASSES]\n");
        return 2;
    }
    EmptyMaildrop maildrop;
    std::string home = (fs::temp_directory_path() / "bench_startup.XXXXXX").string();
    if (!mkdtemp(home.data())) {
        std::perror("bench_startup: mkdtemp");
        return 1;
    }
    setenv("VELMORA_HOME", home.c_str(), 1);
    const std::string message = home + "/subject.eml", readerRules = home + "/reader.txt",
                      pythonRules = home + "/python.txt", accounts = home + "/accounts.txt",
                      password = home + "/password";
    // The least that is a message: `velmora run` refuses an empty file.
    std::ofstream(message, std::ios::binary) << "Subject: startup\n";
    std::ofstream(readerRules, std::ios::binary) << ReaderRules();
    std::ofstream(pythonRules, std::ios::binary) << PythonRules();
    std::ofstream(password) << "bench-secret\n";
    ChildFiles passwordInput;
    passwordInput.input = password;
    int status = 0;
    if (!Spawn(VELMORA_PATH, {"register"}).ok ||
        !Spawn(VELMORA_PATH,
               {"accounts", "--accounts", accounts, "add", "pop3", "Empty", "Account=bench",
                "Server=127.0.0.1", "Port=" + std::to_string(maildrop.Port()), "Flags=0x20",
                "--password-stdin"},
               passwordInput)
             .ok) {
        std::fprintf(stderr, "bench_startup: cannot set up the libraries or the account in %s\n",
                     home.c_str());
        status = 1;
    }
    if (status == 0) {
        const Row rows[] = {
            {"/bin/true", "/bin/true", {}},
            {"velmora --help", VELMORA_PATH, {"--help"}},
            {"velmora run samples/rules.txt (one header)", VELMORA_PATH, {"run", SAMPLE_RULES_PATH, message}},
            {"velmora run HTTP Reader rule (no address)", VELMORA_PATH, {"run", readerRules, message}},
            {"velmora run Python Script rule (one header)", VELMORA_PATH, {"run", pythonRules, message}},
            {"velmora check, Python Script rule",
             VELMORA_PATH,
             {"check", "--accounts", accounts, pythonRules}},
            {"velmora check (empty POP3 maildrop)",
             VELMORA_PATH,
             {"check", "--accounts", accounts, SAMPLE_RULES_PATH}},
        };
        std::printf("%-48s", "");
        for (int pass = 1; pass <= passes; ++pass)
            std::printf("   wall%d    cpu%d", pass, pass);
        std::printf(" %9s\n", "runs/s");
        for (const Row& row : rows)
            if (!Measure(row, passes))
                status = 1;
        std::printf("(milliseconds; runs/s of the fastest pass)\n");
    }
    fs::remove_all(home);
    return status;
}
