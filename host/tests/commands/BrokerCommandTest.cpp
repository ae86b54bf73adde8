// velmora broker as its own process: its arguments, the address it prints, and SIGTERM ending it with
// its sessions.
#include "host/tests/BrokerClient.h"
#include "host/tests/VelmoraRun.h"
#include "platform/testing/TempHome.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace broker_command_test {

namespace {

using vlm::testing::BrokerTestClient;
using vlm::testing::Velmora;

// These tests start the broker as a separate process in two ways. Command lines it must refuse go
// through the Velmora helper, which hands back the exit status and both output streams of a
// finished run. A broker that keeps serving is spawned by hand, so that the test can read its
// address, connect clients and signal it while it runs. Each test has its own TempHome, so the
// accounts, the error output and the log it reads come from that test alone.
const std::string kRules = VLM_SOURCE_DIR "/host/tests/data/broker-rules.txt";

// Status 2 goes with arguments that are malformed, status 1 with well-formed ones that name
// something unusable, such as a host name or a file that is not there.
TEST(BrokerCommand, RefusesBadArgumentsAndWhatItCannotServe) {
    vlm::testing::TempHome home;
    ASSERT_EQ(Velmora(home, {"register"}).status, 0);
    ASSERT_EQ(Velmora(home, {"accounts", "add", "pop3", "Served", "LimitFlags=4"}).status, 0);
    const struct {
        std::vector<std::string> args;
        int status;
        // Only the beginning of the expected error output. A path under the home directory is
        // written from its slash on, because the home is not known when the table is written.
        const char* error;
    } kCases[] = {
        {{"broker"}, 2, "usage: velmora broker"},
        {{"broker", kRules, kRules}, 2, "usage: velmora broker"},
        {{"broker", "--listen", "127.0.0.1", kRules}, 2, "velmora broker: not an address and a port of 0 to"},
        {{"broker", "--listen", "127.0.0.1:65536", kRules}, 2, "velmora broker: not an address and a port"},
        {{"broker", "--listen", kRules}, 2, "velmora broker: not an address and a port"},
        {{"broker", "--listen", "localhost:0", kRules}, 1, "velmora broker: not an IP address: localhost"},
        {{"broker", home.Path() + "/none.txt"}, 1, "velmora broker: "},
        {{"broker", "--accounts", home.Path() + "/nosuch.txt", kRules},
         1,
         "velmora broker: no accounts file /nosuch.txt"},
    };
    for (const auto& step : kCases) {
        const vlm::testing::Outcome run = Velmora(home, step.args);
        EXPECT_EQ(run.status, step.status) << step.args.back() << run.err;
        std::string error = step.error;
        // Finds the space before such a path and inserts the home after it: "no accounts file
        // /nosuch.txt" becomes "no accounts file HOME/nosuch.txt". Texts without " /" stay as they
        // are.
        if (const std::size_t at = error.find(" /"); at != std::string::npos)
            error.insert(at + 1, home.Path());
        // Searching backwards from position 0 can match only at the start, so 0 means the output
        // begins with the text.
        EXPECT_EQ(run.err.rfind(error, 0), 0u) << run.err;
        EXPECT_EQ(run.out, "");
    }
}

TEST(BrokerCommand, PrintsItsAddressAndEndsWithItsSessionsOnSigterm) {
    vlm::testing::TempHome home;
    ASSERT_EQ(Velmora(home, {"register"}).status, 0);
    // Blanks only: no account yet, which the broker says, and serves the accounts added later.
    std::ofstream(home.Path() + "/accounts.txt") << "\r\n";
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child runs these actions in the order they were added, so its standard output is the
    // pipe before the program starts.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string errPath = home.Path() + "/stderr";
    // Errors go to a file, which needs no reader while the broker runs and can be read whole
    // afterwards.
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Port 0 lets the system choose a free port, so the test cannot collide with another listener.
    std::vector<std::string> args = {VELMORA_PATH, "broker", "--listen", "127.0.0.1:0", kRules};
    // The pointers refer to the strings in args, which must stay unchanged until the spawn; the
    // list has to end with a null pointer.
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, VELMORA_PATH, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's write end left open, the loop below would never see end of file if the
    // broker died before printing its line.
    close(out[1]);

    std::string printed;
    char c = 0;
    // Blocks until the broker has printed a whole line, and so doubles as the wait for it to
    // start. End of file or a read error ends the loop too, leaving what was printed so far.
    while (read(out[0], &c, 1) == 1 && c != '\n')
        printed += c;
    close(out[0]);
    ASSERT_EQ(printed.rfind("listening on 127.0.0.1:", 0), 0u) << printed << vlm::testing::ReadFile(errPath);
    const std::string address = printed.substr(std::string("listening on ").size());
    EXPECT_NE(address, "127.0.0.1:0");

    // This client never logs in; it stays connected so that the signal finds a session open.
    BrokerTestClient waiting(address);
    EXPECT_EQ(waiting.Line(), "+OK Velmora broker ready\r\n");
    BrokerTestClient refused(address);
    EXPECT_EQ(refused.Line(), "+OK Velmora broker ready\r\n");
    // Both commands go out at once and the replies are read in order. USER is accepted even for an
    // unknown name; the refusal comes only after PASS and does not say that the name was the
    // reason.
    refused.Send("USER nobody\r\nPASS x\r\n");
    EXPECT_EQ(refused.Line(), "+OK\r\n");
    EXPECT_EQ(refused.Line(), "-ERR invalid password\r\n");

    ASSERT_EQ(kill(pid, SIGTERM), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // A normal exit with 0 shows that the broker handled the signal; a process killed by it would
    // fail WIFEXITED.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << vlm::testing::ReadFile(errPath);
    EXPECT_TRUE(waiting.Ended());
    // An exact comparison, so the refused login must leave nothing here; its reason is looked for
    // in the log instead.
    EXPECT_EQ(vlm::testing::ReadFile(errPath),
              "velmora broker: " + home.Path() +
                  "/accounts.txt holds no account (velmora accounts add adds one)\n");
    const std::string log = vlm::testing::ReadFile(home.Path() + "/logs/velmora.log");
    EXPECT_NE(log.find("Broker\tno one account is named nobody"), std::string::npos) << log;
    EXPECT_NE(log.find("Broker\tstopping: signal 15"), std::string::npos) << log;
}

} // namespace

} // namespace broker_command_test
