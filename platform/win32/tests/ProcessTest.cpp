/*
 * Runs real child programs through RunProcess and checks what comes back: output, exit code,
 * ending signal, time-out or start error. The first two tests cover the text side alone, splitting
 * a command line into words and escaping text so that it splits back unchanged. The remaining
 * tests share a fixture with a scratch folder, used for the files that the start-failure cases try
 * to run.
 */
#include "platform/win32/Process.h"
#include "platform/win32/CommandLine.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace process_test {

using Words = std::vector<std::string>;

// Backslashes count only before a quote: a pair gives one backslash, and an odd one left over
// makes the quote literal, so a\\\"b reads a\"b while a\\\\b keeps its four. A doubled quote
// inside quotes gives one quote and stays quoted, which is why c is a word of its own after
// "a""b".
TEST(CommandLine, SplitsByThePlatformsQuoteAndBackslashRules) {
    const struct {
        const char* line;
        Words words;
    } cases[] = {
        {"", {}},
        {" \t ", {}},
        {"prog", {"prog"}},
        {"  prog  a\tb  ", {"prog", "a", "b"}},
        {R"("C:\Program Files\x.exe" a)", {R"(C:\Program Files\x.exe)", "a"}},
        {R"(C:\dir\x.exe a\b)", {R"(C:\dir\x.exe)", R"(a\b)"}},
        {R"(p "a b" c)", {"p", "a b", "c"}},
        {R"(p a"b c"d)", {"p", "ab cd"}},
        {R"(p a\"b)", {"p", R"(a"b)"}},
        {R"(p a\\"b c")", {"p", R"(a\b c)"}},
        {R"(p a\\\"b)", {"p", R"(a\"b)"}},
        {R"(p a\\\\b)", {"p", R"(a\\\\b)"}},
        {R"(p "a""b" c)", {"p", R"(a"b)", "c"}},
        {R"(p "" x)", {"p", "", "x"}},
        {R"(p "open to the end)", {"p", "open to the end"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vlm::SplitCommandLine(c.line), c.words) << c.line;
}

TEST(CommandLine, EscapedTextReadsBackWholeInsideAndOutsideQuotes) {
    const char* values[] = {"plain",    "a b",       R"(say "hi")",    R"(ends\)", R"(\\"\)",
                            "\" -rf /", "tab\there", "two  blanks \t", ""};
    for (const char* value : values) {
        Words quoted = vlm::SplitCommandLine("p \"" + vlm::EscapeCommandLineText(value, true) + "\" next");
        EXPECT_EQ(quoted, (Words{"p", value, "next"})) << value;
        // An empty word needs a pair of quotes to exist, so it has no bare form to check.
        if (*value == '\0')
            continue;
        Words bare = vlm::SplitCommandLine("p " + vlm::EscapeCommandLineText(value, false) + " next");
        EXPECT_EQ(bare, (Words{"p", value, "next"})) << value;
    }
}

class ProcessRun : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() / ("process_test_" + std::to_string(getpid()));
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    std::string WriteFile(const std::string& name, const std::string& text, mode_t mode) {
        std::string path = (folder_ / name).string();
        // The temporary stream closes at the end of this statement; Linux refuses to execute a
        // file that is still open for writing.
        std::ofstream(path) << text;
        chmod(path.c_str(), mode);
        return path;
    }

    std::filesystem::path folder_;
};

TEST_F(ProcessRun, PassesInputWithItsEndMarkAndCollectsOutputAndExitCode) {
    vlm::ProcessOptions options;
    options.input = std::string("line one\nline two\n\x1a", 19);
    vlm::ProcessResult run = vlm::RunProcess("cat.exe", options);
    ASSERT_TRUE(run.started) << run.error;
    EXPECT_EQ(run.output, options.input);
    EXPECT_EQ(run.exitCode, 0);

    // The second sh becomes $0, so "$@" holds just the two words after it, and printf ends each
    // with a bar.
    run = vlm::RunProcess(R"(sh -c "printf '%s|' \"$@\"; exit 3" sh "a b" c\"d)", {});
    EXPECT_EQ(run.output, "a b|c\"d|");
    EXPECT_EQ(run.exitCode, 3);
}

// Three MiB exceeds a pipe's usual capacity. Writing all the input before reading would hang, with
// cat stuck on its full output pipe.
TEST_F(ProcessRun, MovesMoreThanAPipeHoldsBothWaysWithoutDeadlock) {
    vlm::ProcessOptions options;
    for (int i = 0; options.input.size() < (3u << 20); ++i)
        options.input += std::to_string(i) + '\n';
    vlm::ProcessResult run = vlm::RunProcess("cat", options);
    EXPECT_EQ(run.output.size(), options.input.size());
    EXPECT_TRUE(run.output == options.input);
    EXPECT_FALSE(run.inputCut);
}

TEST_F(ProcessRun, KeepsOutputBoundedWhenTheProgramIgnoresItsInputAndFloods) {
    vlm::ProcessOptions options;
    options.input.assign(1u << 20, 'x');
    options.maxOutput = 1u << 20;
    vlm::ProcessResult run = vlm::RunProcess("head -c 100000000 /dev/zero", options);
    // Exit code 0 shows the output past the 1 MiB limit was still drained; otherwise head would
    // block or die of SIGPIPE.
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output.size(), options.maxOutput);
    EXPECT_TRUE(run.outputTruncated);
    EXPECT_TRUE(run.inputCut);
}

TEST_F(ProcessRun, NamesTheSignalThatEndedTheProgram) {
    vlm::ProcessResult run = vlm::RunProcess(R"(sh -c "kill -TERM $$")", {});
    EXPECT_FALSE(run.exitCode);
    EXPECT_EQ(run.signal, SIGTERM);
    EXPECT_EQ(vlm::SignalName(run.signal), "SIGTERM");
}

TEST_F(ProcessRun, KillsAndReapsAProgramThatOutlivesItsTimeLimit) {
    vlm::ProcessOptions options;
    options.timeLimit = std::chrono::milliseconds(100);
    // exec keeps the shell's process id, so the number echoed is that of the sleep being killed.
    vlm::ProcessResult run = vlm::RunProcess(R"(sh -c "echo $$; exec sleep 100")", options);
    EXPECT_TRUE(run.timedOut);
    EXPECT_EQ(run.signal, SIGKILL);
    pid_t child = std::atoi(run.output.c_str());
    ASSERT_GT(child, 0);
    // Signal 0 only tests for existence, and a killed child answers until it is waited for.
    EXPECT_EQ(kill(child, 0), -1) << "a zombie still answers";
    EXPECT_EQ(errno, ESRCH);
}

TEST_F(ProcessRun, ReportsProgramsThatCannotStart) {
    const struct {
        std::string line;
        DWORD error;
    } cases[] = {
        {"no-such-program-anywhere", ERROR_FILE_NOT_FOUND},
        {(folder_ / "missing").string(), ERROR_FILE_NOT_FOUND},
        {WriteFile("plain.txt", "text", 0644), ERROR_ACCESS_DENIED},
        {folder_.string(), ERROR_ACCESS_DENIED},
        {WriteFile("garbage", "\x01\x02 not a program", 0755), ERROR_BAD_EXE_FORMAT},
        {"   ", ERROR_INVALID_PARAMETER},
    };
    for (const auto& c : cases) {
        vlm::ProcessResult run = vlm::RunProcess(c.line, {});
        EXPECT_FALSE(run.started) << c.line;
        EXPECT_EQ(run.error, c.error) << c.line;
    }
}

} // namespace process_test
