// The print service's helper runs without a real renderer: the document server's answers, the time
// limit that stops a renderer with its helpers, a renderer that writes nothing, missing programs, and the
// printer the registry names.
#include "platform/print/ChildRun.h"
#include "platform/print/DocumentServer.h"
#include "platform/print/HtmlRenderer.h"
#include "platform/print/PrintQueue.h"
#include "platform/testing/TempHome.h"
#include "platform/win32/Registry.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace render_run_test {

// A killed helper is given up to two seconds to die before the test calls it alive.
constexpr int kHelperDeathChecks = 200;

// Sends one raw request to the loopback port and returns what the server answers until it closes
// the connection. A failed connect gives an empty answer, which then fails the caller's
// comparisons.
std::string Fetch(int port, const std::string& request) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        // MSG_NOSIGNAL turns a connection the server has already closed into an error; a SIGPIPE
        // would end the whole test process.
        send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        char buffer[4096];
        // recv gives 0 when the server closes and a negative number on an error; both end the
        // loop.
        for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;)
            answer.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    return answer;
}

TEST(DocumentServer, ServesOnlyItsDocumentWithAPolicyThatLoadsNothing) {
    vlm::print::DocumentServer server;
    ASSERT_TRUE(server.Start("<p>doc</p>"));
    const std::string path = server.Url().substr(server.Url().find('/', 7));
    const std::string answer = Fetch(server.Port(), "GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\n");
    // rfind from position 0 can match only at the start, which makes this a test of the answer's
    // first line.
    EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << answer;
    EXPECT_NE(answer.find("Content-Security-Policy: default-src 'none'; style-src 'unsafe-inline'; img-src "
                          "data:; font-src data:; sandbox\r\n"),
              std::string::npos);
    // "<p>doc</p>" is 10 characters long, so the answer has to end with exactly the document.
    EXPECT_EQ(answer.substr(answer.size() - 10), "<p>doc</p>");
    EXPECT_EQ(Fetch(server.Port(), "GET /favicon.ico HTTP/1.1\r\n\r\n").rfind("HTTP/1.1 404", 0), 0u);
    // The added characters alone reach kMaxRequestHead, so together with the method and path the
    // request is over it before a line end has come.
    EXPECT_EQ(Fetch(server.Port(), "GET " + path + std::string(vlm::print::kMaxRequestHead, 'x'))
                  .rfind("HTTP/1.1 400", 0),
              0u);
    // A connection that never sends anything does not hold Stop.
    const int idle = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(server.Port()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(idle, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    server.Stop();
    close(idle);
}

// Gives each test a folder of its own, removed afterwards, and Script, which writes an executable
// shell script there to act as the renderer or the spooler client.
class RenderRun : public testing::Test {
protected:
    RenderRun() {
        std::string pattern = (std::filesystem::temp_directory_path() / "velmora-render-XXXXXX").string();
        folder = mkdtemp(pattern.data());
    }
    ~RenderRun() override { std::filesystem::remove_all(folder); }
    std::string Script(const std::string& name, const std::string& body) const {
        const std::string path = folder + "/" + name;
        // The unnamed stream is closed at the end of this statement, so the script is fully
        // written before it is made executable and run.
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        return path;
    }

    std::string folder;
};

TEST_F(RenderRun, TheTimeLimitStopsTheRendererWithItsHelpers) {
    const std::string helperPid = folder + "/helper.pid";
    // The script starts a sleep in the background, stores its process id from $! and then sleeps
    // itself. Both sleeps last far beyond the 300 ms limit, so they end early only when they are
    // killed.
    const std::string renderer = Script("renderer", "sleep 60 & echo $! > " + helperPid + "\nsleep 60");
    const vlm::print::RenderOutcome outcome = vlm::print::RenderHtmlToPdf(
        "<p>x</p>", folder, folder + "/out.pdf", {renderer, std::chrono::milliseconds(300)});
    EXPECT_EQ(outcome.hr, HRESULT_FROM_WIN32(ERROR_TIMEOUT));
    EXPECT_NE(outcome.problem.find("was stopped"), std::string::npos) << outcome.problem;
    pid_t helper = 0;
    std::ifstream(helperPid) >> helper;
    // 0 would mean the id was never written. Without this stop the missing /proc/0/stat would pass
    // for a helper that is gone.
    ASSERT_GT(helper, 0);
    // Gone, or a zombie waiting for its new parent. The kill is sent when the limit ends; the helper may
    // take a moment to die on a busy machine.
    const auto stateOf = [&] {
        std::string state;
        std::ifstream stat("/proc/" + std::to_string(helper) + "/stat");
        if (stat) {
            std::string pid, name;
            // The stat line begins with the id, the name in parentheses and the state. Reading the
            // name as one word works because "sleep" holds no blank. When the process is gone the
            // file cannot be opened and state stays empty.
            stat >> pid >> name >> state;
        }
        return state;
    };
    std::string state = stateOf();
    // 200 rounds of 10 ms make up the two seconds; a helper that is gone or a zombie ends the loop
    // sooner.
    for (int i = 0; i < kHelperDeathChecks && !state.empty() && state != "Z"; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        state = stateOf();
    }
    EXPECT_TRUE(state.empty() || state == "Z") << state;
}

TEST_F(RenderRun, ARendererThatWritesNothingOrIsMissingFails) {
    // The script succeeds as a process but leaves no PDF, only a line in the form of Chromium's
    // log.
    const std::string silent = Script("silent", "echo '[1:1:0:ERROR:x.cc:1] Page load failed: net::ERR_X'");
    vlm::print::RenderOutcome outcome = vlm::print::RenderHtmlToPdf("<p>x</p>", folder, folder + "/out.pdf",
                                                                    {silent, std::chrono::seconds(10)});
    EXPECT_EQ(outcome.hr, HRESULT_FROM_WIN32(ERROR_INVALID_DATA));
    // The problem text carries the message of that line without its bracketed prefix.
    EXPECT_EQ(outcome.problem, "the renderer wrote no document: Page load failed: net::ERR_X");
    outcome = vlm::print::RenderHtmlToPdf("<p>x</p>", folder, folder + "/out.pdf",
                                          {folder + "/missing", std::chrono::seconds(10)});
    EXPECT_EQ(outcome.hr, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));

    // out.pdf was never written, but that plays no part: a client that cannot be started does not
    // get to open it.
    const vlm::print::SpoolOutcome spooled = vlm::print::SubmitPdf(
        folder + "/out.pdf", "t", folder, {folder + "/missing-lp", std::chrono::seconds(10)});
    EXPECT_EQ(spooled.hr, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
}

// A helper that does not start gives the code the process stand-in gives for the same program.
TEST_F(RenderRun, AHelperThatDoesNotStartGivesThePlatformsCode) {
    // The script would run as it is; the start fails because the next statement leaves it without
    // execute permission.
    const std::string file = Script("plain", "true");
    std::filesystem::permissions(file,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const std::string garbage = folder + "/garbage";
    // The literal is in two pieces because "E" is a hex digit and would otherwise be read as part
    // of the escape \x7f. The file thus begins like an ELF program but has no valid header behind
    // it.
    std::ofstream(garbage) << "\x7f"
                           << "ELF not really";
    std::filesystem::permissions(garbage, std::filesystem::perms::owner_all);
    // The causes, in order: no such file, a path that treats a plain file as a folder, a file
    // without execute permission, and an executable file that is no program.
    const struct {
        std::string program;
        DWORD error;
    } cases[] = {
        {folder + "/missing", ERROR_FILE_NOT_FOUND},
        {file + "/below", ERROR_PATH_NOT_FOUND},
        {file, ERROR_ACCESS_DENIED},
        {garbage, ERROR_BAD_EXE_FORMAT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        const vlm::print::ChildOutcome outcome =
            vlm::print::RunChild({c.program}, folder + "/output", std::chrono::seconds(10));
        EXPECT_FALSE(outcome.started);
        EXPECT_EQ(outcome.error, c.error);
    }
}

TEST_F(RenderRun, TheSpoolerGetsTheRegistrysPrinterAndTheTitle) {
    vlm::testing::TempHome home;
    const std::string arguments = folder + "/arguments";
    // The script writes its arguments to a file and prints an answer. echo joins the arguments
    // with blanks, so the file shows their order but not where one ends.
    const std::string client =
        Script("lp", "echo \"$@\" > " + arguments + "\necho 'request id is q-7 (1 file(s))'");
    EXPECT_EQ(vlm::print::DefaultPrinterName(), "");
    vlm::print::SpoolOutcome outcome =
        vlm::print::SubmitPdf("/x.pdf", "My job", folder, {client, std::chrono::seconds(10)});
    EXPECT_EQ(outcome.hr, S_OK);
    EXPECT_EQ(outcome.answer, "request id is q-7 (1 file(s))");
    std::string line;
    std::getline(std::ifstream(arguments) >> std::ws, line);
    // With no printer name found the "-d" option is left out altogether, and the client chooses
    // its own default.
    EXPECT_EQ(line, "-t My job -- /x.pdf");

    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, vlm::print::kWindowsSettingsKey, 0, nullptr, 0, KEY_WRITE,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // An array and not a pointer, so that sizeof gives the text's length with its terminating
    // zero.
    const char device[] = "Office,winspool,Ne01:";
    RegSetValueExA(key, "Device", 0, REG_SZ, reinterpret_cast<const BYTE*>(device), sizeof device);
    RegCloseKey(key);
    EXPECT_EQ(vlm::print::DefaultPrinterName(), "Office");
    // The ">" in the script empties the file before writing, so it then holds the arguments of
    // this second run alone.
    outcome = vlm::print::SubmitPdf("/x.pdf", "t", folder, {client, std::chrono::seconds(10)});
    std::ifstream read(arguments);
    std::getline(read, line);
    EXPECT_EQ(line, "-d Office -t t -- /x.pdf");
}

} // namespace render_run_test
