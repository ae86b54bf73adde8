// The dictionary condition as a class: its constants, script statements, persistence and cloning,
// and its check over strings and data-object windows with placeholders, negation, file errors and
// its trace.
#include "filters/DictionaryCondition.h"

#include "engine/tests/DebuggerTestObjects.h"
#include "filters/tests/FilterTestSupport.h"
#include "filters/tests/RoundTripSupport.h"
#include "framework/host/HostServices.h"
#include "framework/interfaces/DataObjectCreation.h"
#include "framework/search/RegexpFlags.h"
#include "framework/tests/DataObjectTestSupport.h"
#include "framework/tests/ScriptTestEngine.h"
#include "framework/variables/ValueExchange.h"
#include "platform/com/ExpandoObject.h"
#include "platform/com/Guid.h"
#include "platform/testing/TempHome.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>

namespace {

// Calls the getter through its member pointer and ignores the HRESULT. The start value of -1 comes
// back when the getter writes nothing, so a failed read can't pass for one of the expected values,
// which are all 0 or more.
LONG Number(IKVBComponent* d, HRESULT (IKVBComponent::*get)(LONG*)) {
    LONG value = -1;
    (d->*get)(&value);
    return value;
}
// The text counterpart of Number. The Bstr owns what the getter returns and frees it on leaving,
// and the caller gets a narrow copy that can be compared with a plain literal.
std::string Text(IKVBComponent* d, HRESULT (IKVBComponent::*get)(BSTR*)) {
    vlm::Bstr value;
    (d->*get)(value.ReleaseAndGetAddressOf());
    return AnsiOf(value.Get());
}

// Makes folder the current directory for the scope of a test, and the earlier one again after it.
class ScopedCurrentDirectory {
public:
    // The earlier directory is read in the initializer list, before the body changes it. The other
    // order would remember the new folder, and the destructor would then restore nothing.
    explicit ScopedCurrentDirectory(const std::string& folder) : previous_(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    // The tests hold this object as a local, so it runs before the fixture's home member is
    // destroyed. The process has therefore left the temporary folder by the time that folder's
    // owner goes.
    ~ScopedCurrentDirectory() { std::filesystem::current_path(previous_); }
    // A copy would restore the directory a second time, at the end of its own scope, so copying
    // and assignment are ruled out.
    ScopedCurrentDirectory(const ScopedCurrentDirectory&) = delete;
    ScopedCurrentDirectory& operator=(const ScopedCurrentDirectory&) = delete;

private:
    std::filesystem::path previous_;
};

class DictionaryCondition : public FilterFixture {
protected:
    // The host objects and the lookup are in place before the condition is created, so the
    // condition finds this test's logger and system object whenever it asks for them. The script
    // name given last is the Dict1 in the expected statements and traces.
    void SetUp() override {
        vlm::CreateObject(logger);
        vlm::CreateObject(system);
        // Each object is cast to the very interface it will be asked for and kept as that pointer.
        // LookUp hands the pointer out unchanged, so a cast to another base could give the caller
        // the wrong interface.
        Host() = {static_cast<IKVBLogger*>(logger.Get()), static_cast<IKVBSystemObject*>(system.Get())};
        previousLookup = vlm::SetHostServiceLookup(&LookUp);
        condition = Create<IKVBCondition>(CLSID_KVBDictionaryCondition);
        ASSERT_TRUE(condition);
        condition->get_Component(descriptor.ReleaseAndGetAddressOf());
        descriptor->put_ScriptName(vlm::Bstr(u"Dict1").Get());
    }
    // The earlier lookup returns first, so nothing can reach Host() once it is emptied. The
    // emptying matters because Host() is static: without it the logger and the system object would
    // stay referenced after their test.
    void TearDown() override {
        vlm::SetHostServiceLookup(previousLookup);
        Host() = {};
    }

    struct HostObjects {
        ComPtr<IUnknown> logger;
        ComPtr<IUnknown> system;
    };
    // LookUp is installed as a plain function pointer and has no fixture to read from, so the
    // objects it serves live in a static. One set exists for the whole process, and SetUp and
    // TearDown fill and clear it around each test.
    static HostObjects& Host() {
        static HostObjects objects;
        return objects;
    }
    // Hands out a counted reference for the two known interfaces. For any other the answer is S_OK
    // with a null pointer, so a caller has to test the pointer and not just the result code.
    static HRESULT LookUp(REFIID iid, IUnknown** out) {
        *out = nullptr;
        if (iid == IKVBLogger::iid)
            Host().logger.CopyTo(out);
        else if (iid == IKVBSystemObject::iid)
            Host().system.CopyTo(out);
        return S_OK;
    }

    // Changes the settings only. With the static flag 0x01000000 the condition goes on using the
    // words of the last Generate, so a test of new static lines has to call Generate after this.
    void Set(LONG flags, const std::string& dictionary) {
        descriptor->put_Flags(flags);
        descriptor->put_String(BstrOf(dictionary).Get());
    }
    // The script generation that builds the static set and the placeholder names; its calls.
    std::vector<std::string> Generate() {
        // A new engine for each call, so the returned list holds the calls of this generation
        // alone and can be compared as a whole.
        ComPtr<ScriptTestEngine> engine;
        vlm::CreateObject(engine);
        ComPtr<IKVBUserInterface> ui;
        EXPECT_EQ(QueryInterfaceTo(condition.Get(), ui), S_OK);
        EXPECT_EQ(ui->GenerateScript(engine.Get(), 0), S_OK);
        return engine->calls;
    }
    LONG Check(const std::string& text) {
        // Starts at -1, which is neither of the two answers 0 and 1, so a Check that returns S_OK
        // without writing its result fails the comparison in the test.
        LONG result = -1;
        EXPECT_EQ(condition->Check(*vlm::Variant(BstrOf(text).Get()), &result), S_OK);
        return result;
    }
    // Check2 over the window [position, position + length) of an array holding bytes.
    LONG Check2(const std::string& bytes, LONG position, LONG length) {
        ComPtr<IKVBDataObject> object;
        // The whole array goes into the object, and only position and length narrow it afterwards.
        // The bytes outside the window therefore stay within the object's reach, which is what the
        // window tests need.
        EXPECT_EQ(KVBCreateDataObjectFromBytes(bytes, VT_UI1, object.ReleaseAndGetAddressOf()), S_OK);
        object->put_Position(position);
        object->put_Length(length);
        LONG result = -1;
        EXPECT_EQ(condition->Check2(object.Get(), &result), S_OK);
        return result;
    }
    // A script variable whose "value" holds value.
    static ComPtr<IDispatchEx> Variable(const vlm::Variant& value) {
        ComPtr<IDispatchEx> variable;
        EXPECT_EQ(vlm::CreateExpandoObject(variable.ReleaseAndGetAddressOf()), S_OK);
        // fdexNameEnsure creates the member on the still empty object and yields its id. The value
        // is then put through that id, which gives the same shape as a script object with a value
        // property.
        DISPID id = DISPID_UNKNOWN;
        variable->GetDispID(vlm::Bstr(u"value").Get(), fdexNameEnsure, &id);
        PutDispatchValueEx(variable.Get(), id, const_cast<VARIANT*>(value.Get()));
        return variable;
    }
    // Returns what the condition reports about the variable: 1 when it took a text from it, 0 when
    // it did not. The call itself is expected to succeed in both cases.
    LONG AddVariable(const char16_t* name, IDispatch* variable) {
        LONG kept = -1;
        EXPECT_EQ(condition->AddVariable(vlm::Bstr(name).Get(), variable, &kept), S_OK);
        return kept;
    }
    // The debugger starts without lines and is returned so that the test can read them later. A
    // check made before this call leaves nothing in it.
    ComPtr<FilterTestDebugger> Attach() {
        ComPtr<FilterTestDebugger> debugger;
        vlm::CreateObject(debugger);
        AttachDebugger(condition.Get(), debugger.Get());
        return debugger;
    }

    // Members are destroyed in reverse order. Standing first, this one outlives condition and
    // descriptor below, so the class entry is still there when the last objects made from it are
    // released.
    ScopedClass conditionClass = ScopedClass::Of<CKVBDictionaryCondition>(CLSID_KVBDictionaryCondition);
    vlm::test::ServedDataObject dataObjects;
    ComPtr<DebuggerTestLogger> logger;
    ComPtr<DebuggerTestSystem> system;
    vlm::HostServiceLookup previousLookup = nullptr;
    ComPtr<IKVBCondition> condition;
    ComPtr<IKVBComponent> descriptor;
    vlm::testing::TempHome home;
};

// Reads the condition as SetUp leaves it, with nothing but the script name set. Flags, String and
// source are thus the values of a new object: 0, empty and 0, the last being the message subject.
TEST_F(DictionaryCondition, StartsWithItsConstants) {
    EXPECT_EQ(Text(descriptor.Get(), &IKVBComponent::get_RenderTitle), "Dictionary Condition");
    EXPECT_EQ(Text(descriptor.Get(), &IKVBComponent::get_InternalScriptName), "DictionaryCondition");
    EXPECT_EQ(Number(descriptor.Get(), &IKVBComponent::get_Category), 20);
    EXPECT_EQ(Number(descriptor.Get(), &IKVBComponent::get_IsSafeable), 0);
    EXPECT_EQ(Number(descriptor.Get(), &IKVBComponent::get_Safe), 1);
    EXPECT_EQ(Number(descriptor.Get(), &IKVBComponent::get_Flags), 0);
    EXPECT_EQ(Text(descriptor.Get(), &IKVBComponent::get_String), "");
    LONG source = -1;
    EXPECT_EQ(condition->get_Source(&source), S_OK);
    EXPECT_EQ(source, 0);

    ComPtr<IKVBUserInterface> ui;
    ASSERT_EQ(QueryInterfaceTo(condition.Get(), ui), S_OK);
    LONG commandId = 0;
    EXPECT_EQ(ui->GetCommandId(&commandId), S_OK);
    EXPECT_EQ(commandId, 9475);
    vlm::Bstr help;
    EXPECT_EQ(ui->GetHelpPath(help.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(AnsiOf(help.Get()), "vlm.chm::/html/DictionaryCondition.htm");
    EXPECT_EQ(ui->Close(), E_NOTIMPL);
    EXPECT_EQ(ClassOf(condition.Get()), CLSID_KVBDictionaryCondition);
}

// Each source's statement; names the page never writes, header names that would break the literal
// and variable names that are no identifiers still give a script that runs.
TEST_F(DictionaryCondition, EachSourceWritesItsStatementAndRegistersTheCondition) {
    // Sources for plain text call Check, those for body, headers or the full message call Check2
    // with an object. In the eighth case each quote and backslash of the header name gets a
    // backslash before it, so the name can't end the literal. For source 7 a usable name such as
    // Total is registered before the statement, while "my var", "Object" and the empty name give
    // undefined.
    const struct Case {
        LONG source;
        std::string name;
        std::vector<std::string> calls;
    } cases[] = {
        {0, "", {"Code|var Dict1_Retval = Dict1.Check(message.Subject);"}},
        {1, "", {"Code|var Dict1_Retval = Dict1.Check2(message.BodyObject);"}},
        {2, "", {"Code|var Dict1_Retval = Dict1.Check(message.SenderEmail);"}},
        {3, "", {"Code|var Dict1_Retval = Dict1.Check(message.SenderName);"}},
        {4, "", {"Code|var Dict1_Retval = Dict1.Check(message.RecipientEmail);"}},
        {5, "", {"Code|var Dict1_Retval = Dict1.Check(message.RecipientName);"}},
        {6, "X-Spam", {"Code|var Dict1_Retval = Dict1.Check(message.Header(\"X-Spam\"));"}},
        {6, "a\");x(\"\\", {"Code|var Dict1_Retval = Dict1.Check(message.Header(\"a\\\");x(\\\"\\\\\"));"}},
        {6, "", {"Code|var Dict1_Retval = Dict1.Check(message.Header(\"\"));"}},
        {7,
         "Total",
         {"Variable2|Dict1|Total|Total|(null)", "Code|var Dict1_Retval = Dict1.Check(Total.value);"}},
        {7, "my var", {"Code|var Dict1_Retval = Dict1.Check(undefined);"}},
        {7, "Object", {"Code|var Dict1_Retval = Dict1.Check(undefined);"}},
        {7, "", {"Code|var Dict1_Retval = Dict1.Check(undefined);"}},
        {10, "", {"Code|var Dict1_Retval = Dict1.Check2(message.TextBodyObject);"}},
        {11, "", {"Code|var Dict1_Retval = Dict1.Check2(message.HTMLBodyObject);"}},
        {12, "", {"Code|var Dict1_Retval = Dict1.Check2(message.FullMessageObject);"}},
        {13, "", {"Code|var Dict1_Retval = Dict1.Check2(message.AllHeadersObject);"}},
        {8, "", {"Code|var Dict1_Retval = Dict1.Check(undefined);"}},
        {9, "", {"Code|var Dict1_Retval = Dict1.Check(undefined);"}},
        {14, "", {"Code|var Dict1_Retval = Dict1.Check(undefined);"}},
        {-1, "", {"Code|var Dict1_Retval = Dict1.Check(undefined);"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        condition->put_Source(c.source);
        condition->put_SourceName(BstrOf(c.name).Get());
        std::vector<std::string> calls = c.calls;
        // The registration of the condition follows the statement for every source, so it is added
        // here once and not repeated in the table.
        calls.push_back("Item|Dict1|6");
        EXPECT_EQ(Generate(), calls) << c.name;
    }
}

// The declarations come out once per name and sorted: Alpha stands before Zed although Zed is met
// first, and the second Zed adds nothing. "my name" has a space, Object is refused as for source
// 7, and the last placeholder has no end, so none of the three is declared.
TEST_F(DictionaryCondition, PlaceholdersAreDeclaredBeforeTheStatementUnlessTheStaticSetIsOn) {
    Set(0x2, "<%Zed%> and <%Alpha%>\n<%Zed%>, <%my name%> <%Object%> <%unfinished");
    const std::vector<std::string> declared = {"Code|Dict1.AddVariable(\"Alpha\",Alpha);",
                                               "Variable|Alpha new Object",
                                               "Code|Dict1.AddVariable(\"Zed\",Zed);",
                                               "Variable|Zed new Object",
                                               "Code|var Dict1_Retval = Dict1.Check(message.Subject);",
                                               "Item|Dict1|6"};
    EXPECT_EQ(Generate(), declared);
    // 0x01000001 is the static set with the equals test. The set holds lines as typed,
    // placeholders included, so there is no variable to declare and only the statement and the
    // registration remain.
    Set(0x01000001, "<%Zed%>");
    EXPECT_EQ(Generate(), (std::vector<std::string>{"Code|var Dict1_Retval = Dict1.Check(message.Subject);",
                                                    "Item|Dict1|6"}));

    ComPtr<IKVBUserInterface> ui;
    ASSERT_EQ(QueryInterfaceTo(condition.Get(), ui), S_OK);
    EXPECT_EQ(ui->GenerateScript(nullptr, 0), E_POINTER);
}

TEST_F(DictionaryCondition, SettingsSurviveBothStreamFormsAndCloning) {
    // Reads all settings back through the interfaces as text. One comparison then covers the
    // original, both loaded objects and the clone, and a failure prints the differing value.
    const auto settings = [](IUnknown* object) {
        ComPtr<IKVBCondition> c;
        EXPECT_EQ(QueryInterfaceTo(object, c), S_OK);
        ComPtr<IKVBComponent> d;
        c->get_Component(d.ReleaseAndGetAddressOf());
        LONG source = 0;
        c->get_Source(&source);
        vlm::Bstr name;
        c->get_SourceName(name.ReleaseAndGetAddressOf());
        ComPtr<IKVBPropertyArray> properties;
        d->get_CustomProperties(properties.ReleaseAndGetAddressOf());
        vlm::Variant word;
        properties->get_ItemByName(vlm::Bstr(u"RegexpFlags").Get(), word.Get());
        // The flag word is compared as text, so the numeric type the variant has after loading
        // makes no difference.
        word.ChangeType(VT_BSTR);
        return std::vector<std::string>{std::to_string(source),
                                        AnsiOf(name.Get()),
                                        Text(d.Get(), &IKVBComponent::get_ScriptName),
                                        Text(d.Get(), &IKVBComponent::get_String),
                                        std::to_string(Number(d.Get(), &IKVBComponent::get_Flags)),
                                        std::to_string(Number(d.Get(), &IKVBComponent::get_Category)),
                                        AnsiOf(word->bstrVal)};
    };
    // The values are chosen to be hard on the text form: apostrophes, which also delimit strings
    // there, a placeholder, and a line break inside the dictionary.
    condition->put_Source(6);
    condition->put_SourceName(vlm::Bstr(u"X-Spam 'Level'").Get());
    Set(0x80482, "it's <%Customer%>\r\nnext line");
    PropertiesOf(descriptor.Get())
        ->put_ItemByName(vlm::Bstr(u"RegexpFlags").Get(), *vlm::Variant(0x21000000));
    const std::vector<std::string> expected = settings(condition.Get());
    // The expected list comes from the condition itself. If the setters had done nothing, copies
    // with default values would still match it, so two entries are checked against known values
    // first: the source, and 0x21000000, which is 553648128 in decimal.
    ASSERT_EQ(expected[0], "6");
    ASSERT_EQ(expected[6], "553648128");

    std::string saved;
    ComPtr<IUnknown> loaded;
    // A fatal failure inside a helper ends only that helper. The macro ends the test as well,
    // before settings would query a loaded object that was never filled.
    ASSERT_NO_FATAL_FAILURE(SaveAndReadText(condition.Get(), CLSID_KVBDictionaryCondition, saved, loaded));
    // Source has to be written before SourceName. A search that finds no "Source=" gives npos, the
    // largest value, so the comparison fails in that case too.
    EXPECT_LT(saved.find("Source="), saved.find("SourceName=")) << saved;
    EXPECT_EQ(settings(loaded.Get()), expected) << saved;

    ComPtr<IUnknown> read;
    ASSERT_NO_FATAL_FAILURE(SaveAndReadBinary(condition.Get(), read));
    EXPECT_EQ(settings(read.Get()), expected);

    ComPtr<IUnknown> clone;
    ASSERT_NO_FATAL_FAILURE(CloneThrough(condition.Get(), clone));
    EXPECT_EQ(settings(clone.Get()), expected);
    // Equal settings alone would also be found if the clone shared the descriptor of the original;
    // this shows that it has its own.
    EXPECT_NE(DescriptorOf(clone.Get()).Get(), descriptor.Get());
}

// Values that are not a string or a data object are no test at all: 0 even for "NOT met", no trace.
TEST_F(DictionaryCondition, OtherValuesGiveZeroWithoutTrace) {
    // 0x25 is the empty test (0x5) with the negation 0x20. A text that is not empty would give 1
    // here, so the zeros below come from the kind of value and not from the settings.
    Set(0x25, "");
    ComPtr<FilterTestDebugger> debugger = Attach();
    LONG result = -1;
    EXPECT_EQ(condition->Check(*vlm::Variant(17), &result), S_OK);
    EXPECT_EQ(result, 0);
    result = -1;
    EXPECT_EQ(condition->Check2(nullptr, &result), S_OK);
    EXPECT_EQ(result, 0);
    result = -1;
    // An expando object can be passed as a dispatch pointer but is no data object, so it is
    // treated like the null before it.
    EXPECT_EQ(condition->Check2(Variable(vlm::Variant(u"x")).Get(), &result), S_OK);
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(debugger->lines.empty());
    EXPECT_EQ(condition->Check(*vlm::Variant(u"x"), nullptr), S_OK);
}

// A data object's window alone is tested, for each kind of match; the same bytes as a string for
// comparison. The window "Body" lies inside "Header\n\nBody\n--end".
TEST_F(DictionaryCondition, OnlyTheWindowOfADataObjectIsTested) {
    // "Header" and two line feeds fill bytes 0 to 7, so the window of 9 bytes from 8 is "Body
    // text". After it come a line feed and "--end", giving every case text before and after the
    // window that must not count.
    const std::string array = "Header\n\nBody text\n--end";
    const LONG position = 8;
    const LONG length = 9; // "Body text"
    // The low digit picks the test: 1 equals, 2 contains, 3 begins, 4 ends, 5 is empty, 6 all
    // words, 7 any word. 0x20 negates and 0x80 makes the lines expressions. The last case, 0x24,
    // finds "text" at the end of the window, and the negation turns that hit into 0.
    const struct Case {
        const char* what;
        LONG flags;
        std::string dictionary;
        LONG hit;
    } cases[] = {
        {"equals the window", 0x1, "body TEXT", 1},
        {"equals more than the window", 0x1, "Header Body text", 0},
        {"contains, inside", 0x2, "dy te", 1},
        {"contains, outside", 0x2, "end", 0},
        {"begins", 0x3, "Body", 1},
        {"begins with what is before", 0x3, "Header", 0},
        {"ends", 0x4, "text", 1},
        {"ends with what follows", 0x4, "--end", 0},
        {"empty line contained", 0x2, "\n", 1},
        {"empty line begins", 0x3, "\r\n", 1},
        {"all words, any order", 0x6, "text Body", 1},
        {"all words, one outside", 0x6, "Body end", 0},
        {"any word outside only", 0x7, "Header end", 0},
        {"expression inside", 0x82, "^Body", 1},
        {"expression outside", 0x82, "Header", 0},
        {"not empty", 0x5, "", 0},
        {"NOT met", 0x24, "text", 0},
    };
    for (const Case& c : cases) {
        Set(c.flags, c.dictionary);
        EXPECT_EQ(Check2(array, position, length), c.hit) << c.what;
    }
    Set(0x5, "");
    EXPECT_EQ(Check2(array, position, 0), 1) << "an empty window is empty";
    EXPECT_EQ(Check2(array, 0, 0), 1);
    Set(0x2, "text");
    // Seven bytes from 8 are "Body te". The rest of the word follows directly in the array, so a
    // search that ran past the length would find "text" and give 1.
    EXPECT_EQ(Check2(array, position, 7), 0) << "the window ends inside the word";
    Set(0x2, "\n");
    EXPECT_EQ(Check2(array, position, 0), 1) << "an empty line is in an empty window";
    EXPECT_EQ(Check(""), 1);
}

TEST_F(DictionaryCondition, TheStaticSetLooksUpTheExactWindow) {
    // The window of 9 from position 2 is "Body text" and that of 4 is "Body", both lines of the
    // dictionary. From 0 with length 11 it is "xxBody text", which contains a line but is none, so
    // the lookup gives 0.
    const std::string array = "xxBody textyy";
    Set(0x01000001, "other\nbody TEXT\n\nBody");
    Generate();
    EXPECT_EQ(Check2(array, 2, 9), 1);
    EXPECT_EQ(Check2(array, 2, 4), 1) << "Body";
    EXPECT_EQ(Check2(array, 0, 11), 0);
    EXPECT_EQ(Check2(array, 2, 0), 0) << "the set never holds an empty line";
    // 0x40 adds the case test, and "Body text" in this spelling is not among the lines of the last
    // generation. The next Generate brings it in, after which only that spelling hits.
    Set(0x01000041, "Body text");
    EXPECT_EQ(Check2(array, 2, 9), 0) << "the set still holds the lines of the last generation";
    Generate();
    EXPECT_EQ(Check2(array, 2, 9), 1);
    EXPECT_EQ(Check("body text"), 0) << "case counts now";
}

// Placeholders take the texts of the variables handed in since the last generation.
TEST_F(DictionaryCondition, PlaceholdersExpandFromTheVariablesHandedIn) {
    // With Ann for Name and no text for Id the first line becomes "Ann " with its trailing space,
    // and the second becomes "x". That is why the texts checked below look cut off.
    Set(0x1, "<%Name%> <%Id%>\n<%Never%>x");
    Generate();
    EXPECT_EQ(AddVariable(u"Name", Variable(vlm::Variant(u"Ann")).Get()), 1);
    EXPECT_EQ(AddVariable(u"Id", Variable(vlm::Variant(42)).Get()), 0) << "a number is no text";
    // A null variable is refused and leaves the earlier text alone: the next check still finds
    // "Ann ".
    EXPECT_EQ(AddVariable(u"Name", nullptr), 0);
    EXPECT_EQ(Check("Ann "), 1);
    EXPECT_EQ(Check("x"), 1) << "a name never handed in expands to nothing";
    EXPECT_EQ(Check("Ann 42"), 0);

    EXPECT_EQ(AddVariable(u"Name", Variable(vlm::Variant(u"Bo")).Get()), 1);
    EXPECT_EQ(Check("Bo "), 1) << "a later text replaces the earlier";
    Generate();
    EXPECT_EQ(Check("Bo "), 0) << "a generation forgets the texts";
    // With both names empty again, the space between the two placeholders is all that is left of
    // the first line.
    EXPECT_EQ(Check(" "), 1);
}

TEST_F(DictionaryCondition, ADictionaryFileIsNamedOnTheFirstLineAfterExpansion) {
    ScopedCurrentDirectory inHome(home.Path());
    // The two lines end differently, in CR LF and in LF. "alpha" can only be found in the text
    // "alpha" further down if the carriage return is not kept as part of the line.
    std::ofstream(home.Path() + "/words.txt", std::ios::binary) << "alpha\r\nbeta\n";
    Set(0x402, "<%Dir%>/words.txt\nignored");
    Generate();
    // Has to follow Generate, which forgets the texts handed in before. In the other order the
    // path would expand to "/words.txt".
    AddVariable(u"Dir", Variable(vlm::Variant(vlm::AnsiToWide(home.Path()))).Get());
    EXPECT_EQ(Check("the beta test"), 1);
    EXPECT_EQ(Check("ignored"), 0);
    // No Generate is needed here: without the static flag the condition goes by the current
    // string, and this path has no placeholder to fill.
    Set(0x402, "words.txt");
    EXPECT_EQ(Check("alpha"), 1) << "relative to the current directory";
    EXPECT_TRUE(logger->entries.empty());
}

// A file that cannot be read gives 0 whatever the negation, and the four-line report reaches the
// attached debugger and always the host's log.
TEST_F(DictionaryCondition, AnUnreadableFileGivesZeroAndIsReported) {
    ScopedCurrentDirectory inHome(home.Path());
    // A folder can be opened for reading on Linux, but reading from it fails with code 21. It
    // therefore tests another step than the missing file, whose opening fails with code 2.
    mkdir((home.Path() + "/folder").c_str(), 0700);
    std::ofstream(home.Path() + "/empty.txt", std::ios::binary).flush();
    const struct Case {
        std::string path;
        int code;
        const char* error;
    } cases[] = {
        {"missing.txt", 2, "No such file or directory"},
        {"folder", 21, "Is a directory"},
    };
    for (const Case& c : cases) {
        for (const LONG negation : {0x10, 0x20}) {
            SCOPED_TRACE(c.path + (negation == 0x20 ? " NOT met" : ""));
            // 0x405 is the file flag with the empty test. Under 0x10, which does not negate, the
            // empty text would pass that test if the check went on, so the 0 shows that it stops
            // at the file. The second line, "rest", must not show up in the reported filename.
            Set(0x405 | negation, c.path + "\r\nrest");
            logger->entries.clear();
            EXPECT_EQ(Check(""), 0);
            const std::string report = "Filename: " + c.path + "\nCurrent directory: " + home.Path() +
                                       "\nError string: " + c.error +
                                       "\nError code: " + std::to_string(c.code);
            ASSERT_EQ(logger->entries.size(), 2u);
            EXPECT_EQ(logger->entries[1],
                      (DebuggerTestEntry{2, 4711, "Dictionary Condition", report, false}));
        }
    }

    // Attached only after the loop, so the reports counted there reached the host's log without a
    // debugger. The part that follows shows that attaching one does not divert them.
    ComPtr<FilterTestDebugger> debugger = Attach();
    logger->entries.clear();
    Set(0x402, "missing.txt");
    EXPECT_EQ(Check("x"), 0);
    ASSERT_EQ(logger->entries.size(), 2u) << "the host's log too";
    bool reported = false;
    // The report stands among the ordinary trace lines, so it is searched for by its type and its
    // first line and not by a position.
    for (const auto& line : debugger->lines)
        reported = reported || (line.type == 2 && line.text.rfind("Filename: missing.txt\n", 0) == 0);
    EXPECT_TRUE(reported);

    logger->entries.clear();
    // 0x425 negates the empty test, and "x" is not empty, so the answer is 1. 0x422 negates
    // contains: a dictionary without lines can't hit, which gives 1 as well.
    Set(0x425, "empty.txt");
    EXPECT_EQ(Check("x"), 1) << "an empty file is an empty dictionary, not an error";
    Set(0x422, "empty.txt");
    EXPECT_EQ(Check("x"), 1);
    EXPECT_TRUE(logger->entries.empty());
}

TEST_F(DictionaryCondition, ABadExpressionEndsTheCheckWithZero) {
    Set(0xA2, "(\nx");
    ComPtr<FilterTestDebugger> debugger = Attach();
    EXPECT_EQ(Check("x"), 0) << "not negated, the next line not tried";
    bool traced = false;
    // Only the fixed start of the message is compared, since the detail after it depends on the
    // expression library.
    for (const auto& line : debugger->lines)
        traced = traced || line.text.rfind("Error in regular expression", 0) == 0;
    EXPECT_TRUE(traced);
    // The same flags with sound expressions: "y" misses, "x" on the second line hits, and the
    // negation gives 0. With "y" alone nothing hits and the answer is 1.
    Set(0xA2, "y\nx");
    EXPECT_EQ(Check("x"), 0);
    Set(0xA2, "y");
    EXPECT_EQ(Check("x"), 1);
}

// An expression Boost gives up on ends the check with zero, and the host's log gets one error line for
// each rule-set run (script generation), however many messages meet it.
TEST_F(DictionaryCondition, AnExpressionBoostGivesUpOnIsLoggedOncePerRun) {
    // (a+)+ can split a row of a's in very many ways, and without a b at the end a backtracking
    // matcher has to try them one after another. 3000 of them are enough for Boost to stop with an
    // error.
    Set(KVBDictionaryRegExp, "(a+)+b\nzzz");
    PropertiesOf(descriptor.Get())
        ->put_ItemByName(vlm::Bstr(u"RegexpFlags").Get(), *vlm::Variant(KVBRegexpRegSearch));
    const std::string as(3000, 'a');
    // The log is not cleared between the runs, so the number of errors must equal the run number:
    // 1 after three messages, 2 after six. Each Generate starts a new run and allows one more
    // line.
    for (std::size_t run = 1; run <= 2; ++run) {
        Generate();
        for (int message = 0; message < 3; ++message)
            EXPECT_EQ(Check(as), 0);
        std::vector<std::string> errors;
        for (const DebuggerTestEntry& entry : logger->entries) {
            if (entry.type == 2)
                errors.push_back(entry.text);
        }
        // Has to be fatal, because errors.back() below needs at least one entry.
        ASSERT_EQ(errors.size(), run);
        // The rule name is empty because this condition stands in no rule. The comparison ends at
        // the opening bracket, so the library's own wording is left out.
        EXPECT_EQ(errors.back().rfind("Rule '', component 'Dict1' (Dictionary Condition): the regular "
                                      "expression '(a+)+b' gave up (",
                                      0),
                  0u)
            << errors.back();
    }
}

TEST_F(DictionaryCondition, TheTraceFollowsTheCheck) {
    ComPtr<FilterTestDebugger> debugger = Attach();
    // Long enough to live on the heap: the trace shows the expanded text after the match.
    Set(0x1, "the first line of <%Who%>\ntwo");
    Generate();
    AddVariable(u"Who", Variable(vlm::Variant(u"the dictionary")).Get());
    EXPECT_EQ(Check("Two"), 1);
    // "Two" hits the second line without regard to case, yet the trace shows the whole dictionary
    // with Who filled in. Its later lines are indented by 12 spaces, the width of "Dictionary: ",
    // to stand under the first.
    const std::vector<FilterTestDebugger::Line> lines = {
        {"RenderTitle: Dictionary Condition", 0},
        {"ScriptName: Dict1", 0},
        {"Action: Equals String", 0},
        {"Flags: Equals string, NoCase", 0},
        {"String: Two", 0},
        {"Dictionary: the first line of the dictionary\n            two\n", 0},
        {"Status: Succeeded", 0},
    };
    EXPECT_EQ(debugger->lines, lines);

    debugger->lines.clear();
    // The static set with equals, case and negation. The typed line, placeholder included, is
    // found exactly, so the negation makes the result 0 and the closing status line has type 2
    // where the success above had 0.
    Set(0x01000061, "typed <%x%>");
    Generate();
    EXPECT_EQ(Check("typed <%x%>"), 0);
    const std::vector<FilterTestDebugger::Line> negated = {
        {"RenderTitle: Dictionary Condition", 0},
        {"ScriptName: Dict1", 0},
        {"Action: Equals String", 0},
        {"Flags: MatchCase", 0},
        {"String: typed <%x%>", 0},
        {"Dictionary: typed <%x%>\n", 0},
        {"Status: Failed", 2},
    };
    EXPECT_EQ(debugger->lines, negated);
}

} // namespace
