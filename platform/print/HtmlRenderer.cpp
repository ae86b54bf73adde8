/*
 * Turns HTML into a PDF by running a headless browser against a temporary document server and
 * judging the result by the file it leaves. RenderHtmlToPdf starts the server, holds a refusing
 * port as the browser's proxy, runs the program through RunChild and stops the server once the run
 * is over. Failures come back as an HRESULT with a text, which quotes the program's log when no
 * document was written.
 */
#include "platform/print/HtmlRenderer.h"

#include "platform/print/ChildRun.h"
#include "platform/print/DocumentServer.h"
#include "platform/win32/WinError.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <filesystem>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vlm::print {
namespace {

constexpr long kMaxRenderSeconds = 3600;

// A loopback port held bound without listening: connections to it are refused while it is held, and
// no other program can take it meanwhile.
class RefusingPort {
public:
    RefusingPort() {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // Binding to port 0 lets the system choose a free port, which getsockname reads back. When
        // a step fails port_ stays 0, and Port falls back to its fixed number.
        if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port_ = ntohs(address.sin_port);
    }
    ~RefusingPort() {
        if (fd_ >= 0)
            close(fd_);
    }
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    // 9 (discard) when no port could be held: still nothing a renderer can reach on most hosts.
    int Port() const { return port_ ? port_ : 9; }

private:
    int fd_ = -1;
    int port_ = 0;
};

// Passed to LastLines as its filter: lines about the message bus are dropped, so they do not hide
// the complaint that is reported.
bool RendererComplaint(const std::string& line) {
    return line.find("dbus") == std::string::npos &&
           line.find("Failed to connect to the bus") == std::string::npos;
}

} // namespace

const RenderOptions& DefaultRenderOptions() {
    // The static is initialised once, even with several threads calling, so later changes to the
    // environment have no effect.
    static const RenderOptions options = [] {
        RenderOptions read;
        if (const char* program = std::getenv("VELMORA_PRINT_RENDERER"); program && *program)
            read.program = program;
        if (const char* seconds = std::getenv("VELMORA_PRINT_TIME_LIMIT")) {
            const long value = std::strtol(seconds, nullptr, 10);
            // Text without a leading number reads as 0 and is ignored like any value outside the
            // range: "abc", "0" and "7200" all leave the default of 120 seconds.
            if (value >= 1 && value <= kMaxRenderSeconds)
                read.timeLimit = std::chrono::seconds(value);
        }
        return read;
    }();
    return options;
}

RenderOutcome RenderHtmlToPdf(const std::string& html, const std::string& workFolder,
                              const std::string& pdfPath, const RenderOptions& options) {
    DocumentServer server;
    if (!server.Start(html))
        return {E_FAIL, "no loopback port for the document"};
    // This has to outlive the run: its destructor frees the port, which another program could then
    // listen on and so receive the browser's proxied requests.
    const RefusingPort proxy;
    // The bypass list first removes the browser's built-in exception for loopback addresses and
    // then exempts the document server's host and port, so the document is fetched directly while
    // other loopback requests go to the refusing proxy.
    std::vector<std::string> arguments = {
        options.program,
        "--headless",
        "--user-data-dir=" + workFolder + "/profile",
        "--no-first-run",
        "--no-default-browser-check",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
        "--disable-extensions",
        "--disable-default-apps",
        "--disable-features=Translate,MediaRouter,OptimizationHints",
        "--proxy-server=127.0.0.1:" + std::to_string(proxy.Port()),
        "--proxy-bypass-list=<-loopback>;" + server.HostAndPort(),
        "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1",
        "--no-pdf-header-footer",
        "--print-to-pdf=" + pdfPath,
    };
    // Its sandbox refuses to start as root; the document is cut off from everything anyway.
    if (geteuid() == 0)
        arguments.push_back("--no-sandbox");
    arguments.push_back(server.Url());

    const std::string log = workFolder + "/renderer.log";
    // RunChild returns after the program has ended or been killed, so the server is no longer
    // needed when it is stopped next.
    const ChildOutcome run = RunChild(arguments, log, options.timeLimit);
    server.Stop();
    if (!run.started)
        return {HRESULT_FROM_WIN32(run.error), "cannot start " + options.program};
    // A timeout is reported before the file is looked at, so a PDF left by a stopped run does not
    // count as success. The limit is given in whole seconds: 120000 ms reads as 120.
    if (run.timedOut)
        return {
            HRESULT_FROM_WIN32(ERROR_TIMEOUT),
            "the renderer took longer than " +
                std::to_string(std::chrono::duration_cast<std::chrono::seconds>(options.timeLimit).count()) +
                " seconds and was stopped"};
    std::error_code error;
    // The file decides, not the exit code: it must be a regular file and not empty. The error_code
    // overloads report a missing path without throwing.
    if (!std::filesystem::is_regular_file(pdfPath, error) ||
        std::filesystem::file_size(pdfPath, error) == 0) {
        // The last log line that passes the filter is added without its bracketed prefix, so
        // "[1:2:3:ERROR:x] No space" contributes "No space". An empty log leaves the general text
        // alone.
        std::string problem = "the renderer wrote no document";
        // Its log lines open with "[process:thread:time:LEVEL:source] ".
        if (std::string said = LastLines(log, 1, RendererComplaint); !said.empty())
            problem += ": " + (said.front() == '[' && said.find("] ") != std::string::npos
                                   ? said.substr(said.find("] ") + 2)
                                   : said);
        return {HRESULT_FROM_WIN32(ERROR_INVALID_DATA), problem};
    }
    return {};
}

} // namespace vlm::print
