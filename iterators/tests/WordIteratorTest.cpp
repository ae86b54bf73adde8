// The Word Iterator: how its settings split a text into words and cut each word, the data-object
// window, placeholders, expression errors, its trace and its registration. The loop fragment, copies
// and persistence are the iterator layer's (LineIteratorTest.cpp, BlockIteratorTest.cpp).
#include "iterators/WordIterator.h"
#include "filters/tests/RegistrationSupport.h"
#include "framework/interfaces/DataObjectCreation.h"
#include "framework/persistence/CustomProperty.h"
#include "framework/search/SearchPattern.h"
#include "framework/tests/ComponentIdentity.h"
#include "framework/tests/DataObjectTestSupport.h"
#include "framework/tests/LibraryEntry.h"
#include "framework/tests/RegexErrorText.h"
#include "framework/tests/RegistryValues.h"
#include "iterators/tests/IteratorTestSupport.h"
#include "platform/testing/TempHome.h"

namespace word_iterator_test {

namespace {

// Flags: the start and end modes and each side's switches.
constexpr LONG kDefined = 1, kAtBegin = 2;
// The end side repeats the start side 16 bits higher: kAtBegin is 2 in the low half, and the same
// 2 in the high half is kAtEnd. The low bits of each half hold a mode number and not separate
// switches, so kDefined and kAtBegin are alternatives. Or'ed together they give 3, a mode of its
// own that the tables below test.
constexpr LONG kEndDefined = 1 << 16, kAtEnd = 2 << 16;
// The first four have a twin on the end side, 16 bits up: kMatchCase 0x10 becomes kEndMatchCase
// 0x100000. kIgnoreEmpty has none, because it concerns the finished word after both cuts.
constexpr LONG kMatchCase = 0x10, kRegExp = 0x20, kInclude = 0x40, kRemove = 0x80, kIgnoreEmpty = 0x100;
constexpr LONG kEndMatchCase = 0x100000, kEndRegExp = 0x200000, kEndInclude = 0x400000, kEndRemove = 0x800000;
// AdvancedFlags.
constexpr LONG kDelimiters = 1, kQualifiers = 2, kNewLine = 4, kSpaces = 8;

// One case's configuration. The tables name only the fields that differ from the defaults, and
// designated initializers must follow the order of declaration, so moving a field here breaks the
// cases that name it together with another.
struct Settings {
    LONG flags = 0;
    LONG advanced = 0;
    std::string delimiter = "";
    std::string qualifier = "";
    std::string start = "";
    std::string end = "";
};

// Settings reach the iterator by three ways: the descriptor takes the flags and the start text,
// the iterator itself takes the end text, and the custom properties take the advanced flags, the
// delimiters and the qualifiers.
class WordIteratorTest : public IteratorFixture {
protected:
    // A failed ASSERT here keeps the test body from running, so the tests may use both pointers
    // unchecked. The names Word and N are the ones the trace test expects in its "Setup variable"
    // lines.
    void SetUp() override {
        iterator = Create<IKVBIterator>(CLSID_KVBWordIterator);
        ASSERT_TRUE(iterator);
        iterator->get_Component(descriptor.ReleaseAndGetAddressOf());
        descriptor->put_ScriptName(vlm::Bstr(u"WordIterator1").Get());
        iterator->put_Name(vlm::Bstr(u"Word").Get());
        iterator->put_Number(vlm::Bstr(u"N").Get());
    }

    // Writes all six settings, the defaults too. The tables reuse one iterator for their cases,
    // and a delimiter or flag left out here would carry over from the case before.
    void Configure(const Settings& s) {
        descriptor->put_Flags(s.flags);
        descriptor->put_String(Text(s.start).Get());
        iterator->put_StringEnd(Text(s.end).Get());
        ComPtr<IKVBPropertyArray> properties;
        descriptor->get_CustomProperties(properties.ReleaseAndGetAddressOf());
        put_CustomProperty(properties.Get(), "AdvancedFlags", vlm::Variant(int32_t{s.advanced}).Get());
        put_CustomProperty(properties.Get(), "Delimiter", vlm::Variant(Text(s.delimiter)).Get());
        put_CustomProperty(properties.Get(), "Qualifier", vlm::Variant(Text(s.qualifier)).Get());
    }

    // The base class is named because this overload hides the base's Walk; without the qualifier
    // the two-argument call would not compile. The result lists "word|number" entries, so "a|1" is
    // the word a with the number 1.
    Items Walk(const std::string& data) { return IteratorFixture::Walk(iterator.Get(), data); }
    // For a test that calls Start2 itself: it goes on from the found value Start2 returned and
    // reads the same two variables.
    Items Collect(LONG found, IDispatch* word, IDispatch* number) {
        return IteratorFixture::Collect(iterator.Get(), found, word, number);
    }

    // Declared before the pointers so that it is built before SetUp creates the iterator and
    // destroyed only after both pointers have let go of their objects.
    ScopedClass wordIteratorClass = ScopedClass::Of<CKVBWordIterator>(CLSID_KVBWordIterator);
    ComPtr<IKVBIterator> iterator;
    ComPtr<IKVBComponent> descriptor;
};

TEST_F(WordIteratorTest, StartsWithItsConstants) {
    ExpectIdentity(iterator.Get(), descriptor.Get(),
                   {"Word Iterator", "WordIterator", 256, 0x2702, "vlm.chm::/html/WordIterator.htm"});
}

// A word runs up to the next separator, and the walk ends when nothing is left behind it. In "a
// b" the first blank ends a, the second ends an empty word at once, and b is the third. In "a b "
// nothing follows the last blank, so there is no third word. Ignored empty words take no number:
// "a \t b" gives b the number 2.
TEST_F(WordIteratorTest, SeparatorsSplitTheTextIntoWords) {
    // Blanks and line feeds are separate switches. kSpaces makes blanks part of a word while line
    // feeds still split, kNewLine does the same for line feeds, and both together leave one word.
    // Custom delimiters add to the blanks unless kSpaces is set as well: "a,b;c d" has four words,
    // while "a b,c" with kSpaces has two.
    const struct Case {
        const char* what;
        Settings settings;
        // A std::string and not a character pointer, so that a case can hold a NUL byte. The NUL
        // case passes its length of 7, since a string built from the bare literal would stop after
        // "a b" and the case would prove nothing.
        std::string data;
        Items items;
    } cases[] = {
        {"blanks", {}, "alpha beta", {"alpha|1", "beta|2"}},
        {"two blanks hold an empty word", {}, "a  b", {"a|1", "|2", "b|3"}},
        {"empty words ignored", {.flags = kIgnoreEmpty}, "a \t b", {"a|1", "b|2"}},
        {"a run of empty words is passed over in one search", {.flags = kIgnoreEmpty}, "     a", {"a|1"}},
        {"a trailing delimiter gives no empty word", {}, "a b ", {"a|1", "b|2"}},
        {"one blank is one empty word", {}, " ", {"|1"}},
        {"one blank, empty words ignored", {.flags = kIgnoreEmpty}, " ", {}},
        {"CR is never part of a word", {}, "x\r\ny", {"x|1", "y|2"}},
        {"a CR joins the bytes around it", {}, "a\rb", {"ab|1"}},
        {"words with new lines", {.advanced = kNewLine}, "x\r\ny", {"x\ny|1"}},
        {"words with spaces: each line is a word",
         {.advanced = kSpaces},
         "a b\n\tc d\n",
         {"a b|1", "\tc d|2"}},
        {"custom delimiters and blanks",
         {.advanced = kDelimiters, .delimiter = ",;"},
         "a,b;c d",
         {"a|1", "b|2", "c|3", "d|4"}},
        {"custom delimiters only",
         {.advanced = kDelimiters | kSpaces, .delimiter = ","},
         "a b,c",
         {"a b|1", "c|2"}},
        {"custom delimiters unused without their bit", {.delimiter = ","}, "a,b c", {"a,b|1", "c|2"}},
        {"no separator at all but line ends", {.advanced = kSpaces}, "a b\tc", {"a b\tc|1"}},
        {"the whole text as one word", {.advanced = kSpaces | kNewLine}, "a b\nc", {"a b\nc|1"}},
        {"qualifiers group a word",
         {.advanced = kQualifiers, .qualifier = "\""},
         "one \"two three\" four",
         {"one|1", "two three|2", "four|3"}},
        {"a line feed between qualifiers stays",
         {.advanced = kQualifiers, .qualifier = "\"'"},
         "one \"two\nthree\"\nfour",
         {"one|1", "two\nthree|2", "four|3"}},
        {"an unclosed qualifier runs to the end",
         {.advanced = kQualifiers | kDelimiters, .delimiter = ",", .qualifier = "'"},
         "a,'b,c d",
         {"a|1", "b,c d|2"}},
        {"a qualifier without its bit is an ordinary byte",
         {.qualifier = "\""},
         "\"a b\"",
         {"\"a|1", "b\"|2"}},
        {"the text ends at a NUL byte", {}, std::string("a b\0c d", 7), {"a|1", "b|2"}},
        {"no text", {}, "", {}},
    };
    // One iterator serves all cases, so a walk that left its position or count behind would show
    // up as wrong words or numbers in the next case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Configure(c.settings);
        EXPECT_EQ(Walk(c.data), c.items);
    }
}

// The start cut is made first and the end is looked for in what remains. With "=" on both sides,
// "a=b=c" loses "a=", and the next "=" ends the word, leaving b. A side whose text is not found
// makes the whole word empty, not uncut: with "#" at the begin, "word" comes out as "|2".
TEST_F(WordIteratorTest, StartAndEndTextsCutEachWord) {
    // Include keeps the matched text in the word: "key:value" cut at ":" gives "key:" with it and
    // "key" without. Remove strips blanks at the word's sides only, so the blank inside "a b"
    // stays. A word emptied by its cuts counts as an empty word, so kIgnoreEmpty drops it and its
    // number passes on: in "#tag word #x" the word x is number 2.
    const struct Case {
        const char* what;
        Settings settings;
        std::string data;
        Items items;
    } cases[] = {
        {"start text at the word's begin", {.flags = kAtBegin, .start = "#"}, "#tag word", {"tag|1", "|2"}},
        {"start text at the begin, empty words ignored",
         {.flags = kAtBegin | kIgnoreEmpty, .start = "#"},
         "#tag word #x",
         {"tag|1", "x|2"}},
        {"start text included", {.flags = kAtBegin | kInclude, .start = "#"}, "#tag word", {"#tag|1", "|2"}},
        {"start text anywhere, case ignored", {.flags = kDefined, .start = "Re"}, "xRE:y", {":y|1"}},
        {"start text anywhere, with case", {.flags = kDefined | kMatchCase, .start = "Re"}, "xRE:y", {"|1"}},
        {"end text", {.flags = kEndDefined, .end = ":"}, "key:value", {"key|1"}},
        {"end text included", {.flags = kEndDefined | kEndInclude, .end = ":"}, "key:value", {"key:|1"}},
        {"end text at the end must be shorter than the word",
         {.flags = kAtEnd, .end = "ing"},
         "ing going GOING",
         {"|1", "go|2", "GO|3"}},
        {"end text at the end, with case",
         {.flags = kAtEnd | kEndMatchCase | kEndInclude, .end = "ing"},
         "going GOING",
         {"going|1", "|2"}},
        {"the end text is looked for from the start on",
         {.flags = kDefined | kEndDefined, .start = "=", .end = "="},
         "a=b=c",
         {"b|1"}},
        {"expressions on both sides",
         {.flags = kDefined | kRegExp | kEndDefined | kEndRegExp, .start = "\\(", .end = "\\)"},
         "(ab) x(y)z",
         {"ab|1", "y|2"}},
        {"an expression at the begin must match there",
         {.flags = kAtBegin | kRegExp, .start = "[0-9]+"},
         "12ab a12",
         {"ab|1", "|2"}},
        {"an expression at the end must end the word",
         {.flags = kAtEnd | kEndRegExp, .end = "[0-9]+"},
         "abc123 x1y",
         {"abc|1", "|2"}},
        {"blanks at both sides removed",
         {.flags = kRemove | kEndRemove, .advanced = kQualifiers, .qualifier = "\""},
         "\" \ta b \" c",
         {"a b|1", "c|2"}},
        {"start mode 3 cuts nothing", {.flags = 3}, "a b", {"|1", "|2"}},
        {"end mode 3 cuts nothing, empty words ignored", {.flags = (3 << 16) | kIgnoreEmpty}, "a b", {}},
    };
    // The cuts work on words already split off. "(ab) x(y)z" is two words before the expressions
    // run, which is why it yields both ab and y.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Configure(c.settings);
        EXPECT_EQ(Walk(c.data), c.items);
    }
}

// AddVariable captures the value at the time of the call, and the walk puts the captured values in
// place of the placeholders in the start and end texts.
TEST_F(WordIteratorTest, PlaceholdersKeepTheValuesCapturedBeforeStart) {
    // The start text becomes "[" and the end text "]". The name Missing is never added and must
    // leave nothing behind; if its placeholder stayed in the end text, no word would hold that
    // text and all three would come out empty.
    Configure({.flags = kDefined | kEndDefined, .start = "<%Open%>", .end = "<%Close%><%Missing%>"});
    const ComPtr<IDispatchEx> open = Variable(vlm::Variant(u"["));
    const ComPtr<IDispatchEx> close = Variable(vlm::Variant(u"]"));
    LONG kept = 0;
    iterator->AddVariable(vlm::Bstr(u"Open").Get(), open.Get(), &kept);
    EXPECT_EQ(kept, 1);
    iterator->AddVariable(vlm::Bstr(u"Close").Get(), close.Get(), &kept);
    // Changing the variable after AddVariable must have no effect. With the captured "[" the words
    // a and c are found and "(b]" comes out empty; with the new "(" it would be the other way
    // round, only b being found.
    PutVariableValueEx(open.Get(), vlm::Variant(u"(").Get());
    EXPECT_EQ(Walk("[a] (b] [c]"), Items({"a|1", "|2", "c|3"}));
}

// The window of a data object inside a larger array: nothing before its Position or from its end on is
// read, even where a word runs on past the end.
TEST_F(WordIteratorTest, ADataObjectIsReadOnlyWithinItsWindow) {
    // Declared before the data object, so it is destroyed after it.
    vlm::test::ServedDataObject served;
    const std::string bytes = "head alpha betaGUARD more";
    ComPtr<IKVBDataObject> data;
    ASSERT_EQ(KVBCreateDataObject(bytes.c_str(), VT_UI1, data.ReleaseAndGetAddressOf()), S_OK);
    // The word alpha starts at byte 5 and GUARD at byte 15, so the four lengths below are 10, 8, 6
    // and 0. Length 8 ends inside beta and must give "be"; length 6 ends just behind the blank and
    // must not add an empty word.
    const LONG position = static_cast<LONG>(bytes.find("alpha"));
    const LONG guard = static_cast<LONG>(bytes.find("GUARD"));
    Configure({});
    const ComPtr<IDispatchEx> word = Variable();
    // A text no walk can produce as a number, set again before each case, so that a number left
    // over from the case before cannot pass for a fresh one.
    const ComPtr<IDispatchEx> number = Variable(vlm::Variant(u"none"));
    const struct Case {
        LONG length;
        Items items;
    } cases[] = {
        {guard - position, {"alpha|1", "beta|2"}},
        {guard - position - 2, {"alpha|1", "be|2"}},
        {static_cast<LONG>(std::string("alpha ").size()), {"alpha|1"}},
        {0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        data->put_Position(position);
        data->put_Length(c.length);
        PutVariableValueEx(number.Get(), vlm::Variant(u"none").Get());
        // Starts at a value that is neither found nor not found. A failing Start2 ends the test,
        // as Collect would have nothing to go on from.
        LONG found = -1;
        ASSERT_EQ(iterator->Start2(data.Get(), word.Get(), number.Get(), &found), S_OK);
        EXPECT_EQ(Collect(found, word.Get(), number.Get()), c.items);
    }
}

// The settings come first, then the source, then one block for each iteration. The comparison
// covers the order of the lines as well as their wording, down to the trailing blanks.
TEST_F(WordIteratorTest, TraceWordForWord) {
    const ComPtr<IteratorTestDebugger> debugger = AttachNewDebugger<IteratorTestDebugger>(iterator.Get());
    Configure({.flags = kAtBegin | kInclude | kIgnoreEmpty | kEndDefined | kEndMatchCase | kEndInclude,
               .advanced = kDelimiters | kQualifiers | kNewLine,
               .delimiter = ",",
               .qualifier = "'",
               .start = "#",
               .end = ";"});
    // The comma splits the text into "#a;b" and "x". The first starts with "#" and is cut behind
    // ";", both texts being included, which leaves "#a;". The second has no "#" at its begin,
    // becomes empty and is ignored, so the second iteration fails and the walk ends with one word.
    EXPECT_EQ(Walk("#a;b,x"), Items({"#a;|1"}));
    EXPECT_EQ(debugger->lines, (std::vector<std::string>{
                                   "RenderTitle: Word Iterator",
                                   "ScriptName: WordIterator1",
                                   "Action: Iterate Words",
                                   "Flags: IgnoreEmptyWords UseQialifiers UseDelimiters ContainNewLine ",
                                   "Qualifiers text: '",
                                   "Delimiters text: ,",
                                   "Word start after: Defined text at begin of word",
                                   "Defined text: #\n",
                                   "Start word flags: NoCase IncludeText ",
                                   "Word continue until: Defined text",
                                   "Defined text: ;\n",
                                   "End word flags: MatchCase IncludeText ",
                                   "Source: #a;b,x\n",
                                   "Iteration: 1",
                                   "Setup variable: Word",
                                   "Variable data: #a;",
                                   "Setup variable: N",
                                   "Variable data: 1",
                                   "Status: Succeeded",
                                   "Iteration: 2",
                                   "Status: Failed",
                               }));

    // A start expression that does not compile: its error for every word, which comes out empty.
    debugger->lines.clear();
    // Remove is traced under another name when the side uses an expression: "RegSearchRemoveSpace"
    // on the start side here, plain "RemoveSpace" on the end side, which looks for ordinary text.
    Configure({.flags = kDefined | kRegExp | kRemove | kAtEnd | kEndRemove, .start = "([", .end = "x"});
    // Empty words are not ignored here, so the word emptied by the error still counts and takes
    // the number 1.
    EXPECT_EQ(Walk("a"), Items({"|1"}));
    // The error line stands inside the iteration, before the variables are set, and the iteration
    // still succeeds. Its wording comes from RegexErrorText, so the test does not spell out the
    // regex library's message.
    EXPECT_EQ(debugger->lines,
              (std::vector<std::string>{"RenderTitle: Word Iterator",
                                        "ScriptName: WordIterator1",
                                        "Action: Iterate Words",
                                        "Flags: ",
                                        "Word start after: Defined text",
                                        "Defined text: ([\n",
                                        "Start word flags: RegExp NotDotNewline RegSearchRemoveSpace ",
                                        "Word continue until: Defined text before end of word",
                                        "Defined text: x\n",
                                        "End word flags: NoCase RemoveSpace ",
                                        "Source: a\n",
                                        "Iteration: 1",
                                        "Error in regular expression: " + RegexErrorText("(["),
                                        "Setup variable: Word",
                                        "Variable data: ",
                                        "Setup variable: N",
                                        "Variable data: 1",
                                        "Status: Succeeded",
                                        "Iteration: 2",
                                        "Status: Failed"}));
}

// An expression that backtracks past Boost's limits while matching is an error of that word alone.
TEST_F(WordIteratorTest, AnExpressionFailingWhileMatchingFindsNothingInThatWord) {
    const ComPtr<IteratorTestDebugger> debugger = AttachNewDebugger<IteratorTestDebugger>(iterator.Get());
    Configure({.flags = kDefined | kRegExp, .start = "(a*)*b"});
    // Both words come out empty for different reasons. The 500 letters hold no b, and the nested
    // repeats have so many ways to share them out that matching gives up. In "aab" the expression
    // matches the whole word, and nothing remains behind it.
    EXPECT_EQ(Walk(std::string(500, 'a') + " aab"), Items({"|1", "|2"}));
    std::size_t errors = 0;
    // Searching backwards from position 0 can match only at the very start of the line, so this
    // counts the lines that begin with the error prefix, each true adding 1.
    for (const std::string& line : debugger->lines)
        errors += line.rfind(std::string(vlm::kRegexpPatternError) + ": ", 0) == 0;
    // The word list cannot tell the failed word from the matched one, so the count does: one error
    // means that the second word was matched normally after the first had failed.
    EXPECT_EQ(errors, 1u);
}

// A plain TEST without the fixture, so its ScopedClass is not there and what is found must come
// from DllRegisterServer. The temporary home is set up before that call and lasts until the checks
// are done.
TEST(WordIteratorRegistration, IsRegisteredAndListedUnderIterators) {
    vlm::testing::TempHome home;
    ASSERT_EQ(vlm::testing::CallLibraryEntry(COMPONENTS_LIBRARY_PATH, "DllRegisterServer"), S_OK);
    const std::string clsid = vlm::GuidToString(CLSID_KVBWordIterator);
    // Pins the identifier to its literal form. Without this line a changed constant would go
    // unnoticed, because the registry value below is compared with the same constant.
    EXPECT_EQ(clsid, "{25520511-9796-4195-8762-E40C561EFCEE}");
    EXPECT_EQ(vlm::testing::ReadRegistryString(
                  HKEY_LOCAL_MACHINE, "Software\\Orvane\\Velmora\\Components\\Iterators", "WordIterator"),
              clsid);
    ExpectClassRegistered(CLSID_KVBWordIterator, "KVBWordIterator", true);
}

} // namespace

} // namespace word_iterator_test
