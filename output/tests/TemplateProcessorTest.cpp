// The two template processors in-process: the template language as a table, the file form (NUL bytes,
// line ends), their fragments, and what they do with missing, unreadable and oversize input.
#include "output/FileTemplateProcessor.h"
#include "output/TemplateFile.h"
#include "output/TemplateText.h"
#include "output/VariableTemplateProcessor.h"
#include "output/tests/OutputTestSupport.h"
#include "platform/win32/FailureTally.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace {

// Runs the variable and the file template processor through their COM interfaces and checks what
// reaches the output variable, the script engine, the debugger and the host's log. A test first
// fills bound with script variables, then Make creates a processor, sets its properties, generates
// its script and hands it every bound variable. Execute then runs it. Bind has to come before
// Make, which passes on only what bound holds at that moment; a later change to a variable's value
// goes through the same object. The fragment test skips Make because it also sets the Safe
// property and needs no variables.
class TemplateProcessorTest : public OutputFixture {
protected:
    // Returns void because ASSERT_EQ needs it. A failed assertion leaves only this function, and
    // the caller carries on.
    template <class Kind = IKVBProcessor> static void Generate(Kind* processor, ScriptTestEngine* engine) {
        ComPtr<IKVBUserInterface> ui;
        ASSERT_EQ(QueryInterfaceTo(processor, ui), S_OK);
        EXPECT_EQ(ui->GenerateScript(engine, 0), S_OK);
    }
    // A processor of clsid named name, its output variable output, its CustomString custom, generated
    // and bound to the variables.
    ComPtr<IKVBProcessor> Make(const CLSID& clsid, const std::string& name, const std::string& output,
                               const std::string& custom, ScriptTestEngine* engine = nullptr) {
        ComPtr<IKVBProcessor> processor = Create<IKVBProcessor>(clsid);
        ComPtr<IKVBComponent> descriptor = DescriptorOf(processor.Get());
        // The properties go in before the script is generated, because the fragments are built
        // from them: the script name, the output's name and the names found in the template.
        descriptor->put_ScriptName(Text(name).Get());
        descriptor->put_String(Text(output).Get());
        processor->put_CustomString(Text(custom).Get());
        // Stands in when the caller has no interest in the generated calls.
        ComPtr<ScriptTestEngine> own;
        vlm::CreateObject(own);
        Generate(processor.Get(), engine ? engine : own.Get());
        for (const auto& [variableName, variable] : bound) {
            // Not checked: bound may hold variables that the template does not name.
            LONG kept = 0;
            processor->AddVariable(Text(variableName).Get(), variable.Get(), &kept);
        }
        return processor;
    }
    static LONG Execute(IKVBProcessor* processor) {
        // Neither 0 nor 1, so a run that leaves the result unwritten fails whichever of the two a
        // test expects.
        LONG result = -1;
        EXPECT_EQ(processor->Execute(&result), S_OK);
        return result;
    }
    std::string Path(const std::string& name) const { return home.Path() + "/" + name; }

    // Binding a name again puts a new variable in its place, which only a later Make passes on.
    void Bind(const std::string& name, std::optional<vlm::Variant> value) { bound[name] = Variable(value); }

    // Make creates its processors by CLSID, so both classes are members and stay registered for
    // the length of each test.
    ScopedClass variableTemplateClass =
        ScopedClass::Of<CKVBVariableTemplateProcessor>(CLSID_KVBVariableTemplateProcessor);
    ScopedClass fileTemplateClass =
        ScopedClass::Of<CKVBFileTemplateProcessor>(CLSID_KVBFileTemplateProcessor);
    // Keys compare byte by byte, so "Total", "total" and " Total " are three separate variables.
    std::map<std::string, ComPtr<IDispatchEx>> bound;
};

TEST_F(TemplateProcessorTest, TheTemplateLanguage) {
    Bind("Result", std::nullopt);
    Bind("Total", TextValue("42"));
    Bind("total", TextValue("small"));
    Bind(" Total ", TextValue("blanks"));
    Bind("Number", vlm::Variant(int32_t{42}));
    // VARIANT_TRUE is -1 as a number, yet the table expects "1": a boolean has its own rule and is
    // not printed as its stored number.
    Bind("Flag", vlm::Variant(true));
    Bind("Object", vlm::Variant(static_cast<IDispatch*>(Variable().Get())));
    Bind("Nothing", std::nullopt);
    // The inner % is dropped as the name is read, even if the placeholder then comes to nothing:
    // "<%To%t>al%>" loses it before the > breaks the name, which leaves "<%Tot>al%>". In
    // "<%x<%Total%>" the second <% discards "<%x" and starts over, so only 42 remains. "<%a<b%>"
    // is a complete placeholder for the name "a<b", which is not bound and so gives nothing.
    const struct Case {
        const char* name;
        const char* in;
        const char* out;
    } cases[] = {
        {"no placeholder", "plain <b>text</b> 100%", "plain <b>text</b> 100%"},
        {"a text value", "Total: <%Total%>.", "Total: 42."},
        {"names keep their case", "<%total%>/<%TOTAL%>", "small/"},
        {"blanks belong to the name", "<% Total %>", "blanks"},
        {"a % inside a name is dropped", "<%To%tal%>", "42"},
        {"a number gives its text", "[<%Number%>]", "[42]"},
        {"a boolean gives 1 or 0", "[<%Flag%>]", "[1]"},
        {"an object gives nothing", "[<%Object%>]", "[]"},
        {"an empty variable gives nothing", "[<%Nothing%>]", "[]"},
        {"an unknown name gives nothing", "[<%Unknown%>]", "[]"},
        {"an unclosed placeholder stays", "left <%Total", "left <%Total"},
        {"without its inner %", "left <%To%tal", "left <%Total"},
        {"a > breaks the placeholder", "<%To%t>al%>", "<%Tot>al%>"},
        {"a new <% restarts the name", "<%x<%Total%>", "42"},
        {"a < inside a name is kept", "<%a<b%>", ""},
        {"%> outside a placeholder", "50%> <%Total%>%>", "50%> 42%>"},
        {"a single < at the end", "a <", "a <"},
        {"the empty name", "<%%>", ""},
        {"CR LF lines", "a\r\n<%Total%>\r\n", "a\r\n42\r\n"},
        {"LF lines", "a\n<%Total%>\n", "a\n42\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ComPtr<IKVBProcessor> processor =
            Make(CLSID_KVBVariableTemplateProcessor, "SetValueByTemplate1", "Result", c.in);
        EXPECT_EQ(Execute(processor.Get()), 1);
        // An expected "" means that an empty text was stored; a variable left at VT_EMPTY would
        // read "(empty)".
        EXPECT_EQ(ValueOf(bound["Result"].Get()), c.out);
    }
}

// A value that stops being text between two runs expands to nothing in the second.
TEST_F(TemplateProcessorTest, ALaterRunDoesNotReuseAnEarlierValue) {
    Bind("Result", std::nullopt);
    Bind("Order", TextValue("2051"));
    // One processor serves both runs; a new one for the second run could not show a value left
    // over from the first.
    const ComPtr<IKVBProcessor> processor =
        Make(CLSID_KVBVariableTemplateProcessor, "SetValueByTemplate1", "Result", "order <%Order%>");
    EXPECT_EQ(Execute(processor.Get()), 1);
    EXPECT_EQ(ValueOf(bound["Result"].Get()), "order 2051");
    // Changes the value inside the variable the processor was already given, without binding it
    // again.
    PutVariableValueEx(bound["Order"].Get(), vlm::Variant().Get());
    EXPECT_EQ(Execute(processor.Get()), 1);
    EXPECT_EQ(ValueOf(bound["Result"].Get()), "order ");
}

TEST_F(TemplateProcessorTest, FileTemplatesStopAtANulAndKeepTheirLineEnds) {
    Bind("Result", std::nullopt);
    Bind("Total", TextValue("42"));
    const struct Case {
        const char* name;
        // A std::string, so that a row can hold a NUL byte.
        std::string file;
        // In the NUL row the length 21 is given outright: 10 characters, the NUL and 10 more.
        // Without it the string would end at the NUL and the file would lack the part that has to
        // be ignored. The output "A42" comes from the first 10 alone.
        const char* out;
    } cases[] = {
        {"CR LF", "Total\r\n<%Total%>\r\n", "Total\r\n42\r\n"},
        {"LF", "Total\n<%Total%>\n", "Total\n42\n"},
        {"NUL", std::string("A<%Total%>\0B<%Total%>", 21), "A42"},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Written before Make, because the template file is already looked for while the script is
        // generated. Each row replaces the previous row's content.
        WriteFile(Path("template.tmpl"), c.file);
        const ComPtr<IKVBProcessor> processor =
            Make(CLSID_KVBFileTemplateProcessor, "SetValueByFileTemplate1", "Result", Path("template.tmpl"));
        EXPECT_EQ(Execute(processor.Get()), 1);
        EXPECT_EQ(ValueOf(bound["Result"].Get()), c.out);
    }
}

TEST_F(TemplateProcessorTest, FragmentsDeclareTheTemplatesNamesAndTheOutput) {
    // b stands before a here, while the expected calls declare Out, a, b: the names come sorted
    // with capitals first, and the output's name is sorted in among them.
    WriteFile(Path("t.tmpl"), "<%b%><%a%>");
    const struct Case {
        CLSID clsid;
        const char* name;
        std::string custom;
        // Decides the form of the call: 1 gives "Retval = X.Execute();", 0 gives "X.Execute();"
        // with the result unused.
        LONG safe;
        std::vector<std::string> calls;
    } cases[] = {
        {CLSID_KVBVariableTemplateProcessor,
         "SetValueByTemplate1",
         "<%b%><%a%>",
         0,
         {"Variable2|SetValueByTemplate1|Out|Out|(null)", "Variable2|SetValueByTemplate1|a|a|(null)",
          "Variable2|SetValueByTemplate1|b|b|(null)", "Code|SetValueByTemplate1.Execute();",
          "Item|SetValueByTemplate1|6"}},
        {CLSID_KVBFileTemplateProcessor,
         "SetValueByFileTemplate1",
         Path("t.tmpl"),
         1,
         {"Variable2|SetValueByFileTemplate1|Out|Out|(null)", "Variable2|SetValueByFileTemplate1|a|a|(null)",
          "Variable2|SetValueByFileTemplate1|b|b|(null)", "Code|Retval = SetValueByFileTemplate1.Execute();",
          "Item|SetValueByFileTemplate1|6"}},
        // A missing file whose name holds a placeholder: the name's placeholders, not the file's.
        {CLSID_KVBFileTemplateProcessor,
         "SetValueByFileTemplate1",
         Path("<%Dir%>.tmpl"),
         0,
         {"Variable2|SetValueByFileTemplate1|Dir|Dir|(null)",
          "Variable2|SetValueByFileTemplate1|Out|Out|(null)", "Code|SetValueByFileTemplate1.Execute();",
          "Item|SetValueByFileTemplate1|6"}},
        // A missing file without one: no call, only the item.
        {CLSID_KVBFileTemplateProcessor,
         "SetValueByFileTemplate1",
         Path("missing.tmpl"),
         0,
         {"Item|SetValueByFileTemplate1|6"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.custom);
        ComPtr<IKVBProcessor> processor = Create<IKVBProcessor>(c.clsid);
        ComPtr<IKVBComponent> descriptor = DescriptorOf(processor.Get());
        descriptor->put_ScriptName(Text(c.name).Get());
        descriptor->put_String(Text("Out").Get());
        descriptor->put_Safe(c.safe);
        processor->put_CustomString(Text(c.custom).Get());
        ComPtr<ScriptTestEngine> engine;
        vlm::CreateObject(engine);
        Generate(processor.Get(), engine.Get());
        // Compares the order as well as the content, so the declarations must come before the code
        // and the item last.
        EXPECT_EQ(engine->calls, c.calls);
        ComPtr<IKVBVariableSupport> variables;
        ASSERT_EQ(QueryInterfaceTo(processor.Get(), variables), S_OK);
        LONG count = 0;
        variables->GetVariableCount(&count);
        // The count is 1 in every row, whether the fragments declare three names, two or none, so
        // it does not follow the number of Variable2 calls.
        EXPECT_EQ(count, 1);
    }
}

TEST_F(TemplateProcessorTest, TheTraceShowsTheFileTheVariableAndTheStatus) {
    Bind("Result", std::nullopt);
    Bind("Total", TextValue("42"));
    WriteFile(Path("t.tmpl"), "a\r\n<%Total%>");
    const ComPtr<IKVBProcessor> processor =
        Make(CLSID_KVBFileTemplateProcessor, "SetValueByFileTemplate1", "Result", Path("t.tmpl"));
    ComPtr<OutputTestDebugger> debugger;
    vlm::CreateObject(debugger);
    ComPtr<IKVBDebugSupport> support;
    ASSERT_EQ(QueryInterfaceTo(processor.Get(), support), S_OK);
    // Attached after Make, so the lines below come from the run and not from generating the
    // script.
    support->put_Debugger(debugger.Get());
    EXPECT_EQ(Execute(processor.Get()), 1);
    // The value itself keeps its CR LF, but the trace shows LF, indents the second line by 15
    // blanks, the length of "Variable data: ", and ends with a line feed.
    EXPECT_EQ(debugger->lines,
              (std::vector<std::string>{"RenderTitle: Set Value By File Template",
                                        "ScriptName: SetValueByFileTemplate1",
                                        "Input file name: " + Path("t.tmpl"), "Setup variable: Result",
                                        "Variable data: a\n               42\n", "Status: Succeeded"}));
}

// Result 0 and a log line on the host's log; the output variable keeps its value.
TEST_F(TemplateProcessorTest, BadInputFailsWithALogLine) {
    Bind("Result", TextValue("before"));
    // One character over the limit. Templates made of this placeholder alone therefore fail by the
    // smallest possible margin.
    Bind("Big", TextValue(std::string(kKVBMaxExpandedText + 1, 'v')));
    // The file is never created. As its name comes from a variable, it is known only when the
    // processor runs, so this row fails in Execute with "Can't read" and not while the script is
    // made.
    Bind("Name", TextValue(Path("gone.tmpl")));
    // Longer than the 4096 bytes a template file name may have once its placeholders are filled
    // in.
    Bind("Long", TextValue(std::string(5000, 'n')));
    // The folder and the pipe exist but are not regular files. Opening a pipe for reading normally
    // waits for a writer, and none ever comes here, so a processor that simply opened it would
    // hang the test.
    std::filesystem::create_directories(Path("folder.tmpl"));
    ::mkfifo(Path("pipe.tmpl").c_str(), 0600);
    { std::ofstream huge(Path("huge.tmpl"), std::ios::binary); }
    // Sparse: 100 MB long without writing them.
    std::filesystem::resize_file(Path("huge.tmpl"), 100u << 20);
    WriteFile(Path("big-value.tmpl"), "<%Big%>");
    char directory[4096] = {};
    // The file messages begin with the current directory, which depends on where the tests are
    // started, so the expected text is put together at run time.
    ASSERT_NE(::getcwd(directory, sizeof directory), nullptr);
    const std::string here = std::string("Current directory: ") + directory + "\n";
    const struct Case {
        const char* name;
        CLSID clsid;
        std::string output;
        std::string custom;
        // The whole entry as LoggedErrors gives it, with the source in front.
        std::string logged;
    } cases[] = {
        {"no output name", CLSID_KVBVariableTemplateProcessor, "", "x",
         "Set Value By Template: No variable is named to take the value"},
        {"a value of 10 MB", CLSID_KVBVariableTemplateProcessor, "Result", "<%Big%>",
         "Set Value By Template: The value of Result would be longer than 8388608 bytes"},
        {"a missing file", CLSID_KVBFileTemplateProcessor, "Result", Path("missing.tmpl"),
         "Set Value By File Template: " + here + "Can't open file for reading: " + Path("missing.tmpl")},
        {"a folder", CLSID_KVBFileTemplateProcessor, "Result", Path("folder.tmpl"),
         "Set Value By File Template: " + here + "Can't open file for reading: " + Path("folder.tmpl")},
        {"a named pipe", CLSID_KVBFileTemplateProcessor, "Result", Path("pipe.tmpl"),
         "Set Value By File Template: " + here + "Can't open file for reading: " + Path("pipe.tmpl")},
        {"a file of 100 MB", CLSID_KVBFileTemplateProcessor, "Result", Path("huge.tmpl"),
         "Set Value By File Template: " + here + "Can't open file for reading: " + Path("huge.tmpl") +
             "\nThe file is larger than 16777216 bytes"},
        {"a file gone at run time", CLSID_KVBFileTemplateProcessor, "Result", "<%Name%>",
         "Set Value By File Template: " + here + "Can't read template from file: " + Path("gone.tmpl")},
        {"a file name of 5,000 bytes", CLSID_KVBFileTemplateProcessor, "Result", "<%Long%>",
         "Set Value By File Template: The template file name would be longer than 4096 bytes"},
        {"a filled value of 10 MB", CLSID_KVBFileTemplateProcessor, "Result", Path("big-value.tmpl"),
         "Set Value By File Template: The value of Result would be longer than 8388608 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared before Make and not before Execute, because the single line expected below
        // covers both steps.
        logger->entries.clear();
        // The counter runs on from row to row, so only the difference across Make counts.
        const std::uint64_t madeFailures = vlm::ScriptFailureCount();
        // The script name P1 appears in none of the expected lines: the log's source is the
        // processor's title, such as "Set Value By Template".
        const ComPtr<IKVBProcessor> processor = Make(c.clsid, "P1", c.output, c.custom);
        // A template not found while the script is made fails every message its rule takes.
        EXPECT_EQ(vlm::ScriptFailureCount() - madeFailures,
                  c.logged.find("Can't open file for reading") != std::string::npos ? 1u : 0u);
        // The helper also expects S_OK, so a failure shows in the result and not in the HRESULT.
        EXPECT_EQ(Execute(processor.Get()), 0);
        // Result is bound once for all rows, so a row that overwrote it would make the later ones
        // fail too.
        EXPECT_EQ(ValueOf(bound["Result"].Get()), "before");
        const std::vector<std::string> errors = LoggedErrors();
        // Exactly one line: a template that cannot be opened must not be logged once by Make and
        // again by Execute.
        EXPECT_EQ(errors, std::vector<std::string>{c.logged});
    }
}

} // namespace
