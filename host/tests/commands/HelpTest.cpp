// velmora --help and velmora help COMMAND, run as their own process.
#include "host/tests/VelmoraRun.h"
#include "platform/testing/TempHome.h"
#include "platform/testing/TextLines.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using vlm::testing::Outcome;
using vlm::testing::Velmora;

// These tests hold the help output against a table of the commands and their usage lines. The
// table drives both the check of the command list, where its order counts, and the check of each
// command's own help. The remaining tests look for particular passages, for the errors on unknown
// commands and surplus arguments, and for the version line. Output that was asked for is expected
// on standard output with status 0, and mistakes on standard error with status 2.
struct Listed {
    std::string name;
    std::string usage;
};
// Keep this in the order in which the help lists the commands, since the list is compared by
// index. The usage texts leave out the "usage: " that the program prints before them.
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
    // The three spellings must all give the full list; each runs in a home of its own where
    // nothing has been registered.
    for (const char* option : {"--help", "-h", "help"}) {
        SCOPED_TRACE(option);
        vlm::testing::TempHome home;
        const Outcome run = Velmora(home, {option});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        // Lines that do not start with two blanks, such as the version at the top, are passed
        // over.
        std::vector<std::string> listed; // indented: one per command
        for (const std::string& line : Lines(run.out))
            if (line.rfind("  ", 0) == 0)
                listed.push_back(line);
        // Fatal, because the loop below uses the same index for both lists.
        ASSERT_EQ(listed.size(), std::size(kCommands)) << run.out;
        for (std::size_t i = 0; i < listed.size(); ++i) {
            // The blank after the name makes it match as a whole word.
            const std::string name = "  " + kCommands[i].name + " ";
            EXPECT_EQ(listed[i].rfind(name, 0), 0u) << listed[i];
            // Some text must follow the padding: for "  run " the search starts at index 6, and a
            // line with blanks only from there has no summary.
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
        // Compares two truth values: accounts must have more than two lines, and every other
        // command exactly two, its usage and one line on what it does.
        EXPECT_EQ(lines.size() == 2, command.name != "accounts") << "only accounts tells more";
        EXPECT_EQ(lines[0], "usage: " + command.usage);
        EXPECT_FALSE(lines[1].empty());
    }
}

// What an argument of the usage line stands for, where the usage line alone leaves it open.
TEST(Help, SaysWhatTheArgumentsThatNeedItStandFor) {
    const std::pair<const char*, const char*> told[] = {
        {"configure", "a rule (no COMPONENT, or -)"},
        {"register", "component libraries named by path (a .so exporting DllRegisterServer)"},
    };
    vlm::testing::TempHome home;
    for (const auto& [command, text] : told) {
        SCOPED_TRACE(command);
        const Outcome run = Velmora(home, {"help", command});
        EXPECT_EQ(run.status, 0);
        EXPECT_NE(run.out.find(text), std::string::npos) << run.out;
    }
}

TEST(Help, TellsThatFlagsSetsTheWholeWordAndWhatEachKindsBitsMean) {
    vlm::testing::TempHome home;
    const Outcome run = Velmora(home, {"help", "accounts"});
    EXPECT_EQ(run.status, 0);
    // Each passage is searched for in the whole output, so their order is not checked. Those that
    // span a line break also pin down which lines stand together. Bit 0x200 appears twice because
    // its meaning is nearly reversed between kinds: set, it means every message again in one and
    // only new messages in the other.
    for (const char* told : {"Flags=N sets the whole word", "  Port            1 to 65535",
                             "pop3:\n  IsConnected (0 to 1), PendingRemovals\n",
                             "    0x200    process every message again (clear: only new ones)\n", "imap:\n",
                             "    0x200    process only new messages\n    0x400    only unread messages\n",
                             "unix:\n", "rfc822:\n", "eudora:\n", "oe:\n", "mapi:\n", "simplemapi:\n",
                             "    0x20     checked manually: not by check --loop", "Port 110 (imap: 143)"})
        EXPECT_NE(run.out.find(told), std::string::npos) << told << "\n" << run.out;
}

// Starts with a blank because it is appended to the message on the same line. A new command has to
// be added here as well as in kCommands.
const std::string kNames = " (commands: accounts broker check configure register run script)";

TEST(Help, AnUnknownCommandIsNamedAndAFurtherArgumentIsAUsageError) {
    struct Case {
        std::vector<std::string> args;
        // The part of the error line before the list of commands; the whole error output is this,
        // kNames and a line break.
        std::string firstLine;
    };
    // The option may stand before or after the unknown word, and the word is still what gets
    // named. With a further argument, --version is itself taken for a command.
    const Case cases[] = {
        {{"help", "frobnicate"}, "velmora: unknown command 'frobnicate'"},
        {{"--help", "frobnicate"}, "velmora: unknown command 'frobnicate'"},
        {{"frobnicate", "--help"}, "velmora: unknown command 'frobnicate'"},
        {{"rnu", "x"}, "velmora: unknown command 'rnu'"},
        {{"help", "run", "script"}, "usage: velmora COMMAND [ARGS...]"},
        {{"--version", "run"}, "velmora: unknown command '--version'"},
    };
    vlm::testing::TempHome home;
    for (const Case& c : cases) {
        // Reads two arguments, so a case needs at least that many.
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        const Outcome run = Velmora(home, c.args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.firstLine + kNames + "\n");
    }
}

TEST(Help, TheVersionStandsAloneAndHeadsTheList) {
    vlm::testing::TempHome home;
    const Outcome version = Velmora(home, {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.err, "");
    const std::vector<std::string> lines = Lines(version.out);
    ASSERT_EQ(lines.size(), 1u) << version.out;
    // The whole line has to match: "velmora 1.2.3" passes, while "velmora 1.2" or anything after
    // the third number fails.
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(velmora [0-9]+\.[0-9]+\.[0-9]+)"))) << lines[0];
    const Outcome list = Velmora(home, {"help"});
    EXPECT_EQ(Lines(list.out).front(), lines[0]);
}

} // namespace
