// velmora script, run as its own process over a rule set saved as component text: a condition group
// from the components library and components from the script test library, both registered in a
// temporary VELMORA_HOME.
#include "framework/tests/LibraryEntry.h"
#include "framework/text/BstrText.h"
#include "host/script/ScriptEngine.h"
#include "host/tests/VelmoraRun.h"
#include "platform/win32/CodePage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <utility>

namespace script_command_test {

namespace {

using vlm::testing::Outcome;
using vlm::testing::ReadFile;
using vlm::testing::Velmora;

// Paths start at VLM_SOURCE_DIR, so finding the test data does not depend on the folder the test
// is started from.
std::string DataPath(const char* name) {
    return (std::filesystem::path(VLM_SOURCE_DIR) / "host/tests/data" / name).string();
}

const std::string kRules = DataPath("condition-group-rules.txt");

// The output's scripts, each with the header line before it ("// Rule1, mask 0x00000001").
std::vector<std::pair<std::string, std::string>> ScriptsOf(const std::string& out) {
    std::vector<std::pair<std::string, std::string>> scripts;
    std::size_t start = 0;
    while (start < out.size()) {
        const std::size_t headerEnd = out.find('\n', start);
        // The search starts at the header's own newline, so a header followed directly by another
        // header is still split from it.
        std::size_t next = out.find("\n// ", headerEnd);
        // The match sits on the newline before the next header, so one is added to land on its
        // first slash; the last script runs to the end of the output.
        next = next == std::string::npos ? out.size() : next + 1;
        // The count leaves out the script's final newline. For "// A\nx;\n// B\n", headerEnd is 4
        // and next is 8, so the script is the 2 characters "x;" from index 5.
        scripts.emplace_back(out.substr(start, headerEnd - start),
                             out.substr(headerEnd + 1, next - headerEnd - 2));
        start = next;
    }
    return scripts;
}

::testing::AssertionResult Compiles(const std::string& script) {
    ComPtr<CKVBScriptEngine> engine;
    vlm::CreateObject(engine);
    engine->put_Code(KVBBstrText(script).Get());
    if (SUCCEEDED(engine->ParseText()))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << vlm::WideToAnsi(engine->LastError()) << " in\n" << script;
}

// GoogleTest builds a new fixture for each test, so a test that registers more libraries does not
// change what the others find.
class ScriptCommand : public ::testing::Test {
protected:
    // A failed ASSERT here keeps the test body from running. home is a member and so already
    // exists when the two libraries register themselves.
    void SetUp() override {
        ASSERT_EQ(vlm::testing::CallLibraryEntry(COMPONENTS_LIBRARY_PATH, "DllRegisterServer"), S_OK);
        ASSERT_EQ(vlm::testing::CallLibraryEntry(SCRIPT_TEST_SERVER_PATH, "DllRegisterServer"), S_OK);
    }

    vlm::testing::TempHome home;
};

TEST_F(ScriptCommand, PrintsTheFilterAndProcessingScriptOfEveryRule) {
    Outcome run = Velmora(home, {"script", kRules});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // The comparison pins the exact text, while the loop below shows that the script engine
    // accepts it.
    EXPECT_EQ(run.out, ReadFile(DataPath("condition-group-rules.expected")));

    const auto scripts = ScriptsOf(run.out);
    std::vector<std::string> headers;
    for (const auto& [header, script] : scripts) {
        headers.push_back(header);
        EXPECT_TRUE(Compiles(script)) << header;
    }
    // One comparison covers the number of scripts, their order and their masks: two scripts for
    // each rule, the 0x00000001 one first.
    EXPECT_EQ(headers, (std::vector<std::string>{"// Rule1, mask 0x00000001", "// Rule1, mask 0x0E00074E",
                                                 "// Rule2, mask 0x00000001", "// Rule2, mask 0x0E00074E"}));
}

TEST_F(ScriptCommand, AnIteratorsLoopHoldsTheComponentsItRuns) {
    // SetUp registers just two libraries, and the sample rule set is not limited to the test
    // data's components.
    ASSERT_EQ(Velmora(home, {"register"}).status, 0);
    const std::string sample = (std::filesystem::path(VLM_SOURCE_DIR) / "samples/rules.txt").string();
    Outcome run = Velmora(home, {"script", sample});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string loop = "BlockIterator1.Next())\n{";
    const std::size_t at = run.out.find(loop);
    // Has to stop the test: with npos, the offset below would wrap round to a small index and
    // compare unrelated text.
    ASSERT_NE(at, std::string::npos) << run.out;
    const std::string body = "if(!Stopped && Retval)\n{Alert1.";
    // Compares right after the loop's opening brace, so an Alert1 call placed behind the loop does
    // not pass, as it would with a plain find.
    EXPECT_EQ(run.out.compare(at + loop.size(), body.size(), body), 0) << run.out.substr(at, 200);
}

TEST_F(ScriptCommand, DebugAddsTheDebuggerCallsWithTheTitleAsAStringLiteral) {
    Outcome run = Velmora(home, {"script", "--debug", kRules});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto scripts = ScriptsOf(run.out);
    // Guards the indexing of runKinds, titles and scripts[1] below, which all count on four
    // scripts.
    ASSERT_EQ(scripts.size(), 4u) << run.out;
    const std::string runKinds[] = {"0", "1", "0", "1"};
    const std::string titles[] = {"\"Orders\"", "\"Orders\"", R"("Say \"hi\" \\ now")",
                                  R"("Say \"hi\" \\ now")"};
    for (std::size_t i = 0; i < scripts.size(); ++i) {
        const auto& [header, script] = scripts[i];
        SCOPED_TRACE(header);
        // Debugging adds the bit 0x01000000 to the plain masks: 0x00000001 becomes 0x01000001 and
        // 0x0E00074E becomes 0x0F00074E.
        EXPECT_NE(header.find(i % 2 ? "0x0F00074E" : "0x01000001"), std::string::npos);
        EXPECT_NE(script.find("debug.StartRule(" + titles[i] + ", " + runKinds[i] + ");"), std::string::npos);
        EXPECT_NE(script.find("debug.EndRule(" + titles[i] + ", " + runKinds[i] + ", Retval);"),
                  std::string::npos);
        EXPECT_TRUE(Compiles(script));
    }
    EXPECT_NE(scripts[1].second.find("debug.StartComponent(P3);"), std::string::npos);
}

TEST_F(ScriptCommand, BadArgumentsAndFailuresEndWithOneErrorLine) {
    const std::string holderOnly = home.Path() + "/holder.txt";
    // The stream is a temporary that closes at the end of the statement, so the text is on disk
    // before velmora runs.
    std::ofstream(holderOnly)
        << "component {1DDB19DA-D28B-4269-A143-FC86BDE49E98}\r\n{\r\n Category=1\r\n}\r\n";
    const std::string unknownClass = home.Path() + "/unknown.txt";
    std::ofstream(unknownClass) << "\r\ncomponent {00000000-0000-0000-0000-0000000000AB}\r\n{\r\n}\r\n";
    // The connectors library serves this class, and this home did not register it.
    const std::string unregistered = home.Path() + "/unregistered.txt";
    std::ofstream(unregistered) << "component {2B73CDC6-E617-4C68-AACB-9AF539C166D1}\r\n{\r\n}\r\n";
    const std::string empty = home.Path() + "/empty.txt";
    // Creates a file of zero length, which can be read but has no block, unlike missing.txt, which
    // is never created.
    std::ofstream(empty) << "";

    struct Case {
        std::vector<std::string> args;
        // 2 for a wrong command line, 1 when the arguments are fine but the rules cannot be used.
        int status;
        std::string err;
    };
    const std::string usage = "usage: velmora script RULES [--debug]\n";
    const Case cases[] = {
        {{"script"}, 2, usage},
        {{"script", kRules, kRules}, 2, usage},
        {{"script", "--verbose", kRules}, 2, usage},
        {{"script", home.Path() + "/missing.txt"},
         1,
         "velmora script: cannot read " + home.Path() + "/missing.txt: No such file or directory\n"},
        {{"script", holderOnly}, 1, "velmora script: " + holderOnly + " does not start with a rule set\n"},
        {{"script", unknownClass},
         1,
         "velmora script: cannot load " + unknownClass +
             ": no component of this system has the class id {00000000-0000-0000-0000-0000000000AB}\n"},
        {{"script", unregistered},
         1,
         "velmora script: cannot load " + unregistered +
             ": class {2B73CDC6-E617-4C68-AACB-9AF539C166D1} is not registered (velmora register registers "
             "the libraries)\n"},
        {{"script", "--", empty}, 1, "velmora script: " + empty + " holds no component block\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        Outcome run = Velmora(home, c.args);
        EXPECT_EQ(run.status, c.status);
        // Each expected text ends in a newline, so this prefix check and the count of one newline
        // below together rule out a second complete line.
        EXPECT_EQ(run.err.substr(0, c.err.size()), c.err);
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        // A failing run must leave standard output empty, so no partial script can be taken for a
        // result.
        EXPECT_EQ(run.out, "");
    }
}

} // namespace

} // namespace script_command_test
