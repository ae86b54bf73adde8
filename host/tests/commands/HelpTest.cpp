// velmora --help and velmora help COMMAND, run as their own process.
#include "host/tests/VelmoraRun.h"
#include "platform/testing/TempHome.h"
#include "platform/testing/TextLines.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using vlm::testing::Outcome;
using vlm::testing::Velmora;

struct Listed {
    std::string name;
    std::string usage;
};
const Listed kCommands[] = {
    {"accounts", "velmora accounts [--accounts FILE] [list | add KIND NAME [PROPERTY=VALUE...] | set NAME "
                 "PROPERTY=VALUE... | remove NAME | configure NAME [--snapshot DIR]] [--password-stdin | "
                 "--profile-password-stdin]"},
    {"broker", "velmora broker [--listen ADDR:PORT] [--accounts FILE] RULES"},
    {"check", "velmora check [--loop] [--accounts FILE] RULES [NAME...]"},
    {"configure", "velmora configure RULES RULE [COMPONENT|-] [--snapshot DIR]"},
    {"register", "velmora register [--unregister] [LIBRARY...]"},
    {"run", "velmora run [--debug] RULES MESSAGE..."},
    {"script", "velmora script RULES [--debug]"},
};

using vlm::testing::Lines;

TEST(Help, ListsEveryCommandOnALineOfItsOwn) {
    for (const char* option : {"--help", "-h", "help"}) {
        SCOPED_TRACE(option);
        vlm::testing::TempHome home;
        const Outcome run = Velmora(home, {option});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        std::vector<std::string> listed; // indented: one per command
        for (const std::string& line : Lines(run.out))
            if (line.rfind("  ", 0) == 0)
                listed.push_back(line);
        ASSERT_EQ(listed.size(), std::size(kCommands)) << run.out;
        for (std::size_t i = 0; i < listed.size(); ++i) {
            const std::string name = "  " + kCommands[i].name + " ";
            EXPECT_EQ(listed[i].rfind(name, 0), 0u) << listed[i];
            EXPECT_NE(listed[i].find_first_not_of(' ', name.size()), std::string::npos) << "no summary";
        }
    }
}

TEST(Help, ShowsACommandsUsageLineAndWhatItDoes) {
    vlm::testing::TempHome home;
    for (const Listed& command : kCommands) {
        SCOPED_TRACE(command.name);
        const Outcome run = Velmora(home, {"help", command.name});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        const std::vector<std::string> lines = Lines(run.out);
        ASSERT_GE(lines.size(), 2u) << run.out;
        EXPECT_EQ(lines.size() == 2, command.name != "accounts") << "only accounts tells more";
        EXPECT_EQ(lines[0], "usage: " + command.usage);
        EXPECT_FALSE(lines[1].empty());
    }
}

TEST(Help, TellsThatFlagsSetsTheWholeWordAndWhatEachKindsBitsMean) {
    vlm::testing::TempHome home;
    const Outcome run = Velmora(home, {"help", "accounts"});
    EXPECT_EQ(run.status, 0);
    for (const char* told : {"Flags=N sets the whole word", "  Port            1 to 65535",
                             "pop3:\n  IsConnected (0 to 1), PendingRemovals\n",
                             "    0x200    process every message again (clear: only new ones)\n", "imap:\n",
                             "    0x200    process only new messages\n    0x400    only unread messages\n",
                             "unix:\n", "rfc822:\n", "eudora:\n", "oe:\n", "mapi:\n", "simplemapi:\n",
                             "    0x20     checked manually: not by check --loop", "Port 110 (imap: 143)"})
        EXPECT_NE(run.out.find(told), std::string::npos) << told << "\n" << run.out;
}

TEST(Help, AnUnknownCommandOrAFurtherArgumentIsAUsageError) {
    const std::vector<std::vector<std::string>> cases = {{"help", "frobnicate"},
                                                         {"--help", "frobnicate"},
                                                         {"help", "run", "script"},
                                                         {"frobnicate", "--help"}};
    vlm::testing::TempHome home;
    for (const std::vector<std::string>& args : cases) {
        SCOPED_TRACE(args[0] + " " + args[1]);
        const Outcome run = Velmora(home, args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err.rfind("usage: velmora COMMAND [ARGS...]", 0), 0u) << run.err;
    }
}

} // namespace
