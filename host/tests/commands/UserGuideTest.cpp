// The user's guide under docs/ against the system it describes: every component `velmora register`
// lists is in the component reference, the guide's example rule sets load and run without a word, and
// what the guide shows of an example's run is what the run prints.
#include "host/tests/VelmoraRun.h"
#include "platform/testing/TempHome.h"
#include "platform/testing/TextLines.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace {

using vlm::testing::Outcome;
using vlm::testing::ReadFile;
using vlm::testing::Velmora;

const std::filesystem::path kDocs = std::filesystem::path(VLM_SOURCE_DIR) / "docs";
const std::filesystem::path kMessages = std::filesystem::path(VLM_SOURCE_DIR) / "samples/messages";

struct Listed {
    std::string category;
    std::string name;
    std::string classId;
};

// The components the registry lists under Components\<category>, as `velmora register` wrote them.
std::vector<Listed> RegisteredComponents(const vlm::testing::TempHome& home) {
    const std::regex key(R"(\[HKEY_LOCAL_MACHINE\\Software\\[^\\]+\\Velmora\\Components\\([^\\\]]+)\])");
    const std::regex value(R"re("([^"]+)"="(\{[0-9A-F-]+\})")re");
    std::vector<Listed> listed;
    std::string category;
    for (const std::string& line : vlm::testing::Lines(ReadFile(home.Path() + "/registry/HKLM.reg"))) {
        std::smatch match;
        if (line.starts_with("["))
            category = std::regex_match(line, match, key) ? match[1].str() : "";
        else if (!category.empty() && std::regex_match(line, match, value))
            listed.push_back({category, match[1], match[2]});
    }
    return listed;
}

std::string Reference() {
    std::string text;
    for (const auto& entry : std::filesystem::directory_iterator(kDocs / "components"))
        if (entry.path().extension() == ".md")
            text += ReadFile(entry.path().string());
    return text;
}

TEST(UserGuide, TheReferenceDescribesEveryRegisteredComponent) {
    vlm::testing::TempHome home;
    ASSERT_EQ(Velmora(home, {"register"}).status, 0);
    const std::vector<Listed> listed = RegisteredComponents(home);
    ASSERT_GT(listed.size(), 50u) << "the registry lists too few components to be the system's";
    const std::string reference = Reference();
    for (const Listed& component : listed) {
        SCOPED_TRACE(component.category + "\\" + component.name);
        const std::string section =
            "- Class id: `" + component.classId + "`\n- Registered as: `" + component.name + "`\n";
        EXPECT_NE(reference.find(section), std::string::npos) << "docs/components lacks\n" << section;
    }
}

std::vector<std::string> FileNames(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The example rule sets: the .txt files of examples/, beside which lie the files they read.
std::vector<std::string> ExampleRuleSets() {
    std::vector<std::string> names = FileNames(kDocs / "examples");
    std::erase_if(names, [](const std::string& name) { return !name.ends_with(".txt"); });
    return names;
}

TEST(UserGuide, ItsExampleRuleSetsLoadWithoutAWord) {
    vlm::testing::TempHome home;
    ASSERT_EQ(Velmora(home, {"register"}).status, 0);
    const std::vector<std::string> examples = ExampleRuleSets();
    ASSERT_FALSE(examples.empty());
    for (const std::string& example : examples) {
        SCOPED_TRACE(example);
        const Outcome run = Velmora(home, {"script", (kDocs / "examples" / example).string()});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
    }
}

// The entries of a log text whose type is a warning (1) or an error (2).
std::vector<std::string> WarningsAndErrors(const std::string& log) {
    std::vector<std::string> found;
    for (const std::string& line : vlm::testing::Lines(log)) {
        const std::size_t type = line.find('\t');
        if (type != std::string::npos &&
            (line.compare(type, 3, "\t1\t") == 0 || line.compare(type, 3, "\t2\t") == 0))
            found.push_back(line);
    }
    return found;
}

// Folders laid out as the guide tells a user to make one: the sample messages in messages/ and the
// example rule sets in examples/. velmora runs in the folder last entered, where the examples write.
class GuideFolder : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(Velmora(home, {"register"}).status, 0); }
    void TearDown() override { EXPECT_EQ(::chdir(directory.c_str()), 0); }

    // Makes a new such folder under the home and goes there; whether it could.
    bool Enter(const std::string& name) {
        const std::string folder = home.Path() + "/" + name;
        std::error_code error;
        std::filesystem::create_directory(folder, error);
        if (!error)
            std::filesystem::copy(kMessages, folder + "/messages", error);
        if (!error)
            std::filesystem::copy(kDocs / "examples", folder + "/examples", error);
        return !error && ::chdir(folder.c_str()) == 0;
    }

    // The shell command's standard output and error, as a console shows them, with velmora on PATH.
    static std::string Console(const std::string& command) {
        const std::string velmora = std::filesystem::path(VELMORA_PATH).parent_path().string();
        const std::string line = "PATH='" + velmora + "':\"$PATH\"; " + command + " 2>&1";
        std::string output;
        if (FILE* pipe = ::popen(line.c_str(), "r")) {
            char buffer[4096];
            for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
                output.append(buffer, n);
            ::pclose(pipe);
        }
        return output;
    }

    const std::string directory = std::filesystem::current_path().string();
    vlm::testing::TempHome home;
};

TEST_F(GuideFolder, EveryExampleRunsOverEveryShippedMessageWithoutAFailureOrAWarning) {
    std::vector<std::string> args{"run", ""};
    for (const std::string& message : FileNames(kMessages))
        args.push_back("messages/" + message);
    const std::vector<std::string> examples = ExampleRuleSets();
    EXPECT_GE(examples.size(), 3u);
    for (const std::string& example : examples) {
        SCOPED_TRACE(example);
        ASSERT_TRUE(Enter(example));
        std::filesystem::remove(home.Path() + "/logs/velmora.log");
        args[1] = "examples/" + example;
        const Outcome run = Velmora(home, args);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.out.find("failed"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find(": matched\n"), std::string::npos) << "no sample message is the example's:\n"
                                                                  << run.out;
        EXPECT_EQ(WarningsAndErrors(ReadFile(home.Path() + "/logs/velmora.log")), std::vector<std::string>{});
    }
}

// A console block of the guide: its commands, each with the lines shown under it.
struct ConsoleBlock {
    std::string page;
    std::vector<std::string> commands;
    std::vector<std::vector<std::string>> shown;
};

// The console blocks of the guide whose first command runs an example.
std::vector<ConsoleBlock> ExampleConsoleBlocks() {
    std::vector<ConsoleBlock> blocks;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(kDocs)) {
        if (entry.path().extension() != ".md")
            continue;
        std::optional<ConsoleBlock> block;
        for (const std::string& line : vlm::testing::Lines(ReadFile(entry.path().string()))) {
            if (!block) {
                if (line == "```console")
                    block = ConsoleBlock{entry.path().lexically_relative(kDocs).string(), {}, {}};
            } else if (line == "```") {
                if (!block->commands.empty() && block->commands.front().starts_with("velmora run examples/"))
                    blocks.push_back(*block);
                block.reset();
            } else if (line.starts_with("$ ")) {
                block->commands.push_back(line.substr(2));
                block->shown.emplace_back();
            } else if (!block->shown.empty()) {
                block->shown.back().push_back(line);
            }
        }
    }
    return blocks;
}

// Whether lines are what shown shows, a shown "..." standing for any number of lines. A console shows a
// line ended by CR LF as one ended by LF.
bool Shows(const std::vector<std::string>& shown, std::size_t s, const std::vector<std::string>& lines,
           std::size_t l) {
    if (s == shown.size())
        return l == lines.size();
    if (shown[s] == "...") {
        for (std::size_t skip = l; skip <= lines.size(); ++skip)
            if (Shows(shown, s + 1, lines, skip))
                return true;
        return false;
    }
    if (l == lines.size())
        return false;
    std::string_view line = lines[l];
    if (line.ends_with('\r'))
        line.remove_suffix(1);
    return line == shown[s] && Shows(shown, s + 1, lines, l + 1);
}

// Each such block runs as written, command by command, in a fresh folder, and every command prints what
// the guide shows under it.
TEST_F(GuideFolder, WhatTheGuideShowsOfAnExampleRunIsWhatItPrints) {
    const std::vector<ConsoleBlock> blocks = ExampleConsoleBlocks();
    EXPECT_GE(blocks.size(), 3u);
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        ASSERT_TRUE(Enter("block" + std::to_string(b)));
        for (std::size_t i = 0; i < blocks[b].commands.size(); ++i) {
            SCOPED_TRACE(blocks[b].page + ": $ " + blocks[b].commands[i]);
            const std::string output = Console(blocks[b].commands[i]);
            EXPECT_TRUE(Shows(blocks[b].shown[i], 0, vlm::testing::Lines(output), 0)) << output;
        }
    }
}

// The guide's stream-mode rule, served to Python's poplib from the Unix mailbox account the guide adds:
// the client's copy carries the rule's changes, header and body.
TEST_F(GuideFolder, TheBrokerServesAStreamModeRulesChangesToAMailClient) {
    ASSERT_TRUE(Enter("broker"));
    const std::string fetched = Console(R"sh(
{ echo 'From orders@shop.example Tue Dec 15 09:30:00 2026'; cat messages/order-confirmation.eml; } >inbox.mbox
echo 'client secret' | velmora accounts add unix inbox File="$PWD/inbox.mbox" LimitFlags=4 Flags=0x20220 \
    --password-stdin >/dev/null
velmora broker --listen 127.0.0.1:0 examples/broker-tidy.txt >broker.out &
broker=$!
for _ in $(seq 100); do grep -q '^listening on ' broker.out && break; sleep 0.1; done
python3 - "$(sed -n 's/^listening on //p' broker.out)" <<'EOF_PY'
import poplib, sys
host, port = sys.argv[1].rsplit(':', 1)
pop = poplib.POP3(host, int(port))
pop.user('inbox')
pop.pass_('client secret')
print(b'\n'.join(pop.retr(1)[1]).decode())
pop.quit()
EOF_PY
kill $broker; wait $broker)sh");
    EXPECT_NE(fetched.find("Content-Type: text/plain; charset=us-ascii\nX-Checked: yes\n\nDear Ada,"),
              std::string::npos)
        << fetched;
    EXPECT_EQ(fetched.find("Paid by card"), std::string::npos) << fetched;
    EXPECT_NE(fetched.find("Total: 32.00\n\n-- \nShop"), std::string::npos) << fetched;
}

} // namespace
