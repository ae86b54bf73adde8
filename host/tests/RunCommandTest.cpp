// velmora run, as its own process over the shipped samples: the rule set holds real components only
// (the condition group and the Debug Alert), registered from the components library.
#include "host/tests/VelmoraRun.h"

#include "framework/tests/LibraryEntry.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using vlm::testing::Outcome;
using vlm::testing::ReadFile;
using vlm::testing::Velmora;

std::string SamplePath(const char* name) {
    return (std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "samples" / name)
        .string();
}

class RunCommand : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(vlm::testing::CallLibraryEntry(COMPONENTS_LIBRARY_PATH, "DllRegisterServer"), S_OK);
        ASSERT_EQ(vlm::testing::CallLibraryEntry(VORTANE_LIBRARY_PATH, "DllRegisterServer"), S_OK);
    }

    vlm::testing::TempHome home;
};

TEST_F(RunCommand, RunsEveryRuleOverEveryMessageOfMessageAndMailboxFiles) {
    const Outcome run = Velmora(home, {"run", SamplePath("rules.txt"), SamplePath("messages/welcome.eml"),
                                       SamplePath("messages/orders.mbox")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const std::string perMessage = "  Rule1 \"Note every message\": matched\n"
                                   "  Rule2 \"Switched off\": no match\n"
                                   "  processing: ok\n";
    EXPECT_EQ(run.out, SamplePath("messages/welcome.eml") + "#1: Welcome to the team\n" + perMessage +
                           SamplePath("messages/orders.mbox") +
                           "#1: Order confirmed \xe2\x80\x93 no. 1042\n" + perMessage +
                           SamplePath("messages/orders.mbox") + "#2: Order shipped\n" + perMessage);
    // The Debug Alert of Rule1 logs once per message, under its title.
    const std::string log = ReadFile(home.Path() + "/logs/velmora.log");
    std::size_t notes = 0;
    for (std::size_t at = log.find("\t0\t"); at != std::string::npos; at = log.find("\t0\t", at + 1))
        notes += log.compare(log.find('\t', at + 3) + 1, 5, "Note\t") == 0;
    EXPECT_EQ(notes, 3u) << log;
}

TEST_F(RunCommand, DebugPrintsTheDebuggerLinesInTheOrderOfTheRun) {
    const Outcome run =
        Velmora(home, {"run", "--debug", SamplePath("rules.txt"), SamplePath("messages/welcome.eml")});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string expected[] = {"-----[velmora run] Started",
                                    "Welcome to the team",
                                    "[Note every message] Filtering start",
                                    "[Note every message] Filtering succeeded",
                                    "Rule1 \"Note every message\": matched",
                                    "[Note every message] Executing start",
                                    "[Note] Start component",
                                    "[Note] Succeeded",
                                    "[Note every message] Executing succeeded",
                                    "processing: ok",
                                    "velmora run Debug status"};
    std::size_t at = 0;
    for (const std::string& line : expected) {
        at = run.out.find(line, at);
        ASSERT_NE(at, std::string::npos) << line << " missing or out of order in\n" << run.out;
        const std::size_t again = run.out.find(line, at + line.size());
        EXPECT_EQ(again, std::string::npos) << line << " printed twice";
    }
}

TEST_F(RunCommand, UnreadableFilesAndDirectoriesFailButTheOthersStillRun) {
    const Outcome run =
        Velmora(home, {"run", SamplePath("rules.txt"), home.Path() + "/missing.eml", SamplePath("messages"),
                       SamplePath("messages/welcome.eml"), home.Path(), SamplePath("messages/orders.mbox")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "velmora run: cannot read " + home.Path() + "/missing.eml\n" +
                           "velmora run: cannot read " + SamplePath("messages") + "\n" +
                           "velmora run: cannot read " + home.Path() + "\n");
    EXPECT_NE(run.out.find("Welcome to the team"), std::string::npos);
    EXPECT_NE(run.out.find("orders.mbox#2: Order shipped"), std::string::npos);
}

TEST_F(RunCommand, BadArgumentsAndRuleFilesAreRefused) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    const std::string usage = "usage: velmora run [--debug] RULES MESSAGE...\n";
    const std::string notRules = SamplePath("messages/welcome.eml");
    const Case cases[] = {
        {{"run"}, 2, usage},
        {{"run", SamplePath("rules.txt")}, 2, usage},
        {{"run", "--verbose", SamplePath("rules.txt"), notRules}, 2, usage},
        {{"run", notRules, notRules}, 1, "velmora run: " + notRules + " holds no component block\n"},
    };
    for (const Case& c : cases) {
        const Outcome run = Velmora(home, c.args);
        EXPECT_EQ(run.status, c.status) << c.args.size();
        EXPECT_EQ(run.err, c.err);
    }
}

} // namespace
