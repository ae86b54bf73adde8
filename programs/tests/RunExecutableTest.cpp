// Run Executable in-process: its descriptor and fragment, programs run with input and output, the
// escaping of placeholder values in the command line, and the failures' status texts.
#include "programs/RunExecutable.h"

#include "output/tests/OutputTestSupport.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace run_executable_test {

// Starts real programs through the component and checks the status text, the captured output, the
// result and the log. Setup stores the program, its argument line and its input; Bind generates
// the script and then attaches variables; Run adds Status and Output to them and executes. The
// time limit and the replaceable pipe and write calls are static on the component class, so a test
// that sets them affects later ones unless they are reset. Both result variables start as
// "before", which shows whether a run wrote to them.
class RunExecutableTest : public OutputFixture {
protected:
    RunExecutableTest() {
        processor = Create<IKVBProcessor>(CLSID_KVBEXEProcessor);
        descriptor = DescriptorOf(processor.Get());
        descriptor->put_ScriptName(Text("EXEProc1").Get());
        PutCustom(descriptor.Get(), "Status", "Status");
        PutCustom(descriptor.Get(), "Output", "Output");
    }
    // These settings outlive the fixture. Without the reset, the 100 ms limit or a failing pipe
    // call would carry over into the next test.
    ~RunExecutableTest() override {
        CKVBEXEProcessor::SetTimeLimit(std::nullopt);
        CKVBEXEProcessor::SetProcessCalls(nullptr, nullptr);
    }

    void Setup(const std::string& name, const std::string& line, const std::string& data = "") {
        PutCustom(descriptor.Get(), "Name", name);
        PutCustom(descriptor.Get(), "Line", line);
        PutCustom(descriptor.Get(), "Data", data);
    }
    // Returns what the engine was told, so it also serves to inspect the script fragment without
    // running anything. Generation comes before binding.
    std::vector<std::string> Bind(const std::vector<std::pair<std::string, IDispatch*>>& variables) {
        ComPtr<ScriptTestEngine> engine;
        vlm::CreateObject(engine);
        ComPtr<IKVBUserInterface> ui;
        EXPECT_EQ(QueryInterfaceTo(processor.Get(), ui), S_OK);
        EXPECT_EQ(ui->GenerateScript(engine.Get(), 0), S_OK);
        for (const auto& [name, variable] : variables) {
            LONG kept = 0;
            EXPECT_EQ(processor->AddVariable(Text(name).Get(), variable, &kept), S_OK);
        }
        return engine->calls;
    }
    // Binds status and output (and extra), runs, and answers the result.
    LONG Run(const std::vector<std::pair<std::string, IDispatch*>>& extra = {}) {
        auto variables = extra;
        variables.emplace_back("Status", status.Get());
        variables.emplace_back("Output", output.Get());
        Bind(variables);
        // Execute answers S_OK for failed runs too; 1 or 0 in the result tells them apart, and -1
        // means that it was not set.
        LONG result = -1;
        EXPECT_EQ(processor->Execute(&result), S_OK);
        return result;
    }

    ScopedClass processorClass = ScopedClass::Of<CKVBEXEProcessor>(CLSID_KVBEXEProcessor);
    ComPtr<IKVBProcessor> processor;
    ComPtr<IKVBComponent> descriptor;
    ComPtr<IDispatchEx> status = Variable(TextValue("before"));
    ComPtr<IDispatchEx> output = Variable(TextValue("before"));
};

TEST_F(RunExecutableTest, DescriptorAndFragment) {
    LONG category = 0, safe = -1, safeable = 0, command = 0;
    descriptor->get_Category(&category);
    descriptor->get_Safe(&safe);
    descriptor->get_IsSafeable(&safeable);
    EXPECT_EQ(KVBDescriptorText(descriptor.Get(), &IKVBComponent::get_RenderTitle), "Run Executable");
    EXPECT_EQ(KVBDescriptorText(descriptor.Get(), &IKVBComponent::get_InternalScriptName), "EXEProc");
    EXPECT_EQ(category, 4);
    // A new component is not marked safe but can be, which is done below before the script is
    // generated.
    EXPECT_EQ(safe, 0);
    EXPECT_EQ(safeable, 1);
    ComPtr<IKVBUserInterface> ui;
    ASSERT_EQ(QueryInterfaceTo(processor.Get(), ui), S_OK);
    ui->GetCommandId(&command);
    EXPECT_EQ(command, 0x2208);
    vlm::Bstr help;
    ui->GetHelpPath(help.ReleaseAndGetAddressOf());
    EXPECT_EQ(DebuggerTestText(help.Get()), "vlm.chm::/html/RunEXE.htm");

    Setup("<%Program%>", "-n <%Count%>", "<%Body%>");
    descriptor->put_Safe(1);
    // The names come from placeholders in the program, line and data and from the two result
    // properties, and are listed in alphabetical order. No variables are bound yet, which does not
    // prevent the declarations.
    EXPECT_EQ(Bind({}), (std::vector<std::string>{"Variable2|EXEProc1|Body|Body|(null)",
                                                  "Variable2|EXEProc1|Count|Count|(null)",
                                                  "Variable2|EXEProc1|Output|Output|(null)",
                                                  "Variable2|EXEProc1|Program|Program|(null)",
                                                  "Variable2|EXEProc1|Status|Status|(null)",
                                                  "Code|Retval = EXEProc1.Execute();", "Item|EXEProc1|6"}));
    ComPtr<IKVBVariableSupport> variables;
    ASSERT_EQ(QueryInterfaceTo(processor.Get(), variables), S_OK);
    LONG count = 0;
    variables->GetVariableCount(&count);
    // The count is 2 although five names are declared to the engine above.
    EXPECT_EQ(count, 2);
}

TEST_F(RunExecutableTest, PipesTheFilledDataThroughTheProgram) {
    std::string body;
    // Two MiB are far more than a pipe holds. As cat writes while it reads, the component has to
    // take output while it is still sending input, or both sides would wait for each other.
    for (int i = 0; body.size() < (2u << 20); ++i)
        body += "line " + std::to_string(i) + "\n";
    const auto bodyVariable = Variable(TextValue(body));
    Setup("cat", "", "<%Body%>");
    EXPECT_EQ(Run({{"Body", bodyVariable.Get()}}), 1);
    EXPECT_EQ(ValueOf(status.Get()), "Success! Exit code: 0");
    // The byte 0x1a follows the data, and cat returns it too. EXPECT_TRUE is used with the size as
    // its message so that a mismatch does not print two MiB of text.
    EXPECT_TRUE(ValueOf(output.Get()) == body + "\x1a") << "output of " << ValueOf(output.Get()).size();

    // Empty data still ends with the end-of-file byte; the exit code is the program's.
    Setup("sh", R"(-c "od -An -tx1; exit 3")");
    EXPECT_EQ(Run(), 1);
    EXPECT_EQ(ValueOf(output.Get()), " 1a\n");
    // A non-zero exit code is no failure: the program ran to its end, so the result is 1 and
    // nothing is logged.
    EXPECT_EQ(ValueOf(status.Get()), "Success! Exit code: 3");
    EXPECT_EQ(LoggedErrors(), std::vector<std::string>{});
}

TEST_F(RunExecutableTest, PlaceholderValuesStayOneArgumentAndCannotCloseQuotes) {
    // The inner quotes could end an argument early, and the backslash at the end could escape the
    // quote that closes it.
    const auto hostile = Variable(TextValue(R"(a" b "c\)"));
    const auto blanks = Variable(TextValue("x  y"));
    const auto number = Variable(vlm::Variant(int32_t{7}));
    // Quotes that come with the program's name must not become part of the name that is looked up.
    const auto program = Variable(TextValue("\"printf\""));
    Setup("<%Program%>", R"("%s|" "<%Hostile%>" <%Hostile%> <%Blanks%> "<%Number%>" end)");
    EXPECT_EQ(Run({{"Hostile", hostile.Get()},
                   {"Blanks", blanks.Get()},
                   {"Number", number.Get()},
                   {"Program", program.Get()}}),
              1);
    // printf ends each argument with a bar, so five values must give five bars. The hostile text
    // appears twice and unchanged, the double blank in "x  y" survives, and 7 arrives as text.
    EXPECT_EQ(ValueOf(output.Get()), R"(a" b "c\|a" b "c\|x  y|7|end|)");
}

TEST_F(RunExecutableTest, ABackslashTypedBeforeAValueCannotTurnTheValuesQuoteIntoOneThatCounts) {
    const auto quote = Variable(TextValue(R"(" b "c)"));
    const auto blanks = Variable(TextValue("x  y"));
    const auto program = Variable(TextValue("printf"));
    // Here a backslash is typed directly before each placeholder. If it escaped the quote that
    // opens the filled value, the value would fall apart at its blanks.
    Setup("<%Program%>", R"("%s|" \<%Quote%> \<%Blanks%> end)");
    EXPECT_EQ(Run({{"Quote", quote.Get()}, {"Blanks", blanks.Get()}, {"Program", program.Get()}}), 1);
    EXPECT_EQ(ValueOf(output.Get()), R"(\" b "c|\x  y|end|)");
}

TEST_F(RunExecutableTest, FailuresSetTheStatusLogAndKeepTheOutput) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("run_executable_test_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::string plain = (folder / "plain.txt").string();
    std::ofstream(plain) << "text";
    // The file exists but has no execute permission, so starting it fails for another reason than
    // a missing program.
    chmod(plain.c_str(), 0644);

    // The message joins name and line with one blank, even when a part is empty: an empty line
    // leaves a blank at the end, and two empty parts leave two. In the sh case $$ is the shell's
    // own process id, so the shell kills itself.
    const struct {
        std::string name, line, status;
    } cases[] = {
        {"no-such-program-anywhere", "-x",
         "Failed! Not able to execute command: no-such-program-anywhere -x"},
        {plain, "", "Failed! Not able to execute command: " + plain + " "},
        {"", "", "Failed! Not able to execute command:  "},
        {"sh", R"(-c "kill -KILL $$")", "Failed! Program ended by signal SIGKILL"},
        {"sleep", "100", "Failed! Program ran longer than 100 ms"},
    };
    // Applies to each case in the table, but only the sleep of 100 seconds is meant to reach it.
    CKVBEXEProcessor::SetTimeLimit(std::chrono::milliseconds(100));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        logger->entries.clear();
        Setup(c.name, c.line);
        // A fresh variable for each case, so that "before" afterwards proves that this failed run
        // left the output alone.
        output = Variable(TextValue("before"));
        EXPECT_EQ(Run(), 0);
        EXPECT_EQ(ValueOf(status.Get()), c.status);
        EXPECT_EQ(ValueOf(output.Get()), "before");
        EXPECT_EQ(LoggedErrors(), std::vector<std::string>{"Run Executable: " + c.status});
    }
    std::filesystem::remove_all(folder);
}

// Takes the place of the call that creates a pipe. errno must be set before returning -1, since
// the reported code is derived from it.
int NoPipeLeft(int[2], int) {
    errno = EMFILE;
    return -1;
}

// Takes the place of the write to the program's input and accepts no byte at all.
ssize_t DiskFull(int, const void*, std::size_t) {
    errno = ENOSPC;
    return -1;
}

TEST_F(RunExecutableTest, PipeAndInputFailuresCarryTheSystemsCode) {
    CKVBEXEProcessor::SetProcessCalls(NoPipeLeft, nullptr);
    Setup("cat", "");
    EXPECT_EQ(Run(), 0);
    // EMFILE appears as code 4, not as its errno number, which is 24 on Linux.
    EXPECT_EQ(ValueOf(status.Get()), "Failed! Can't create pipe to child process. Code: 4");
    EXPECT_EQ(ValueOf(output.Get()), "before");
    EXPECT_EQ(LoggedErrors(), std::vector<std::string>{"Run Executable: " + ValueOf(status.Get())});

    // Input the program does not take is logged with the write's own code, and the run goes on.
    logger->entries.clear();
    // Null in the first place brings the system's pipe call back, so the program starts and only
    // the write fails.
    CKVBEXEProcessor::SetProcessCalls(nullptr, DiskFull);
    // The data is empty, yet a write is attempted because of the end-of-file byte. cat sees its
    // input close and ends normally, so the run counts as a success despite the logged error.
    EXPECT_EQ(Run(), 1);
    EXPECT_EQ(ValueOf(status.Get()), "Success! Exit code: 0");
    EXPECT_EQ(LoggedErrors(),
              std::vector<std::string>{"Run Executable: Failed! Can't write data to child stdin. Code: 112"});

    logger->entries.clear();
    CKVBEXEProcessor::SetProcessCalls(nullptr, nullptr);
    // true exits without reading. One MiB cannot fit into the pipe's buffer, so the write is bound
    // to meet a closed pipe; a short text might be buffered and raise no error. The write must end
    // in an error code here, not in the SIGPIPE that would stop the test process.
    const auto body = Variable(TextValue(std::string(1u << 20, 'x')));
    Setup("true", "", "<%Body%>");
    EXPECT_EQ(Run({{"Body", body.Get()}}), 1);
    EXPECT_EQ(LoggedErrors(),
              std::vector<std::string>{"Run Executable: Failed! Can't write data to child stdin. Code: 109"});
}

TEST_F(RunExecutableTest, AValueThatIsNoLongerTextGivesNothingFromTheRunBefore) {
    const auto word = Variable(TextValue("first words"));
    Setup("printf", R"("%s|" "<%Word%>" <%Word%> end)", "<%Word%>");
    EXPECT_EQ(Run({{"Word", word.Get()}}), 1);
    EXPECT_EQ(ValueOf(output.Get()), "first words|first words|end|");
    // The variable stays bound and only its value becomes empty, so the second Execute must fill
    // the line anew.
    PutVariableValueEx(word.Get(), vlm::Variant().Get());
    LONG result = -1;
    EXPECT_EQ(processor->Execute(&result), S_OK);
    EXPECT_EQ(result, 1);
    // The placeholder in typed quotes still gives an empty argument, printed as a lone bar, while
    // the bare one gives no argument at all. Hence two bars and not three.
    EXPECT_EQ(ValueOf(output.Get()), "|end|");
}

TEST_F(RunExecutableTest, TheStatusWinsWhenOneVariableIsNamedTwice) {
    PutCustom(descriptor.Get(), "Output", "Status");
    Setup("echo", "hello");
    // Uses Bind, not Run, so that only the shared variable is attached.
    Bind({{"Status", status.Get()}});
    LONG result = 0;
    processor->Execute(&result);
    EXPECT_EQ(result, 1);
    // Both results go to one variable; the status has to be what remains, not the "hello" that
    // echo printed.
    EXPECT_EQ(ValueOf(status.Get()), "Success! Exit code: 0");
}

} // namespace run_executable_test
