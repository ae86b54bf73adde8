// The dictionary filter as a class: its script fragment per field, the static word set that script
// generation rebuilds, and Check with placeholders, files, negation and its trace.
#include "filters/DictionaryFilter.h"

#include "filters/tests/FilterTestSupport.h"
#include "framework/search/RegexpFlags.h"
#include "framework/tests/ScriptTestEngine.h"
#include "platform/testing/TempHome.h"

#include <filesystem>
#include <fstream>

namespace dictionary_filter_test {

namespace {

constexpr LONG kEquals = 1, kContains = 2, kEmpty = 5;
constexpr LONG kNotMet = KVBDictionaryCriterionNotMet, kFile = KVBDictionaryFile,
               kStatic = KVBDictionaryStaticWords;

class DictionaryFilter : public FilterFixture {
protected:
    // The debugger is created here but not attached, so a test has no trace until it calls Attach.
    // The script name D1 is the one the expected fragments and log lines contain.
    void SetUp() override {
        filter = Create<IKVBFilter>(CLSID_KVBDictionaryFilter);
        ASSERT_TRUE(filter);
        descriptor = DescriptorOf(filter.Get());
        descriptor->put_ScriptName(vlm::Bstr(u"D1").Get());
        vlm::CreateObject(debugger);
        ASSERT_EQ(QueryInterfaceTo(filter.Get(), ui), S_OK);
    }
    // Writes all three settings each time. A call without a custom string clears the one before,
    // so no case in a table inherits it from the previous case.
    void Set(LONG flags, const std::string& text, const std::string& customString = "") {
        descriptor->put_Flags(flags);
        descriptor->put_String(BstrOf(text).Get());
        filter->put_CustomString(BstrOf(customString).Get());
    }
    // Beyond returning the recorded calls, this rebuilds the static word set and begins a new run
    // for the once-per-run log line. Some tests call it for those effects alone.
    std::vector<std::string> Generate() {
        ComPtr<ScriptTestEngine> engine;
        vlm::CreateObject(engine);
        EXPECT_EQ(ui->GenerateScript(engine.Get(), 0), S_OK);
        return engine->calls;
    }
    // The globals argument supplies the placeholder values and may be null, in which case
    // placeholders become empty. The -1 shows up when the filter leaves the result unwritten.
    LONG Check(const std::string& text, IDispatch* globalsArgument = nullptr) {
        LONG result = -1;
        EXPECT_EQ(filter->Check(globalsArgument, *vlm::Variant(BstrOf(text).Get()), &result), S_OK);
        return result;
    }
    void Attach() { AttachDebugger(filter.Get(), debugger.Get()); }

    // Stands before the interface pointers so that it is destroyed after them, when the filter has
    // already been released.
    ScopedClass dictionaryClass = ScopedClass::Of<CKVBDictionaryFilter>(CLSID_KVBDictionaryFilter);
    ComPtr<IKVBFilter> filter;
    ComPtr<IKVBComponent> descriptor;
    ComPtr<IKVBUserInterface> ui;
    ComPtr<FilterTestDebugger> debugger;
};

TEST_F(DictionaryFilter, ConstructionDefaults) {
    vlm::Bstr title;
    descriptor->get_RenderTitle(title.ReleaseAndGetAddressOf());
    EXPECT_EQ(AnsiOf(title.Get()), "Dictionary Filter");
    LONG flags = -1, category = -1, command = 0;
    descriptor->get_Flags(&flags);
    descriptor->get_Category(&category);
    ui->GetCommandId(&command);
    EXPECT_EQ(flags, 0);
    EXPECT_EQ(category, 1);
    EXPECT_EQ(command, 0x2008);
    vlm::Bstr help;
    ui->GetHelpPath(help.ReleaseAndGetAddressOf());
    EXPECT_EQ(AnsiOf(help.Get()), "vlm.chm::/html/DictionaryFilter.htm");
}

TEST_F(DictionaryFilter, TheFragmentPassesTheFieldOfBits16To19) {
    // Field 6 turns the custom string into a quoted header name, and the quotes inside it get a
    // backslash. Field 7 uses it as a variable name, so "x; evil()" is refused and null is passed.
    // Field 0 ignores it. 15 is the highest number the four bits can hold.
    const struct Case {
        LONG field;
        std::string customString;
        std::string argument;
    } cases[] = {
        {0, "ignored", "message.Subject"},
        {2, "", "message.SenderEmail"},
        {3, "", "message.SenderName"},
        {4, "", "message.RecipientEmail"},
        {5, "", "message.RecipientName"},
        {6, "X-Spam-Flag", R"(message.Header("X-Spam-Flag"))"},
        {6, "", R"(message.Header(""))"},
        {6, R"(a"); evil(")", R"(message.Header("a\"); evil(\""))"},
        {7, "MyVar", "MyVar.value"},
        // No value where the script could not compile or the page never writes the field.
        {7, "", "null"},
        {7, "x; evil()", "null"},
        {1, "", "null"},
        {8, "", "null"},
        {15, "", "null"},
    };
    for (const Case& c : cases) {
        // The shift binds before the bitwise or, so field 6 gives 0x60001: the field above, the
        // equals test below.
        Set(c.field << 16 | kEquals, "x", c.customString);
        const std::vector<std::string> expected = {
            "Code|Retval = D1.Check($_vlm_globals," + c.argument + ");", "Item|D1|6"};
        EXPECT_EQ(Generate(), expected) << c.field << " " << c.customString;
    }
    EXPECT_EQ(ui->GenerateScript(nullptr, 0), E_POINTER);
}

TEST_F(DictionaryFilter, GeneratingTheScriptRebuildsTheStaticWordSet) {
    // The word count is no part of the interface, so the test reaches the class itself. The
    // pointer is borrowed; filter keeps the object alive.
    auto* object = static_cast<CKVBDictionaryFilter*>(filter.Get());
    // The text ends in a line break, and the empty line after it is not a word: the count below is
    // 2, not 3.
    Set(kStatic | kEquals, "Viagra\n<%Name%>\n");
    EXPECT_EQ(Check("viagra"), 0) << "nothing before the script is generated";
    Generate();
    EXPECT_EQ(object->Dictionary().StaticWordCount(), 2);
    EXPECT_EQ(Check("VIAGRA"), 1);
    ComPtr<IKVBGlobalVariableArray> globals = Globals({{u"Name", u"Anna"}});
    // The set keeps the placeholder as plain text. "<%name%>" therefore hits without regard to
    // case, although the globals hold a value for Name, and that value, "Anna", does not.
    EXPECT_EQ(Check("<%name%>", globals.Get()), 1) << "the line as typed";
    EXPECT_EQ(Check("Anna", globals.Get()), 0);
    // Changed settings count only after the next generation.
    Set(kEquals, "other");
    // Without the static flag the current string is used at once, with no generation between.
    EXPECT_EQ(Check("other"), 1);
    Set(kStatic | kEquals, "other");
    // Turning the static flag on again brings back the set of the last generation, which still has
    // "Viagra" and not the new line. Only the Generate that follows replaces it.
    EXPECT_EQ(Check("viagra"), 1);
    Generate();
    EXPECT_EQ(Check("viagra"), 0);
    EXPECT_EQ(Check("other"), 1);
}

TEST_F(DictionaryFilter, CheckFillsPlaceholdersFromTheGlobalsAndNegates) {
    ComPtr<IKVBGlobalVariableArray> globals = Globals({{u"Customer", u"Anna"}});
    // With flags 0 there is no test to pass, so the plain result is 0 and the negated one 1. "Dear
    // <%Customer%>" becomes "Dear Anna" with the array; without one, or with an object of another
    // kind such as the descriptor, it becomes "Dear " with its space. The empty test looks at the
    // text alone and ignores "spam".
    const struct Case {
        const char* what;
        LONG flags;
        std::string dictionary;
        std::string text;
        IDispatch* globals;
        LONG result;
    } cases[] = {
        {"never configured", 0, "", "anything", globals.Get(), 0},
        {"never configured, negated", kNotMet, "", "anything", globals.Get(), 1},
        {"placeholder filled", kEquals, "Dear <%Customer%>", "dear anna", globals.Get(), 1},
        {"no array: empty", kEquals, "Dear <%Customer%>", "Dear ", nullptr, 1},
        {"not an array: empty", kEquals, "Dear <%Customer%>", "Dear ", descriptor.Get(), 1},
        {"negated hit", kContains | kNotMet, "spam", "more spam", globals.Get(), 0},
        {"negated miss", kContains | kNotMet, "spam", "ham", globals.Get(), 1},
        {"empty action", kEmpty, "spam", "", globals.Get(), 1},
    };
    for (const Case& c : cases) {
        Set(c.flags, c.dictionary);
        EXPECT_EQ(Check(c.text, c.globals), c.result) << c.what;
    }
    // A value that is not a string is no hit, even negated, and writes nothing.
    Attach();
    // With these settings any string would give 1, as in the second case above, so the 0 comes
    // from the value being a number.
    Set(kNotMet, "");
    LONG result = -1;
    EXPECT_EQ(filter->Check(globals.Get(), *vlm::Variant(LONG{5}), &result), S_OK);
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(debugger->lines.empty());
    EXPECT_EQ(filter->Check(globals.Get(), *vlm::Variant(BstrOf("x").Get()), nullptr), S_OK);
}

TEST_F(DictionaryFilter, TraceLinesInOrder) {
    Attach();
    // The 2 in the field bits affects only the generated script. Check tests the text it is given,
    // and the field does not appear in the flags line of the trace either.
    Set(2 << 16 | kContains | kNotMet, "spam\r\nham");
    EXPECT_EQ(Check("green ham"), 0);
    const std::vector<std::string> expected = {
        "RenderTitle: Dictionary Filter",
        "ScriptName: D1",
        "Action: Contains String",
        "Flags: Contains string, NoCase",
        "String: green ham",
        "Dictionary: spam\n            ham\n",
        "Status: Failed",
    };
    EXPECT_EQ(debugger->Texts(), expected);
    // Even the failed status has type 0 here, unlike in the trace of the dictionary condition,
    // where a failure has type 2.
    for (const auto& line : debugger->lines)
        EXPECT_EQ(line.type, 0) << line.text;
}

// An expression Boost gives up on is no hit, and the log gets one line naming the rule, the filter and
// the expression for each rule-set run (script generation), however many messages meet it.
TEST_F(DictionaryFilter, AnExpressionBoostGivesUpOnIsLoggedOncePerRun) {
    constexpr LONG kRegExp = KVBDictionaryRegExp;
    descriptor->put_RenderTitle(vlm::Bstr(u"Spam words").Get());
    // "zzz" comes first and simply misses, so each check goes on to the second expression. There
    // the nested repeats meet 3000 a's without a b, which is more backtracking than Boost allows.
    Set(kRegExp, "zzz\n(a+)+b");
    ComPtr<IKVBPropertyArray> properties = PropertiesOf(descriptor.Get());
    properties->put_ItemByName(vlm::Bstr(u"RegexpFlags").Get(), *vlm::Variant(KVBRegexpRegSearch));
    Attach();
    const std::string as(3000, 'a');
    // Counts the matching lines gathered since Attach and checks the wording and type of each.
    // Ordinary trace lines of the same checks are passed over.
    const auto logged = [&] {
        int lines = 0;
        for (const auto& line : debugger->lines) {
            if (line.text.find("gave up") == std::string::npos)
                continue;
            ++lines;
            EXPECT_EQ(line.text.rfind("Rule '', component 'D1' (Spam words): the regular expression '(a+)+b' "
                                      "gave up (",
                                      0),
                      0u)
                << line.text;
            EXPECT_EQ(line.type, 2);
        }
        return lines;
    };
    // Nothing is cleared between the runs, so the count equals the run number: one line after the
    // first three long messages, two after the next three.
    for (int run = 1; run <= 2; ++run) {
        Generate();
        for (int message = 0; message < 3; ++message)
            EXPECT_EQ(Check(as), 0);
        // Giving up on one text does not switch the expression off: a short text that it can match
        // still hits in the same run.
        EXPECT_EQ(Check("ab"), 1);
        EXPECT_EQ(logged(), run);
    }
}

class DictionaryFilterFile : public DictionaryFilter {
protected:
    // The base part runs first and creates the filter. The tests of this fixture use relative
    // paths, so the directory changes before any of them is written or read.
    void SetUp() override {
        DictionaryFilter::SetUp();
        previous = std::filesystem::current_path();
        std::filesystem::current_path(home.Path());
    }
    void TearDown() override { std::filesystem::current_path(previous); }

    vlm::testing::TempHome home;
    std::filesystem::path previous;
};

TEST_F(DictionaryFilterFile, TheFileIsNamedAfterExpansionAndAMissingOneIsLogged) {
    std::filesystem::create_directory("lists");
    std::ofstream("lists/anna.txt", std::ios::binary) << "offer\r\nwinner\r\n";
    ComPtr<IKVBGlobalVariableArray> globals = Globals({{u"Who", u"anna"}});
    // With Who set to anna the first line becomes lists/anna.txt. The second line is neither a
    // path nor a word, as the second check shows.
    Set(kFile | kContains, "lists/<%Who%>.txt\nunused line");
    EXPECT_EQ(Check("You are a WINNER", globals.Get()), 1);
    EXPECT_EQ(Check("unused line", globals.Get()), 0);

    // Attached only now, so the successful checks above leave no lines behind.
    Attach();
    // A file that can't be read counts as an empty dictionary and the test goes on: equals misses,
    // its negation gives 1, and the empty test still accepts an empty text. The dictionary
    // condition differs here, as it gives 0 in all such cases.
    const struct Case {
        const char* what;
        LONG flags;
        std::string typed;
        std::string text;
        LONG result;
    } cases[] = {
        {"missing: equals never hits", kFile | kEquals, "missing.txt", "x", 0},
        {"missing: negated, every text passes", kFile | kEquals | kNotMet, "missing.txt", "x", 1},
        {"missing: empty still tests", kFile | kEmpty, "missing.txt", "", 1},
        {"a folder", kFile | kContains, "lists", "x", 0},
        {"no path", kFile | kContains, "", "x", 0},
    };
    for (const Case& c : cases) {
        // The report is looked up by its position, so the lines of the case before have to go
        // first.
        debugger->lines.clear();
        Set(c.flags, c.typed);
        EXPECT_EQ(Check(c.text, globals.Get()), c.result) << c.what;
        const std::string logged =
            "Current directory: " + home.Path() + "\nCan't read template from file: " + c.typed;
        ASSERT_FALSE(debugger->lines.empty()) << c.what;
        // The report is the fourth line of the trace and names the path as typed. For the case
        // without a path its last line ends right after the colon and the space.
        EXPECT_EQ(debugger->lines[3].text, logged) << c.what;
        EXPECT_EQ(debugger->lines[3].type, 2) << c.what;
    }
}

} // namespace

} // namespace dictionary_filter_test
