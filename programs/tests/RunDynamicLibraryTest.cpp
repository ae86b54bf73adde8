// Run Dynamic Library in-process, over a test library: its descriptor, the call's arguments and result,
// the library's folder made current, and the failures' status texts and reports.
#include "programs/RunDynamicLibrary.h"

#include "output/tests/OutputTestSupport.h"

#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace run_dynamic_library_test {

// Calls exports of small test libraries through the component and checks what comes back in the
// Status variable, the result and the log. Run is the path for a call: it sets the names,
// generates the script, binds the variables and executes. Some tests then call Execute again on
// the same processor to see whether changed values are read afresh. Folder tests depend on the
// current directory, which the whole process shares, so they compare it with its earlier value or
// put it back.
class RunDynamicLibraryTest : public OutputFixture {
protected:
    RunDynamicLibraryTest() {
        processor = Create<IKVBProcessor>(CLSID_KVBDLLProcessor);
        descriptor = DescriptorOf(processor.Get());
        descriptor->put_ScriptName(Text("DLLProc1").Get());
        // The property holds the name of a variable, not a text; Run binds the fixture's status
        // object under that name.
        PutCustom(descriptor.Get(), "Status", "Status");
    }

    // The list holds plain pointers, so the caller must keep its variables alive through the call.
    // Status is added last, which lets a test pass only what its own placeholders need.
    LONG Run(const std::string& name, const std::string& function,
             const std::vector<std::pair<std::string, IDispatch*>>& extra = {}) {
        PutCustom(descriptor.Get(), "Name", name);
        PutCustom(descriptor.Get(), "Function", function);
        ComPtr<ScriptTestEngine> engine;
        vlm::CreateObject(engine);
        ComPtr<IKVBUserInterface> ui;
        EXPECT_EQ(QueryInterfaceTo(processor.Get(), ui), S_OK);
        EXPECT_EQ(ui->GenerateScript(engine.Get(), 0), S_OK);
        auto variables = extra;
        variables.emplace_back("Status", status.Get());
        for (const auto& [variableName, variable] : variables) {
            LONG kept = 0;
            processor->AddVariable(Text(variableName).Get(), variable, &kept);
        }
        // Starts at -1 so that a result left unwritten differs from both 1 for success and 0 for
        // failure. Execute itself returns S_OK in either case.
        LONG result = -1;
        EXPECT_EQ(processor->Execute(&result), S_OK);
        return result;
    }

    ScopedClass processorClass = ScopedClass::Of<CKVBDLLProcessor>(CLSID_KVBDLLProcessor);
    ComPtr<IKVBProcessor> processor;
    ComPtr<IKVBComponent> descriptor;
    // Starts with a text of its own so that a test can tell an empty answer from a status that was
    // not written.
    ComPtr<IDispatchEx> status = Variable(TextValue("before"));
};

TEST_F(RunDynamicLibraryTest, Descriptor) {
    LONG category = 0, command = 0;
    descriptor->get_Category(&category);
    EXPECT_EQ(KVBDescriptorText(descriptor.Get(), &IKVBComponent::get_RenderTitle), "Run Dynamic Library");
    EXPECT_EQ(KVBDescriptorText(descriptor.Get(), &IKVBComponent::get_InternalScriptName), "DLLProc");
    EXPECT_EQ(category, 4);
    ComPtr<IKVBUserInterface> ui;
    ASSERT_EQ(QueryInterfaceTo(processor.Get(), ui), S_OK);
    ui->GetCommandId(&command);
    EXPECT_EQ(command, 0x2207);
    vlm::Bstr help;
    ui->GetHelpPath(help.ReleaseAndGetAddressOf());
    EXPECT_EQ(DebuggerTestText(help.Get()), "vlm.chm::/html/RunDLL.htm");
}

TEST_F(RunDynamicLibraryTest, CallsTheExportWithFiveTextsAndKeepsItsAnswer) {
    EXPECT_EQ(Run(TEXT_LIBRARY_PATH, "Join"), 1);
    EXPECT_EQ(ValueOf(status.Get()), "[][][][][]") << "empty arguments are texts of length 0, not null";

    const auto word = Variable(TextValue("word"));
    const auto number = Variable(vlm::Variant(int32_t{7}));
    // Parameters 1 and 3 stay unset and arrive as empty texts. <%Missing%> has no variable bound
    // and fills in as nothing, so "<%Missing%>e" becomes "e".
    PutCustom(descriptor.Get(), "Parameter0", "a <%Word%>");
    PutCustom(descriptor.Get(), "Parameter2", "<%Number%>");
    PutCustom(descriptor.Get(), "Parameter4", "<%Missing%>e");
    // The function name is a placeholder too and resolves to Join. Its variable is a temporary,
    // which lives until the end of this whole statement and so outlasts the call.
    EXPECT_EQ(Run(TEXT_LIBRARY_PATH, "<%Function%>",
                  {{"Word", word.Get()},
                   {"Number", number.Get()},
                   {"Function", Variable(TextValue("Join")).Get()}}),
              1);
    EXPECT_EQ(ValueOf(status.Get()), "[a word][][7][][e]");

    // An empty answer is still a success: the result is 1 and the status is overwritten with an
    // empty text.
    EXPECT_EQ(Run(TEXT_LIBRARY_PATH, "Nothing"), 1);
    EXPECT_EQ(ValueOf(status.Get()), "");
    EXPECT_EQ(LoggedErrors(), std::vector<std::string>{});
}

TEST_F(RunDynamicLibraryTest, AValueThatIsNoLongerTextGivesNothingFromTheRunBefore) {
    const auto word = Variable(TextValue("word"));
    PutCustom(descriptor.Get(), "Parameter1", "<%Word%>");
    EXPECT_EQ(Run(TEXT_LIBRARY_PATH, "Join", {{"Word", word.Get()}}), 1);
    EXPECT_EQ(ValueOf(status.Get()), "[][word][][][]");
    // From here Execute is called directly, without generating or binding again, so the new value
    // can only arrive if the bound variable is read at each execution.
    PutVariableValueEx(word.Get(), vlm::Variant(int32_t{7}).Get());
    LONG result = -1;
    EXPECT_EQ(processor->Execute(&result), S_OK);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(ValueOf(status.Get()), "[][7][][][]") << "a number gives its text";
    // An empty variant must clear the argument; neither "word" nor "7" from the earlier runs may
    // remain.
    PutVariableValueEx(word.Get(), vlm::Variant().Get());
    EXPECT_EQ(processor->Execute(&result), S_OK);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(ValueOf(status.Get()), "[][][][][]");
}

TEST_F(RunDynamicLibraryTest, TheFlagMakesTheLibrarysFolderCurrentForTheCallOnly) {
    const std::filesystem::path library = TEXT_LIBRARY_PATH;
    const std::filesystem::path start = std::filesystem::current_path();
    // With a library at /a/b/lib.so this makes /a current and the relative name b/lib.so. The file
    // must be found from /a even when the flag is set: looked up from /a/b, the same name would
    // mean /a/b/b/lib.so.
    std::filesystem::current_path(library.parent_path().parent_path());
    const std::string relative = (library.parent_path().filename() / library.filename()).string();

    EXPECT_EQ(Run(relative, "Folder"), 1);
    EXPECT_EQ(ValueOf(status.Get()), library.parent_path().parent_path().string());
    descriptor->put_Flags(kKVBChangeToLibraryFolder);
    EXPECT_EQ(Run(relative, "Folder"), 1);
    EXPECT_EQ(ValueOf(status.Get()), library.parent_path().string());
    // The change lasts for the call only; afterwards the folder set by the test is current again.
    EXPECT_EQ(std::filesystem::current_path(), library.parent_path().parent_path());
    // Later tests in this process would otherwise start in the wrong folder. The checks above are
    // EXPECTs, so a mismatch does not skip this line.
    std::filesystem::current_path(start);
}

TEST_F(RunDynamicLibraryTest, AnyThrownValueEndsAtTheCallWithTheFolderRestoredAndTheLibraryFreed) {
    const std::filesystem::path start = std::filesystem::current_path();
    descriptor->put_Flags(kKVBChangeToLibraryFolder);
    // The export throws a value that carries no message, so the status can only speak of an
    // unknown type. The folder flag is set to show that leaving by an exception also restores the
    // folder.
    EXPECT_EQ(Run(TEXT_LIBRARY_PATH, "ThrowNumber"), 0);
    EXPECT_EQ(ValueOf(status.Get()), "Failed! Exception occured: an exception of unknown type");
    EXPECT_EQ(LoggedErrors(), std::vector<std::string>{"Run Dynamic Library: " + ValueOf(status.Get())});
    EXPECT_EQ(std::filesystem::current_path(), start);
    // RTLD_NOLOAD loads nothing and gives a handle only if the library is still in the process, so
    // null means that the call released it.
    void* stillLoaded = dlopen(TEXT_LIBRARY_PATH, RTLD_LAZY | RTLD_NOLOAD);
    EXPECT_EQ(stillLoaded, nullptr);
    // A handle obtained this way counts as one more reference and has to be given back.
    if (stillLoaded)
        dlclose(stillLoaded);
}

TEST_F(RunDynamicLibraryTest, ALibraryWrittenInCAllocatesItsAnswer) {
    EXPECT_EQ(Run(C_TEXT_LIBRARY_PATH, "Hello"), 1);
    EXPECT_EQ(ValueOf(status.Get()), "Hello from C");
    // The two escaped bytes are one UTF-8 letter; they must reach the library and return in its
    // answer unchanged.
    PutCustom(descriptor.Get(), "Parameter0", "w\xc3\xb6rld");
    EXPECT_EQ(Run(C_TEXT_LIBRARY_PATH, "Greet"), 1);
    EXPECT_EQ(ValueOf(status.Get()), "Hello, w\xc3\xb6rld");
    EXPECT_EQ(LoggedErrors(), std::vector<std::string>{});
}

TEST_F(RunDynamicLibraryTest, FailuresSetTheStatusAndLog) {
    // The process id in the name keeps test processes that run at the same time apart.
    const std::string notALibrary =
        (std::filesystem::temp_directory_path() / ("run_dll_test_" + std::to_string(getpid()) + ".so"))
            .string();
    std::ofstream(notALibrary) << "not a library";

    // The status is compared in full, but logged is only the start of the report, because the
    // loader's own wording follows it. The file that is no library must stay last, since the
    // checks after the loop read its report.
    const struct {
        std::string name, function, status, logged;
    } cases[] = {
        {TEXT_LIBRARY_PATH, "Missing", "Failed! Can't load function: Missing",
         "Failed! Can't load function: Missing"},
        {TEXT_LIBRARY_PATH, "Fail", "Failed! Exception occured: the library gave up",
         "Failed! Exception occured: the library gave up"},
        {TEXT_LIBRARY_PATH, "ThrowNumber", "Failed! Exception occured: an exception of unknown type",
         "Failed! Exception occured: an exception of unknown type"},
        {"/no/such/folder/library.so", "Join", "Failed! Can't load library: /no/such/folder/library.so",
         "Filename: /no/such/folder/library.so\nCurrent directory: " +
             std::filesystem::current_path().string() + "\nError string: "},
        {"no-such-library-anywhere.dll", "Join", "Failed! Can't load library: no-such-library-anywhere.dll",
         "Filename: no-such-library-anywhere.dll\n"},
        {notALibrary, "Join", "Failed! Can't load library: " + notALibrary, "Filename: " + notALibrary},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + " " + c.function);
        // Drops the report of the case before, so that exactly one error is expected for each.
        logger->entries.clear();
        EXPECT_EQ(Run(c.name, c.function), 0);
        EXPECT_EQ(ValueOf(status.Get()), c.status);
        const std::vector<std::string> errors = LoggedErrors();
        // Has to be an ASSERT, as the next line reads the first element.
        ASSERT_EQ(errors.size(), 1u);
        // With position 0, rfind can match only at the very start, which makes this a prefix test.
        EXPECT_EQ(errors[0].rfind("Run Dynamic Library: " + c.logged, 0), 0u) << errors[0];
    }
    const std::string lastReport = LoggedErrors()[0];
    EXPECT_NE(lastReport.find("\nError code: 193"), std::string::npos) << lastReport;
    // The detail in parentheses opens with the path of the rejected file, followed by the reason.
    EXPECT_NE(lastReport.find("(" + notALibrary + ": "), std::string::npos)
        << "the loader's cause: " << lastReport;
    std::filesystem::remove(notALibrary);
}

} // namespace run_dynamic_library_test
