// velmora check as its own process, for what needs no mail server: an accounts file that is missing or
// gives nothing to check, and a server that cannot be reached, said in the system's words.
#include "host/tests/VelmoraRun.h"
#include "platform/testing/ClosedPort.h"
#include "platform/testing/TempHome.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace check_command_test {

namespace {

using vlm::testing::Outcome;
using vlm::testing::Velmora;

// These tests run velmora check against accounts files they prepare and compare the exit status
// and the output. The fixture registers a fresh home for each test and offers a helper that edits
// the same accounts file that check is then given. Every run here is expected to end with status
// 1, with the reason on standard error after "velmora check: ". No mail server is involved: the
// runs either find nothing to check or meet a closed port.
const std::string kRules = VLM_SOURCE_DIR "/host/tests/data/broker-rules.txt";

// Holds the home and the accounts file path for one test; googletest builds a new fixture for
// each, so accounts do not carry over.
class CheckCommand : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running in a home that was not registered.
    void SetUp() override { ASSERT_EQ(Velmora(home, {"register"}).status, 0); }

    // Puts the command and the file option in front of the caller's words: {"add", "unix",
    // "Local"} runs as accounts --accounts PATH add unix Local.
    Outcome Accounts(std::vector<std::string> args) {
        args.insert(args.begin(), {"accounts", "--accounts", path});
        return Velmora(home, args);
    }

    vlm::testing::TempHome home;
    // Built from home, so it must stay declared after it: members are initialised in declaration
    // order.
    const std::string path = home.Path() + "/accounts.txt";
};

TEST_F(CheckCommand, AFileThatIsMissingOrGivesNothingToCheckIsAFailureThatSaysSo) {
    const std::string missing = home.Path() + "/nosuch.txt";
    const std::string blank = home.Path() + "/blank.txt";
    std::ofstream(blank) << "\r\n";
    // Two accounts that check passes over for different reasons: this one is used in broker mode,
    // the next is neither POP3 nor IMAP. Both count in the "2 accounts" of the last case.
    ASSERT_EQ(Accounts({"add", "pop3", "Served", "LimitFlags=4"}).status, 0);
    ASSERT_EQ(Accounts({"add", "unix", "Local"}).status, 0);
    const struct {
        std::vector<std::string> args;
        std::string error;
    } kCases[] = {
        {{"check", "--accounts", missing, kRules},
         "no accounts file " + missing + " (velmora accounts add makes one)"},
        {{"check", "--loop", "--accounts", missing, kRules},
         "no accounts file " + missing + " (velmora accounts add makes one)"},
        {{"check", "--accounts", blank, kRules}, blank + " holds no account (velmora accounts add adds one)"},
        {{"check", "--accounts", path, kRules},
         "none of the 2 accounts in " + path +
             " is checked: velmora check takes the POP3 and IMAP accounts not used in broker mode"},
    };
    for (const auto& c : kCases) {
        // The rules file comes last, so the last argument but one is the accounts file; args[1]
        // tells the --loop case from the plain one.
        SCOPED_TRACE(c.args[1] + " " + c.args[c.args.size() - 2]);
        const Outcome run = Velmora(home, c.args);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "velmora check: " + c.error + "\n");
    }
}

// --loop checks only the accounts on a schedule: with none to check it says so and ends, rather than
// wait for ever.
TEST_F(CheckCommand, ALoopWithNothingOnAScheduleSaysSoAndEnds) {
    ASSERT_EQ(Accounts({"add", "pop3", "Manual", "Server=127.0.0.1"}).status, 0);
    // 0x220 is 0x200 with 0x20, the bit that the accounts help describes as checked manually. The
    // account above sets no Flags and is expected to be manual as well.
    ASSERT_EQ(Accounts({"add", "imap", "Hand", "Server=127.0.0.1", "Flags=0x220"}).status, 0);
    const struct {
        // Account names to pass after the rules file; an empty list means all accounts are
        // considered.
        std::vector<std::string> names;
        std::string out;
        std::string error;
    } kCases[] = {
        {{},
         "Manual: its schedule is manual: not checked by --loop\nHand: its schedule is manual: not checked "
         "by "
         "--loop\n",
         "nothing to wait for: every account --loop would check is checked manually (velmora check without "
         "--loop checks them once)"},
        {{"Hand"},
         "Hand: its schedule is manual: not checked by --loop\n",
         "nothing to wait for: every account --loop would check is checked manually (velmora check without "
         "--loop checks them once)"},
        {{"Nobody"}, "", "no POP3 or IMAP account is named Nobody"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.names.empty() ? "all" : c.names[0]);
        std::vector<std::string> args{"check", "--loop", "--accounts", path, kRules};
        args.insert(args.end(), c.names.begin(), c.names.end());
        const Outcome run = Velmora(home, args);
        // Passed-over accounts are listed on standard output, while the reason for ending goes to
        // standard error. An unknown name gives only the latter.
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, "velmora check: " + c.error + "\n");
    }
}

TEST_F(CheckCommand, AServerThatCannotBeReachedIsSaidInTheSystemsWords) {
    const int port = vlm::testing::ClosedPort();
    // Handed to the process as its standard input, where --password-stdin reads it.
    const std::string password = "pw\n";
    ASSERT_EQ(Velmora(home,
                      {"accounts", "--accounts", path, "add", "pop3", "Box", "Server=127.0.0.1",
                       "Port=" + std::to_string(port), "--password-stdin"},
                      nullptr, &password)
                  .status,
              0);
    const Outcome run = Velmora(home, {"check", "--accounts", path, kRules});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "velmora check: Box: connection to 127.0.0.1:" + std::to_string(port) +
                           " failed: connection refused\n");
    // 10061 is the Winsock code for a refused connection, so the log and the error output report
    // the same failure in different forms.
    const std::string log = vlm::testing::ReadFile(home.Path() + "/logs/velmora.log");
    EXPECT_NE(log.find("SocketConnector::Open - Can't open connection. Error code: 10061"), std::string::npos)
        << log;
}

} // namespace

} // namespace check_command_test
