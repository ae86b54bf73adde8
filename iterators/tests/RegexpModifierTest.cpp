// The Regular Expression Modifier driven through IKVBModifier over script variables: its group
// actions, the passes of ProcessAll (empty and catastrophic matches included), its options word,
// placeholders, trace, settings and registration. Runs in rules are in ModifierRunTest.cpp.
#include "iterators/tests/IteratorTestSupport.h"

#include "filters/tests/RegistrationSupport.h"
#include "filters/tests/RoundTripSupport.h"
#include "framework/persistence/CustomProperty.h"
#include "framework/tests/ComponentIdentity.h"
#include "framework/tests/LibraryEntry.h"
#include "framework/tests/RegexErrorText.h"
#include "framework/tests/RegistryValues.h"
#include "iterators/RegexpAdvancedFlags.h"
#include "iterators/RegexpModifier.h"
#include "platform/testing/TempHome.h"
#include "platform/win32/FailureTally.h"

namespace regexp_modifier_test {

namespace {

// The action is a number in the low bits and kProcessAll a separate bit that is OR'd onto it, so
// kReplace | kProcessAll is 0x12. The rows that pass 5, 6 or 7 as the action test numbers beyond
// kInsertAfter.
constexpr LONG kDelete = 0;
constexpr LONG kInsertBefore = 1;
constexpr LONG kReplace = 2;
constexpr LONG kInsertAfter = 3;
constexpr LONG kProcessAll = 0x10;
// Values of the "Method" custom property. With kSearch the expression may match anywhere in the
// text that is left; with kWholeMatch it has to cover all of it. The trace calls them RegSearch
// and RegMatch.
constexpr LONG kSearch = 0;
constexpr LONG kWholeMatch = 1;

namespace rc = boost::regex_constants;

class RegexpModifierTest : public IteratorFixture {
protected:
    // The settings go to three places: script name, flags and expression to the component
    // descriptor, the new texts to the modifier's EndText (one line per group), and the method and
    // options word to custom properties. The name Rx1 set here is what the log and trace tests
    // expect to read back.
    ComPtr<IKVBModifier> Make(LONG flags, const std::string& expression, const std::string& newTexts,
                              LONG method = kSearch, LONG advanced = 0) {
        ComPtr<IKVBModifier> modifier = Create<IKVBModifier>(CLSID_KVBRegexpModifier);
        EXPECT_TRUE(modifier);
        ComPtr<IKVBComponent> descriptor;
        modifier->get_Component(descriptor.ReleaseAndGetAddressOf());
        descriptor->put_ScriptName(vlm::Bstr(u"Rx1").Get());
        descriptor->put_Flags(flags);
        descriptor->put_String(Text(expression).Get());
        modifier->put_EndText(Text(newTexts).Get());
        ComPtr<IKVBPropertyArray> properties;
        descriptor->get_CustomProperties(properties.ReleaseAndGetAddressOf());
        // The braces reject a narrowing conversion at compile time, so this builds only while
        // int32_t can hold all values of a LONG.
        put_CustomProperty(properties.Get(), "Method", vlm::Variant(int32_t{method}).Get());
        put_CustomProperty(properties.Get(), "AdvancedFlags", vlm::Variant(int32_t{advanced}).Get());
        return modifier;
    }

    // As a fixture member this is constructed before the test body and destroyed after it, so it
    // is in place whenever Make asks for the class by its CLSID.
    ScopedClass regexpModifierClass = ScopedClass::Of<CKVBRegexpModifier>(CLSID_KVBRegexpModifier);
};

// Shared by the two tests that compare a source with its rewritten text. The method comes last and
// has a default, so that just the whole match rows need to name it.
struct RewriteCase {
    const char* what;
    LONG flags;
    std::string expression;
    std::string newTexts;
    std::string source;
    std::string expected; // "unchanged" when the call must report no change
    LONG method = kSearch;
};

// These rows fix where a pass starts and which parts of a match it touches. A new pass goes on
// right after the last group written, not after the whole match: "(a)a" on "aaa" turns the first a
// into 1, searches "aa" again for a second 1, and finds no pair in the remaining "a", which gives
// "11a".
TEST_F(RegexpModifierTest, GroupsAreRewrittenByTheAction) {
    // An expected text equal to the source differs from "unchanged": "(a)" without new texts on
    // "abc" matches and so reports a change, although no byte differs. In the nested rows a group
    // that begins before the point already written is skipped: "((a)b)" with insert after writes
    // "ab1", passes over the inner a, and copies the c.
    const RewriteCase cases[] = {
        {"each a before a b is deleted", kDelete | kProcessAll, "(a)b", "", "abab", "bb"},
        {"one new text per group", kReplace, "(x)(y)", "1\n2", "xyxy", "12xy"},
        {"every match with ProcessAll", kReplace | kProcessAll, "(x)(y)", "1\n2", "xyxy", "1212"},
        {"a group without a new text is left", kReplace, "(x)(y)", "1", "xyxy", "1yxy"},
        {"insert after", kInsertAfter, "(id)", "=", "id id", "id= id"},
        {"insert before", kInsertBefore | kProcessAll, "(b)", "<", "abcb", "a<bc<b"},
        {"every pass starts a line", kDelete | kProcessAll, "^(x)", "", "xxx", ""},
        {"the match's tail after the last group stays", kReplace, "(a)b", "1", "abab", "1bab"},
        {"the tail is searched again", kReplace | kProcessAll, "(a)a", "1", "aaa", "11a"},
        {"delete takes every group", kDelete, "(a)-(b)", "", "xa-by", "x-y"},
        {"CR LF ends a new text, an empty line is an empty text", kReplace, "(a)(b)(c)", "1\r\n\r\n3\r",
         "abc", "13"},
        {"a last line of CRs is no new text", kReplace, "(a)(b)", "1\n\r", "ab", "1b"},
        {"a match without new texts still counts", kReplace, "(a)", "", "abc", "abc"},
        {"the same with ProcessAll", kInsertBefore | kProcessAll, "(a)", "", "aaa", "aaa"},
        {"an expression without groups", kDelete, "abc", "", "abc", "unchanged"},
        {"an empty expression", kDelete, "", "", "abc", "unchanged"},
        {"no match", kDelete, "(z)", "", "abc", "unchanged"},
        {"an action above 3", 5, "(a)", "X", "abc", "unchanged"},
        {"an action above 3 with ProcessAll", 7 | kProcessAll, "(a)", "X", "aaa", "unchanged"},
        // A group that took no part, and one nested in a group already written, are passed over.
        {"an optional group that took no part", kDelete, "(x)?(b)", "", "ab", "a"},
        {"the alternative not taken", kReplace | kProcessAll, "(a)|(b)", "1\n2", "abc", "12c"},
        {"a nested group after its outer one", kInsertAfter, "((a)b)", "1\n2", "abc", "ab1c"},
        {"a nested group before its outer one", kReplace, "((a)b)", "1\n2", "abc", "1c"},
        {"a later group inside the earlier one", kInsertBefore, "(a(b))", "1\n2", "abc", "1abc"},
        {"a back reference", kDelete | kProcessAll, "(.)\\1", "", "aabcc", "abc"},
        {"the whole rest must match", kDelete, "(a)", "", "ab", "unchanged", kWholeMatch},
        {"and matches when it does", kDelete | kProcessAll, "(a).*", "", "aaxa", "xa", kWholeMatch},
        {"a whole match is not searched for", kReplace | kProcessAll, "(a)(b)", "1\n2", "abab", "unchanged",
         kWholeMatch},
    };
    for (const RewriteCase& c : cases) {
        // Puts the row's description into a failure message, which would otherwise show just the
        // shared line of the loop.
        SCOPED_TRACE(c.what);
        const ComPtr<IKVBModifier> modifier = Make(c.flags, c.expression, c.newTexts, c.method);
        EXPECT_EQ(Apply(modifier.Get(), c.source), c.expected);
    }
}

// Expressions that can match no text: every pass that does not move copies one byte, so the passes end
// at the end of the text, and each pass completed keeps its output; an empty match is handled once, as
// Python's re.sub does. With Replace 'N' the output shows where the passes matched.
TEST_F(RegexpModifierTest, EmptyMatchesEndAtTheEndOfTheText) {
    // Worked through for "(a*)" on "baab": an empty match at the start writes N and copies b, "aa"
    // becomes N, the empty match before the last b writes N and copies b, and the empty match at
    // the end writes the last N, giving "NbNNbN". An empty source still gets one pass, so "(a*)"
    // turns "" into "N", and deleting from "" reports a change with an empty result.
    const RewriteCase cases[] = {
        {"(a*) with hits", kReplace | kProcessAll, "(a*)", "N", "baab", "NbNNbN"},
        {"(a*) without hits", kReplace | kProcessAll, "(a*)", "N", "xyz", "NxNyNzN"},
        {"(a*) on nothing", kReplace | kProcessAll, "(a*)", "N", "", "N"},
        {"(a*) deleting", kDelete | kProcessAll, "(a*)", "", "baab", "bb"},
        {"(a*) deleting nothing", kDelete | kProcessAll, "(a*)", "", "", ""},
        {"(x?) with hits", kReplace | kProcessAll, "(x?)", "N", "axb", "NaNNbN"},
        {"(x?) without hits", kReplace | kProcessAll, "(x?)", "N", "ab", "NaNbN"},
        {"(x?) on nothing", kReplace | kProcessAll, "(x?)", "N", "", "N"},
        {"(x?) inserting after", kInsertAfter | kProcessAll, "(x?)", "N", "xa", "xNNaN"},
        {"() anywhere", kReplace | kProcessAll, "()", "N", "ab", "NaNbN"},
        {"() on nothing", kReplace | kProcessAll, "()", "N", "", "N"},
        {"() deleting", kDelete | kProcessAll, "()", "", "ab", "ab"},
        {"(^) at every pass start", kReplace | kProcessAll, "(^)", "N", "ab\ncd", "NaNbN\nNcNdN"},
        {"(^) on nothing", kReplace | kProcessAll, "(^)", "N", "", "N"},
        {"($) at the end", kReplace | kProcessAll, "($)", "N", "ab", "abN"},
        {"($) at a line end", kReplace | kProcessAll, "($)", "N", "a\nb", "aN\nbN"},
        {"($) inserting after", kInsertAfter | kProcessAll, "($)", "N", "ab", "abN"},
        {"an empty match ahead", kReplace | kProcessAll, "()(?=b)", "N", "abab", "aNbaNb"},
        {"an empty then a longer match", kReplace | kProcessAll, "(x*)(?=b|$)", "N", "axxb", "aNNbN"},
        {"($) on nothing", kReplace | kProcessAll, "($)", "N", "", "N"},
        {"one pass without ProcessAll", kReplace, "(x?)", "N", "ab", "Nab"},
        {"a whole match of nothing", kReplace | kProcessAll, "(a*)", "N", "aa", "NN", kWholeMatch},
    };
    for (const RewriteCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The whole match row depends on the method being passed on: "aa" is replaced as a whole,
        // then the empty rest matches as a whole too, hence "NN".
        const ComPtr<IKVBModifier> modifier = Make(c.flags, c.expression, c.newTexts, c.method);
        EXPECT_EQ(Apply(modifier.Get(), c.source), c.expected);
    }
}

// compare() cuts the range off at the end of the text, so a text shorter than the prefix is
// unequal and does not throw.
bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Boost gives up on a match beyond its limits: the trace says so and the text stays.
TEST_F(RegexpModifierTest, ACatastrophicMatchLeavesTheTextAndTracesTheError) {
    // One debugger serves all rows, so its lines have to be cleared before each run.
    ComPtr<IteratorTestDebugger> debugger;
    vlm::CreateObject(debugger);
    // A run of a's with no b or c after it: "(a+)+" and "(a|aa)*" can divide the run in an
    // exponential number of ways, and a backtracking matcher has to rule them out before it can
    // report that nothing matches.
    const std::string as(3000, 'a');
    const struct Case {
        const char* expression;
        LONG flags;
        LONG method;
        std::string source;
    } cases[] = {
        {"(a+)+b", kDelete | kProcessAll, kSearch, as},
        {"(a|aa)*c", kReplace | kProcessAll, kSearch, as},
        {"(a+)+b", kDelete, kWholeMatch, as},
        // The error in a later pass throws away what the earlier ones wrote.
        {"(x)|(a+)+b", kDelete | kProcessAll, kSearch, "x" + as},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expression);
        const ComPtr<IKVBModifier> modifier = Make(c.flags, c.expression, "N", c.method);
        // A fatal assertion inside a helper ends just the helper. This wrapper makes it end the
        // test too, so that no row runs without its debugger.
        ASSERT_NO_FATAL_FAILURE(AttachDebugger(modifier.Get(), debugger.Get()));
        // Cleared after attaching, so that what is counted from the end below comes from this run.
        debugger->lines.clear();
        EXPECT_EQ(Apply(modifier.Get(), c.source), "unchanged");
        // Has to be fatal: the indexes below go back three from the end, and with fewer lines the
        // unsigned subtraction would wrap round.
        ASSERT_GE(debugger->lines.size(), 3u);
        // The complexity limit or the one on backtracking memory, as Boost words it; then the line the
        // debugger passes to the host's log.
        const std::string& error = debugger->lines[debugger->lines.size() - 3];
        // The words after the title depend on which limit was hit, so the check asks for the title
        // and for at least one more character.
        const std::string title = "(no source) Error in regular expression pattern: ";
        EXPECT_TRUE(StartsWith(error, title) && error.size() > title.size()) << error;
        const std::string logged = debugger->lines[debugger->lines.size() - 2];
        // The rule name is empty because the modifier runs here without a rule. The comparison
        // stops at the opening bracket, as the reason that follows it is not fixed.
        EXPECT_TRUE(StartsWith(logged, std::string("(no source) Rule '', component 'Rx1' (Regular Expression "
                                                   "Modifier): the regular expression '") +
                                           c.expression + "' gave up ("))
            << logged;
        EXPECT_EQ(debugger->lines.back(), "(no source) Status: Failed");
    }
}

// A new text that would grow past the result limit leaves the text as it was: the modifier fails, says
// why in the log and counts as a failed component. Up to the limit the text is written.
TEST_F(RegexpModifierTest, ANewTextPastTheResultLimitFailsAndLeavesTheText) {
    ComPtr<IteratorTestDebugger> debugger;
    vlm::CreateObject(debugger);
    const std::string hundred(100, 'x');
    // The limit counts bytes of the whole result. Two bytes replaced by "123" make 6, which passes
    // with a limit of 6 and fails with 5. Replacing the a of "abcd" writes just 3 bytes, but the
    // copied "bcd" brings the result to 6, over its limit of 5. In the first row 20 bytes would
    // become 2000 against a limit of 1000.
    const struct Case {
        const char* what;
        LONG flags;
        std::string expression;
        std::string newTexts;
        std::string source;
        std::size_t limit;
        std::string expected;
    } cases[] = {
        {"each byte made a hundred", kReplace | kProcessAll, "(.)", hundred, std::string(20, 'a'), 1000,
         "unchanged"},
        {"just within", kReplace | kProcessAll, "(.)", "123", "ab", 6, "123123"},
        {"one byte over", kReplace | kProcessAll, "(.)", "123", "ab", 5, "unchanged"},
        {"the text after the last pass counts", kReplace, "(a)", "123", "abcd", 5, "unchanged"},
        {"deleting never grows", kDelete | kProcessAll, "(a)", "", "abab", 4, "bb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ComPtr<IKVBModifier> modifier = Make(c.flags, c.expression, c.newTexts);
        // SetResultLimit is called on the concrete class, so the interface pointer has to lead
        // back to the object itself. The assertion after it stops the test before a null pointer
        // is used.
        auto* own = dynamic_cast<CKVBRegexpModifier*>(modifier.Get());
        ASSERT_TRUE(own);
        own->SetResultLimit(c.limit);
        ASSERT_NO_FATAL_FAILURE(AttachDebugger(modifier.Get(), debugger.Get()));
        debugger->lines.clear();
        // The count may already hold failures from earlier rows or tests, so just the difference
        // is compared. It is read after attaching, which leaves Apply as the one call measured.
        const std::uint64_t failuresBefore = vlm::ComponentFailureCount();
        EXPECT_EQ(Apply(modifier.Get(), c.source), c.expected);
        // None of the sources or results in this table is the word "unchanged", so the expected
        // text can also tell whether the run should fail.
        const bool fails = c.expected == "unchanged";
        // A failing run counts once, however many passes it had made before reaching the limit.
        EXPECT_EQ(vlm::ComponentFailureCount() - failuresBefore, fails ? 1u : 0u);
        if (fails) {
            ASSERT_GE(debugger->lines.size(), 2u);
            // The message comes directly before the closing status line, and it names the limit
            // set for this row, not a fixed number.
            EXPECT_EQ(debugger->lines[debugger->lines.size() - 2],
                      "(no source) Rule '', component 'Rx1' (Regular Expression Modifier): the new text "
                      "would pass " +
                          std::to_string(c.limit) + " bytes; the text stays as it was");
            EXPECT_EQ(debugger->lines.back(), "(no source) Status: Failed");
        }
    }
}

// The expressions break in different ways: a group left open, with and without content, a set left
// open, and a repeat whose minimum of 2 is above its maximum of 1.
TEST_F(RegexpModifierTest, AnExpressionThatDoesNotCompileLeavesTheText) {
    ComPtr<IteratorTestDebugger> debugger;
    vlm::CreateObject(debugger);
    for (const char* expression : {"(", "(a", "[b", "a{2,1}"}) {
        SCOPED_TRACE(expression);
        const ComPtr<IKVBModifier> modifier = Make(kDelete | kProcessAll, expression, "");
        ASSERT_NO_FATAL_FAILURE(AttachDebugger(modifier.Get(), debugger.Get()));
        debugger->lines.clear();
        EXPECT_EQ(Apply(modifier.Get(), "(a[b"), "unchanged");
        ASSERT_GE(debugger->lines.size(), 2u);
        // The error is second from the end here. For a match that gives up it is third, because a
        // line for the log follows it.
        EXPECT_EQ(debugger->lines[debugger->lines.size() - 2],
                  "(no source) Error in regular expression: " + RegexErrorText(expression));
        EXPECT_EQ(debugger->lines.back(), "(no source) Status: Failed");
    }
}

// Checks the translation of the options word directly, without a modifier. The test after it shows
// the effect of the bits on real matches.
TEST(RegexpAdvancedFlags, EachBitNamesItsBoostOption) {
    // The syntax expected when no syntax bit is set; the ignore case and collate bits are added to
    // it.
    const rc::syntax_option_type perl = rc::normal | rc::nocollate;
    // Bit 0x100000 works the other way round from the rest: a word of 0 already yields
    // match_not_dot_newline, and setting the bit takes it away. So 0x3FF0000, with all ten option
    // bits set, produces nine names and no DotNotNewLine. The names come in a fixed order, each
    // followed by a space, including the last.
    const struct Case {
        // The options occupy bits 16 to 25. The last row sets all the other bits, 0xFC00FFFF, and
        // expects the same result as 0. It needs the cast because that constant is above the
        // largest LONG, and braces refuse a narrowing conversion.
        LONG word;
        rc::match_flag_type match;
        rc::syntax_option_type syntax;
        const char* names;
    } cases[] = {
        {0, rc::match_not_dot_newline, perl, "DotNotNewLine "},
        {0x10000, rc::match_not_dot_newline | rc::match_not_bol, perl, "NotBOL DotNotNewLine "},
        {0x20000, rc::match_not_dot_newline | rc::match_not_eol, perl, "NotEOL DotNotNewLine "},
        {0x40000, rc::match_not_dot_newline | rc::match_not_bow, perl, "NotBOW DotNotNewLine "},
        {0x80000, rc::match_not_dot_newline | rc::match_not_eow, perl, "NotEOW DotNotNewLine "},
        {0x100000, rc::match_default, perl, ""},
        {0x200000, rc::match_not_dot_newline | rc::match_not_dot_null, perl, "DotNotNewLine DotNotNull "},
        {0x400000, rc::match_not_dot_newline | rc::match_any, perl, "DotNotNewLine MatchAny "},
        {0x800000, rc::match_not_dot_newline | rc::match_partial, perl, "DotNotNewLine MatchPartial "},
        {0x1000000, rc::match_not_dot_newline, perl | rc::icase, "DotNotNewLine IgnoreCase "},
        {0x2000000, rc::match_not_dot_newline, perl | rc::collate, "DotNotNewLine LocaleCollate "},
        {0x3FF0000,
         rc::match_not_bol | rc::match_not_eol | rc::match_not_bow | rc::match_not_eow |
             rc::match_not_dot_null | rc::match_any | rc::match_partial,
         perl | rc::icase | rc::collate,
         "NotBOL NotEOL NotBOW NotEOW DotNotNull MatchAny MatchPartial IgnoreCase LocaleCollate "},
        // The shared word's own bits and the mode bits are not options here.
        {static_cast<LONG>(0xFC00FFFF), rc::match_not_dot_newline, perl, "DotNotNewLine "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.names);
        KVBMatchOptions match;
        KVBSyntaxOptions syntax;
        // One call fills both results, the match flags and the syntax options; the names come from
        // a separate function, so this table also keeps the two in step.
        vlm::TranslateAdvancedFlags(c.word, match, syntax);
        EXPECT_EQ(match, c.match);
        EXPECT_EQ(syntax, c.syntax);
        EXPECT_EQ(vlm::AdvancedFlagNames(c.word), c.names);
    }
}

TEST_F(RegexpModifierTest, TheOptionsWordChangesWhatMatches) {
    // Most rows come in pairs that differ in the options word. "(a.b)" finds nothing in "xa\nb"
    // with 0, but with 0x100000 the dot takes the line break and the delete leaves "x". 0x300000
    // joins 0x100000 and 0x200000, so the dot takes a line break but refuses the null byte.
    const struct Case {
        LONG advanced;
        const char* expression;
        // A std::string, since two rows contain a null byte: built with an explicit length of 2,
        // the text keeps the byte at which a plain literal would be cut off.
        std::string source;
        const char* expected;
    } cases[] = {
        {0, "(a.b)", "xa\nb", "unchanged"},
        {0x100000, "(a.b)", "xa\nb", "x"},
        {0, "(A)", "xa", "unchanged"},
        {0x1000000, "(A)", "xa", "x"},
        {0, "^(a)", "ab", "b"},
        {0x10000, "^(a)", "ab", "unchanged"},
        {0x20000, "(b)$", "ab", "unchanged"},
        {0x40000, "\\<(a)", "ab", "unchanged"},
        {0x80000, "(b)\\>", "ab", "unchanged"},
        {0x100000, "(a.)", std::string("a\0", 2), ""},
        {0x300000, "(a.)", std::string("a\0", 2), "unchanged"},
    };
    for (const Case& c : cases) {
        // The expression alone would not identify a row, as several occur twice. The options word
        // is printed in decimal, so 0x100000 shows up as 1048576.
        SCOPED_TRACE(std::string(c.expression) + " " + std::to_string(c.advanced));
        const ComPtr<IKVBModifier> modifier = Make(kDelete, c.expression, "", kSearch, c.advanced);
        EXPECT_EQ(Apply(modifier.Get(), c.source), c.expected);
    }
}

// Placeholders are resolved in the expression as well as in the new texts. With Key as "a" and
// Value as "one" the expression acts as "(a)=(\d+)" and the new texts are "a" and "one!", so "b=0"
// is left alone. <%Missing%> has no variable and counts as empty in both places; otherwise nothing
// would match.
TEST_F(RegexpModifierTest, PlaceholdersTakeTheirValuesWhenTheTextChanges) {
    const ComPtr<IKVBModifier> modifier =
        Make(kReplace | kProcessAll, "(<%Key%>)=(\\d+)<%Missing%>", "<%Key%>\n<%Value%>!<%Missing%>");
    const ComPtr<IDispatchEx> key = Variable(vlm::Variant(u"a"));
    const ComPtr<IDispatchEx> value = Variable(vlm::Variant(u"one"));
    LONG stored = 0;
    // The variable is added under its bare name, without the <% and %> that surround it in the
    // texts.
    modifier->AddVariable(vlm::Bstr(u"Key").Get(), key.Get(), &stored);
    modifier->AddVariable(vlm::Bstr(u"Value").Get(), value.Get(), &stored);
    EXPECT_EQ(Apply(modifier.Get(), "b=0 a=1 a=2"), "b=0 a=one! a=one!");
    // The same modifier runs again after its variables change. The expression now has to look for
    // b, so neither the resolved text nor an expression compiled from it may be carried over from
    // the first run.
    PutVariableValueEx(key.Get(), vlm::Variant(u"b").Get());
    PutVariableValueEx(value.Get(), vlm::Variant(u"two").Get());
    EXPECT_EQ(Apply(modifier.Get(), "b=0 a=1"), "b=two! a=1");
}

// Lines depend on the settings. The options line is missing when the options word yields no names,
// as with 0x100000. The Flags line is missing in the row whose flags are 0, yet present and empty
// for a plain replace. Action 6 has no Text Action line, and method 2 is reported as RegSearch. A
// failed run has no New Data Text line.
TEST_F(RegexpModifierTest, TheTraceFollowsTheSettingsWordForWord) {
    ComPtr<IteratorTestDebugger> debugger;
    vlm::CreateObject(debugger);
    const struct Case {
        LONG flags;
        LONG method;
        LONG advanced;
        const char* source;
        // Written without the "(no source) " prefix, which the loop adds. Later lines of a
        // multi-line value are indented to the width of its label, 8 spaces for "Source: ".
        std::vector<std::string> lines;
    } cases[] = {
        {kReplace,
         kSearch,
         0,
         "ab\nc",
         {"RenderTitle: Regular Expression Modifier", "ScriptName: Rx1", "Regular Expression: (a)(b)",
          "Regular Expression Flags: DotNotNewLine ", "Method: RegSearch", "Text Action: Replace Results",
          "Flags: ", "Source: ab\n        c\n", "New Data Text: 12\n               c\n",
          "Status: Succeeded"}},
        {kDelete,
         kWholeMatch,
         0x1100000,
         "x",
         {"RenderTitle: Regular Expression Modifier", "ScriptName: Rx1", "Regular Expression: (a)(b)",
          "Regular Expression Flags: IgnoreCase ", "Method: RegMatch", "Text Action: Delete Results",
          "Source: x\n", "Status: Failed"}},
        {6 | kProcessAll,
         2,
         0x100000,
         "ab",
         {"RenderTitle: Regular Expression Modifier", "ScriptName: Rx1", "Regular Expression: (a)(b)",
          "Method: RegSearch", "Flags: ProcessAll ", "Source: ab\n", "Status: Failed"}},
        {kInsertBefore | kProcessAll,
         kSearch,
         0x100000,
         "ab",
         {"RenderTitle: Regular Expression Modifier", "ScriptName: Rx1", "Regular Expression: (a)(b)",
          "Method: RegSearch", "Text Action: Insert Text Before Results", "Flags: ProcessAll ",
          "Source: ab\n", "New Data Text: 1a2b\n", "Status: Succeeded"}},
    };
    for (const Case& c : cases) {
        // The sixth line is different in all four rows and so identifies them. A new row needs at
        // least six lines for this index to be valid.
        SCOPED_TRACE(c.lines[5]);
        const ComPtr<IKVBModifier> modifier = Make(c.flags, "(a)(b)", "1\n2", c.method, c.advanced);
        ASSERT_NO_FATAL_FAILURE(AttachDebugger(modifier.Get(), debugger.Get()));
        debugger->lines.clear();
        // The result is ignored on purpose; a failed run is as good a case here as a successful
        // one.
        Apply(modifier.Get(), c.source);
        std::vector<std::string> expected;
        for (const std::string& line : c.lines)
            expected.push_back("(no source) " + line);
        // Compares the complete list, so an extra, missing or moved line fails as well as a
        // changed word.
        EXPECT_EQ(debugger->lines, expected);
    }
}

// Uses Create and not Make, because Make would write the very settings whose absence before the
// first run matters here.
TEST_F(RegexpModifierTest, TheClassAnswersItsIdentityAndCreatesItsSettings) {
    const ComPtr<IKVBModifier> modifier = Create<IKVBModifier>(CLSID_KVBRegexpModifier);
    ComPtr<IKVBComponent> d;
    modifier->get_Component(d.ReleaseAndGetAddressOf());
    ExpectIdentity(
        modifier.Get(), d.Get(),
        {"Regular Expression Modifier", "RegexpModifier", 512, 0x2804, "vlm.chm::/html/RegexpModifier.htm"});
    vlm::Bstr text;
    modifier->get_EndText(text.ReleaseAndGetAddressOf());
    // Before a new text is set the modifier returns a null string, not an allocated empty one.
    EXPECT_EQ(text.Get(), nullptr);
    // A run creates the two settings it reads, as 0.
    EXPECT_EQ(Apply(modifier.Get(), "abc"), "unchanged");
    EXPECT_EQ(CustomPropertyText(d.Get(), u"Method"), "0");
    EXPECT_EQ(CustomPropertyText(d.Get(), u"AdvancedFlags"), "0");
}

TEST_F(RegexpModifierTest, SettingsSurviveEveryCopy) {
    // Flattens the state of a component into strings, so that an original and its copies can be
    // compared as plain lists. A setting added to the modifier has to be read here too, or its
    // loss in a copy would go unnoticed.
    const auto settings = [](IUnknown* component) {
        std::vector<std::string> all;
        ComPtr<IKVBModifier> m;
        // EXPECT and not ASSERT, because the fatal form returns without a value and cannot be used
        // in a lambda that returns one.
        EXPECT_EQ(QueryInterfaceTo(component, m), S_OK);
        vlm::Bstr text;
        m->get_EndText(text.ReleaseAndGetAddressOf());
        // Converted and stored straight away, as the same Bstr is released and filled again with
        // the expression further down.
        all.push_back(vlm::WideToAnsi(text.View()));
        LONG source = 0, flags = 0;
        m->get_Source(&source);
        ComPtr<IKVBComponent> d;
        m->get_Component(d.ReleaseAndGetAddressOf());
        d->get_Flags(&flags);
        d->get_String(text.ReleaseAndGetAddressOf());
        all.push_back(std::to_string(source) + "/" + std::to_string(flags) + "/" +
                      vlm::WideToAnsi(text.View()));
        all.push_back(CustomPropertyText(d.Get(), u"Method"));
        all.push_back(CustomPropertyText(d.Get(), u"AdvancedFlags"));
        return all;
    };
    // The values differ from the defaults and contain what a text format could spoil: quotes,
    // braces, a backslash, CR LF, a placeholder and a line break at the end.
    const ComPtr<IKVBModifier> modifier =
        Make(kReplace | kProcessAll, "(\\d{4}) '(x)'", "one\r\n<%A%>\r\n", kWholeMatch, 0x1100000);
    // A nonzero source, so that a copy that falls back to 0 is noticed. With flags of 0x12 the
    // combined entry starts with "7/18/".
    modifier->put_Source(7);
    modifier->put_SourceName(vlm::Bstr(u"Card").Get());
    ASSERT_NO_FATAL_FAILURE(ExpectEveryCopyKeeps(modifier.Get(), CLSID_KVBRegexpModifier, settings));
}

TEST(RegexpModifierRegistration, TheModifierIsRegisteredAndListedUnderModifiers) {
    // Declared first, so that it exists before the library registers itself and is destroyed after
    // the last registry read.
    vlm::testing::TempHome home;
    // Goes through the entry point of the built library and not through the fixture's ScopedClass.
    // The reads below mean nothing if it fails, so the assertion is fatal.
    ASSERT_EQ(vlm::testing::CallLibraryEntry(COMPONENTS_LIBRARY_PATH, "DllRegisterServer"), S_OK);
    // The class is listed as a value named RegexpModifier that holds its CLSID as text. The CLSID
    // is spelled out and not derived from the constant, so a change to the constant shows up here.
    EXPECT_EQ(vlm::testing::ReadRegistryString(
                  HKEY_LOCAL_MACHINE, "Software\\Orvane\\Velmora\\Components\\Modifiers", "RegexpModifier"),
              "{2E761EC4-D713-4364-89F0-741C7CCDE5C3}");
    ExpectClassRegistered(CLSID_KVBRegexpModifier, "KVBRegexpModifier", true);
}

} // namespace

} // namespace regexp_modifier_test
