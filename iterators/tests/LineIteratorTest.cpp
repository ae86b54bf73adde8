/*
 * Drives the line iterator through its COM interfaces and checks which items a text yields and how
 * they are numbered under different flags, start texts and end texts. The fixture creates an
 * iterator for each test and names its variables; a test then sets flags and texts through
 * Configure and walks the data, the base fixture calling Next until a search fails. Further tests
 * cover a data object's window, placeholder values, the debugger trace, the generated loop script
 * and copies of the settings. The registration test stands apart from the fixture and reads what
 * the library's own registration entry wrote.
 */
#include "iterators/LineIterator.h"
#include "filters/tests/RegistrationSupport.h"
#include "filters/tests/RoundTripSupport.h"
#include "framework/interfaces/DataObjectCreation.h"
#include "framework/persistence/CustomProperty.h"
#include "framework/tests/ComponentIdentity.h"
#include "framework/tests/DataObjectTestSupport.h"
#include "framework/tests/LibraryEntry.h"
#include "framework/tests/RegexErrorText.h"
#include "framework/tests/RegistryValues.h"
#include "framework/tests/ScriptTestEngine.h"
#include "iterators/tests/IteratorTestSupport.h"
#include "platform/testing/TempHome.h"

namespace line_iterator_test {

namespace {

// The Line Iterator's Flags.
constexpr LONG kDefined = 1, kAtBegin = 2;
// The end mode is the start mode moved up 16 bits, so one Flags value holds both. Mode 0 sets no
// text: the item then begins at the line's start or runs to the line's end. Mode 3, both bits
// together, finds nothing on either side.
constexpr LONG kEndDefined = 1 << 16, kAtEnd = 2 << 16;
// kIgnoreEmpty and kFullLine have no end counterpart; the trace lists them as global flags, apart
// from the start and end ones.
constexpr LONG kMatchCase = 0x10, kRemoveLeading = 0x20, kRegExp = 0x40, kInclude = 0x80,
               kIgnoreEmpty = 0x100, kFullLine = 0x200;
// These are the start options moved up by the same 16 bits: 0x20 << 16 is 0x200000, so removing
// blanks after the start text and before the end text are separate choices.
constexpr LONG kEndMatchCase = 0x100000, kRemoveTrailing = 0x200000, kEndRegExp = 0x400000,
               kEndInclude = 0x800000;

class LineIteratorTest : public IteratorFixture {
protected:
    void SetUp() override {
        iterator = Create<IKVBIterator>(CLSID_KVBLineIterator);
        // A fatal failure here keeps the test body from running, so no test uses a null iterator.
        ASSERT_TRUE(iterator);
        iterator->get_Component(descriptor.ReleaseAndGetAddressOf());
        // The three names set here come back literally in the expected trace and in the generated
        // script, so changing one means changing those texts too.
        descriptor->put_ScriptName(vlm::Bstr(u"LineIterator1").Get());
        iterator->put_Name(vlm::Bstr(u"Line").Get());
        iterator->put_Number(vlm::Bstr(u"N").Get());
    }

    // The start text goes to the component's String and the end text to the iterator's StringEnd.
    // All three settings are overwritten on each call, so nothing carries over from one table case
    // to the next.
    void Configure(LONG flags, const std::string& start, const std::string& end) {
        descriptor->put_Flags(flags);
        descriptor->put_String(Text(start).Get());
        iterator->put_StringEnd(Text(end).Get());
    }

    // This name hides the base class's static Walk, which is why the call has to be qualified;
    // unqualified, it would look only in this class.
    Items Walk(const std::string& data) { return IteratorFixture::Walk(iterator.Get(), data); }
    Items Collect(LONG found, IDispatch* line, IDispatch* number) {
        return IteratorFixture::Collect(iterator.Get(), found, line, number);
    }
    ComPtr<IteratorTestDebugger> Attach() { return AttachNewDebugger<IteratorTestDebugger>(iterator.Get()); }

    // Declared before the two pointers because members are destroyed in reverse order: the
    // pointers let go of the iterator before the class registration ends.
    ScopedClass lineIteratorClass = ScopedClass::Of<CKVBLineIterator>(CLSID_KVBLineIterator);
    ComPtr<IKVBIterator> iterator;
    ComPtr<IKVBComponent> descriptor;
};

TEST_F(LineIteratorTest, StartsWithItsConstants) {
    ExpectIdentity(iterator.Get(), descriptor.Get(),
                   {"Line Iterator", "LineIterator", 256, 0x2700, "vlm.chm::/html/LineIterator.htm"});
}

TEST_F(LineIteratorTest, EachQualifyingLineGivesOneItem) {
    // The line has 4094 + 1 + 905 = 5000 bytes, with "!" as byte 4095, the last one searched. The
    // case adds a second "!" at the real end; an item of 4094 x's without any y shows that the end
    // text was matched at the search limit instead.
    const std::string longLine = std::string(4094, 'x') + "!" + std::string(905, 'y');
    const struct Case {
        const char* what;
        LONG flags;
        const char* start;
        const char* end;
        // A std::string, unlike the start and end texts, so that a case can carry a NUL byte
        // inside its data.
        std::string data;
        Items items;
    } cases[] = {
        {"CR LF lines", 0, "", "", "a\r\nb\r\n", {"a|1", "b|2"}},
        {"a last line without LF, CR dropped anywhere", 0, "", "", "a\r\rb\nc", {"ab|1", "c|2"}},
        {"empty lines are items without IgnoreEmpty", 0, "", "", "a\n\nb\n", {"a|1", "|2", "b|3"}},
        {"IgnoreEmpty passes empty lines over", kIgnoreEmpty, "", "", "a\n\r\n\nb\n", {"a|1", "b|2"}},
        {"start text, blanks removed",
         kDefined | kRemoveLeading,
         "Name:",
         "",
         "Name:   John\nx\nname:\tJo",
         {"John|1", "Jo|2"}},
        {"start text included", kDefined | kInclude, "Name:", "", "a Name: John", {"Name: John|1"}},
        {"at begin of line, case ignored", kAtBegin, "Re", "", "re: x\nx Re\nRE:y", {": x|1", ":y|2"}},
        {"at begin of line, with case", kAtBegin | kMatchCase, "Re", "", "re: x\nRe:y", {":y|1"}},
        {"end at end of line must be shorter than the line",
         kAtEnd,
         "",
         "END",
         "END\nxEND\nxend",
         {"x|1", "x|2"}},
        {"end at end of line, included",
         kAtEnd | kEndInclude | kEndMatchCase,
         "",
         "END",
         "xEND\nxend",
         {"xEND|1"}},
        {"end expression counts from the line's start",
         kDefined | kEndDefined | kEndRegExp,
         "=",
         ";",
         "key=value;rest\nk=;",
         {"value|1", "|2"}},
        {"full line where the start text stands",
         kDefined | kFullLine | kInclude,
         "b",
         "",
         "abc\nxyz\nb",
         {"abc|1", "b|2"}},
        {"trailing blanks removed", kRemoveTrailing, "", "", "a \t\n \n", {"a|1", "|2"}},
        {"IgnoreEmpty passes emptied parts over",
         kIgnoreEmpty | kRemoveTrailing,
         "",
         "",
         "a \t\n \nb",
         {"a|1", "b|2"}},
        {"an empty start text is found at each line's beginning", kDefined, "", "", "a\nb", {"a|1", "b|2"}},
        {"start mode 3 finds nothing", 3, "", "", "a\nb", {}},
        {"end mode 3 finds nothing", 3 << 16, "", "", "a\nb", {}},
        {"the text ends at a NUL byte", 0, "", "", std::string("a\nb\0c\nd", 7), {"a|1", "b|2"}},
        {"no text", 0, "", "", "", {}},
        {"a long line is searched in its first 4,095 bytes, the next item is the following line",
         kAtEnd,
         "",
         "!",
         longLine + "!\nlast!",
         {std::string(4094, 'x') + "|1", "last|2"}},
    };
    // One iterator serves all the cases, and each Start numbers from 1 again. Lines that yield no
    // item use up no number: with "END\nxEND\nxend" the first line is passed over, and the other
    // two give "x|1" and "x|2".
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Configure(c.flags, c.start, c.end);
        EXPECT_EQ(Walk(c.data), c.items);
    }
}

TEST_F(LineIteratorTest, PlaceholdersKeepTheValuesCapturedBeforeStart) {
    // Nothing is ever added under the name Missing, and it contributes no text, so the end text
    // comes out as "]" alone.
    Configure(kDefined | kEndDefined, "<%Open%>", "<%Close%><%Missing%>");
    const ComPtr<IDispatchEx> open = Variable(vlm::Variant(u"["));
    const ComPtr<IDispatchEx> close = Variable(vlm::Variant(u"]"));
    LONG kept = 0;
    iterator->AddVariable(vlm::Bstr(u"Open").Get(), open.Get(), &kept);
    EXPECT_EQ(kept, 1);
    iterator->AddVariable(vlm::Bstr(u"Close").Get(), close.Get(), &kept);
    // Changed after the capture, so the start text must still be "[". The line "(b]" therefore
    // gives no item, and "c" gets number 2.
    PutVariableValueEx(open.Get(), vlm::Variant(u"(").Get());
    EXPECT_EQ(Walk("[a]\n(b]\n[c]"), Items({"a|1", "c|2"}));
}

TEST_F(LineIteratorTest, ADataObjectIsWalkedWithinItsWindow) {
    vlm::test::ServedDataObject served;
    const std::string bytes = "before\nin 1\nin 2\nafter\n";
    ComPtr<IKVBDataObject> data;
    ASSERT_EQ(KVBCreateDataObject(bytes.c_str(), VT_UI1, data.ReleaseAndGetAddressOf()), S_OK);
    // "before" and its LF take 7 bytes, so the window starts at 7; "after" begins at 17, which
    // makes the first length 10 and the second 11.
    const LONG position = static_cast<LONG>(bytes.find("in 1"));
    data->put_Position(position);
    // The window ends where "after" begins: that line is not examined.
    data->put_Length(static_cast<LONG>(bytes.find("after")) - position);
    Configure(0, "", "");
    const ComPtr<IDispatchEx> line = Variable();
    // Collect expects "none" to be left here if the walk finds no item.
    const ComPtr<IDispatchEx> number = Variable(vlm::Variant(u"none"));
    LONG found = 0;
    ASSERT_EQ(iterator->Start2(data.Get(), line.Get(), number.Get(), &found), S_OK);
    EXPECT_EQ(Collect(found, line.Get(), number.Get()), Items({"in 1|1", "in 2|2"}));
    // One byte more: the line that begins inside the window is read whole, past the window's end.
    data->put_Length(static_cast<LONG>(bytes.find("after")) - position + 1);
    ASSERT_EQ(iterator->Start2(data.Get(), line.Get(), number.Get(), &found), S_OK);
    EXPECT_EQ(Collect(found, line.Get(), number.Get()), Items({"in 1|1", "in 2|2", "after|3"}));

    // Not a data object (a text or a number variable, nothing): nothing found, the result variable
    // emptied, the number variable left.
    const ComPtr<IDispatchEx> text = Variable(vlm::Variant(u"a\nb"));
    const ComPtr<IDispatchEx> count = Variable(vlm::Variant(42));
    for (IDispatch* argument : {static_cast<IDispatch*>(text.Get()), static_cast<IDispatch*>(count.Get()),
                                static_cast<IDispatch*>(nullptr)}) {
        // The item variable and found are set to wrong values for each argument, so every pass
        // proves that Start2 itself resets them.
        PutVariableValueEx(line.Get(), vlm::Variant(u"stale").Get());
        found = 1;
        ASSERT_EQ(iterator->Start2(argument, line.Get(), number.Get(), &found), S_OK);
        EXPECT_EQ(found, 0);
        EXPECT_EQ(ValueOf(line.Get()), "(empty)");
        // Still the last number of the second walk above, because a failed start does not touch
        // it.
        EXPECT_EQ(ValueOf(number.Get()), "3");
    }
}

TEST_F(LineIteratorTest, TraceWordForWord) {
    const ComPtr<IteratorTestDebugger> debugger = Attach();
    Configure(kAtBegin | kInclude | kRemoveLeading | kAtEnd | kEndMatchCase | kEndInclude | kRemoveTrailing |
                  kIgnoreEmpty | kFullLine,
              "Re", ";");
    EXPECT_EQ(Walk("x\nRe: a;\n"), Items({"Re: a;|1"}));
    // An iteration is one search, not one line: "x" is passed over within iteration 1, which ends
    // at "Re: a;". Later lines of the source are indented by eight blanks, the width of "Source:
    // ".
    EXPECT_EQ(debugger->lines, (std::vector<std::string>{
                                   "RenderTitle: Line Iterator",
                                   "ScriptName: LineIterator1",
                                   "Action: Iterate Strings",
                                   "Start after: Defined text at begin of line",
                                   "Defined text: Re",
                                   "Start flags: NoCase IncludeText RemoveSpaces ",
                                   "Continue until: Defined text at end of line",
                                   "Defined text: ;",
                                   "End flags: MatchCase IncludeText RemoveSpaces ",
                                   "Global flags: IgnoreEmptyString ReturnFullString ",
                                   "Source: x\n        Re: a;\n",
                                   "Iteration: 1",
                                   "Setup variable: Line",
                                   "Variable data: Re: a;",
                                   "Setup variable: N",
                                   "Variable data: 1",
                                   "Status: Succeeded",
                                   "Iteration: 2",
                                   "Status: Failed",
                               }));

    // A start expression that does not compile: an error line for each line, then Failed.
    debugger->lines.clear();
    Configure(kDefined | kRegExp, "([", "");
    // Both lines are tried within the single Start call, hence two error lines but one iteration
    // and one status.
    EXPECT_EQ(Walk("a\nb\n"), Items());
    const std::string error = "Error in regular expression: " + RegexErrorText("([");
    EXPECT_EQ(debugger->lines,
              (std::vector<std::string>{"RenderTitle: Line Iterator", "ScriptName: LineIterator1",
                                        "Action: Iterate Strings", "Start after: Defined text",
                                        "Defined text: ([", "Start flags: RegExp NotDotNewline RegSearch",
                                        "Continue until: End of line", "End flags: NoCase ",
                                        "Global flags: ", "Source: a\n        b\n", "Iteration: 1", error,
                                        error, "Status: Failed"}));
}

TEST_F(LineIteratorTest, TheLoopFragmentIsTheIteratorLayers) {
    iterator->put_Source(6);
    // The quotes inside the name must arrive escaped in the script's string literal.
    iterator->put_SourceName(Text("X-\"a\"").Get());
    ComPtr<ScriptTestEngine> engine;
    vlm::CreateObject(engine);
    ComPtr<IKVBUserInterface> ui;
    ASSERT_EQ(QueryInterfaceTo(iterator.Get(), ui), S_OK);
    EXPECT_EQ(ui->GenerateScript(engine.Get(), 0), S_OK);
    // The loop does not store what Next returns; it ends once a failed search has emptied Line,
    // since an undefined value equals null in script.
    EXPECT_EQ(
        engine->calls,
        Items(
            {"Variable|Line new Object", "Variable|N new Object",
             "Code|var LineIterator1_Retval = LineIterator1.Start(message.Header(\"X-\\\"a\\\"\"),Line,N);\n"
             "for(;LineIterator1_Retval && !Stopped && Retval && Line.value != null;LineIterator1.Next())\n{",
             "Item|LineIterator1|6"}));
}

TEST_F(LineIteratorTest, SettingsSurviveBothStreamFormsAndCloning) {
    iterator->put_Source(7);
    iterator->put_SourceName(Text("Body").Get());
    // Quotes, a backslash, a line break and placeholder marks are used because a text form of the
    // settings could easily damage them.
    Configure(kDefined | kRegExp | kAtEnd, "<%A%> \"x\"", "END\\\r\n");
    ComPtr<IKVBPropertyArray> properties;
    descriptor->get_CustomProperties(properties.ReleaseAndGetAddressOf());
    put_CustomProperty(properties.Get(), "StartRegexpFlags", vlm::Variant(int32_t{0x10000000}).Get());
    const auto settings = [](IUnknown* object) { return IteratorSettings(object, u"StartRegexpFlags"); };
    // Confirms that the custom property, the last entry of the settings, is really set (0x10000000
    // is 268435456); otherwise copies could agree merely by all lacking it.
    EXPECT_EQ(settings(iterator.Get()).back(), "268435456");
    ExpectEveryCopyKeeps(iterator.Get(), CLSID_KVBLineIterator, settings);
}

TEST(LineIteratorRegistration, IsRegisteredAndListedUnderIterators) {
    vlm::testing::TempHome home;
    ASSERT_EQ(vlm::testing::CallLibraryEntry(COMPONENTS_LIBRARY_PATH, "DllRegisterServer"), S_OK);
    const std::string clsid = vlm::GuidToString(CLSID_KVBLineIterator);
    // Compared with a literal because the other checks take both sides from the same constant and
    // would not notice if it changed.
    EXPECT_EQ(clsid, "{86E07432-64E4-4540-8D3C-B5135AF1C7E5}");
    EXPECT_EQ(vlm::testing::ReadRegistryString(
                  HKEY_LOCAL_MACHINE, "Software\\Orvane\\Velmora\\Components\\Iterators", "LineIterator"),
              clsid);
    ExpectClassRegistered(CLSID_KVBLineIterator, "KVBLineIterator", true);
}

} // namespace

} // namespace line_iterator_test
