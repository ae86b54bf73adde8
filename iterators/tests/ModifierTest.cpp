// The modifier layer and the Block and Line Modifiers, driven through IKVBModifier: each text
// operation over script variables (UpdateVariable), the data-object window, placeholders, traces,
// fragments and copies. The message fields are exercised in ModifierRunTest.cpp.
#include "iterators/tests/IteratorTestSupport.h"

#include "filters/tests/RegistrationSupport.h"
#include "filters/tests/RoundTripSupport.h"
#include "framework/interfaces/DataObjectAccess.h"
#include "framework/interfaces/DataObjectCreation.h"
#include "framework/persistence/CustomProperty.h"
#include "framework/search/BlockPattern.h"
#include "framework/tests/ComponentIdentity.h"
#include "framework/tests/DataObjectTestSupport.h"
#include "framework/tests/LibraryEntry.h"
#include "framework/tests/RegistryValues.h"
#include "framework/tests/ScriptTestEngine.h"
#include "iterators/BlockModifier.h"
#include "iterators/LineModifier.h"
#include "parsers/LineSearch.h"
#include "platform/com/Guid.h"
#include "platform/testing/TempHome.h"

namespace modifier_test {

namespace {

// The action sits in bits 12 to 14 of the flag word, in the same place for both modifiers. A word
// with none of these bits set deletes the selected text, which is why the delete cases below name
// no action. The numbers 4 and 5, written 0x4000 and 0x5000, are unknown actions and leave the
// text unchanged.
constexpr LONG kReplace = 2 << 12;
constexpr LONG kInsertBefore = 1 << 12;
constexpr LONG kInsertAfter = 3 << 12;

// googletest builds a new fixture for each TEST_F, so both class registrations below exist before
// a test body runs and go away after it. Make depends on them, because it creates its modifier by
// class id.
class ModifierTest : public IteratorFixture {
protected:
    // The settings live in two places: the flags and the new text belong to the component
    // descriptor, the start and end texts to the modifier itself. The script name Mod1 is fixed
    // here, and the trace and fragment tests expect it word for word. An ASSERT needs a function
    // returning void, so the creation check has to be an EXPECT.
    ComPtr<IKVBModifier> Make(const CLSID& clsid, LONG flags, const std::string& start,
                              const std::string& end, const std::string& newText) {
        ComPtr<IKVBModifier> modifier = Create<IKVBModifier>(clsid);
        EXPECT_TRUE(modifier);
        ComPtr<IKVBComponent> descriptor;
        modifier->get_Component(descriptor.ReleaseAndGetAddressOf());
        descriptor->put_ScriptName(vlm::Bstr(u"Mod1").Get());
        descriptor->put_Flags(flags);
        descriptor->put_String(Text(newText).Get());
        modifier->put_StartText(Text(start).Get());
        modifier->put_EndText(Text(end).Get());
        return modifier;
    }

    // The expression flags have no accessor of their own here. They are kept as a custom property
    // on the component descriptor, so this goes from modifier to descriptor to property array and
    // stores the word under the given name.
    static void SetRegexpFlags(IKVBModifier* modifier, const char* name, LONG word) {
        ComPtr<IKVBComponent> descriptor;
        modifier->get_Component(descriptor.ReleaseAndGetAddressOf());
        ComPtr<IKVBPropertyArray> properties;
        descriptor->get_CustomProperties(properties.ReleaseAndGetAddressOf());
        put_CustomProperty(properties.Get(), name, vlm::Variant(int32_t{word}).Get());
    }

    ScopedClass blockModifierClass = ScopedClass::Of<CKVBBlockModifier>(CLSID_KVBBlockModifier);
    ScopedClass lineModifierClass = ScopedClass::Of<CKVBLineModifier>(CLSID_KVBLineModifier);
};

// One row of the tables for both modifiers. The flag word is read differently by each class, so a
// row makes sense only together with the class its test creates.
struct TextCase {
    const char* what;
    LONG flags;
    std::string start;
    std::string end;
    std::string newText;
    std::string source;
    // An empty string here means that the modifier succeeded and produced empty text, which is a
    // different result from "unchanged". An empty source with an empty new text expects the
    // former.
    std::string expected; // "unchanged" when nothing may change
};

TEST_F(ModifierTest, BlockModifierRewritesTheBlocksItsModesSelect) {
    // In the Block Modifier's word the low digit is the start mode and the digit at 0x10000 the
    // end mode. Between and above them lie switches: 0x10 MatchCase, 0x20 Line Start Only, 0x40
    // WholeText and 0x100 regular expression for the start. A mode of 0 sets no marker on that
    // side, so with both at 0 the block is the whole text. Example: after BEGIN, up to END,
    // replace is 0x1 | 0x10000 | 0x2000 = 0x12001.
    constexpr LONG kAfterStart = 0x1;
    constexpr LONG kToEnd = 0x10000;
    // This mode differs from the one above only when the end marker is not found: the block then
    // runs to the end of the text instead of failing. With B as start and E as end, "B\n1\n2\n"
    // becomes "B\nX\n" here.
    constexpr LONG kToEndOrText = 0x20000;
    constexpr LONG kStartIncluded = 0x80;
    constexpr LONG kEndIncluded = 0x800000;
    constexpr LONG kProcessAll = 0x10000000;
    // With BEGIN and END as markers the block is "x\r\n", whole lines with their line ends. A new
    // text therefore has to bring its own line end: "NEW" without one gives "NEWEND" on a single
    // line.
    const std::string lines = "a\r\nBEGIN\r\nx\r\nEND\r\nb\r\n";
    // An end marker is not accepted on the block's first line. In "BEGIN\nEND\nx\nEND\ny\n" the
    // block after BEGIN is "END\nx\n", and deleting it leaves "BEGIN\nEND\ny\n". A marker of
    // several lines must match consecutive lines: "B\nB2" passes over the B that is followed by q
    // and takes the next one. A blank marker line depends on the switches: by default it matches
    // nothing, with WholeText an empty line, with Line Start Only any line, and as an expression
    // it stands for the rest of the marker.
    const TextCase cases[] = {
        {"replace between the markers", kAfterStart | kToEnd | kReplace, "BEGIN", "END", "NEW\r\n", lines,
         "a\r\nBEGIN\r\nNEW\r\nEND\r\nb\r\n"},
        {"the markers included", kAfterStart | kToEnd | kReplace | kStartIncluded | kEndIncluded, "BEGIN",
         "END", "NEW\r\n", lines, "a\r\nNEW\r\nb\r\n"},
        {"the new text is put verbatim", kAfterStart | kToEnd | kReplace, "BEGIN", "END", "NEW", lines,
         "a\r\nBEGIN\r\nNEWEND\r\nb\r\n"},
        {"delete", kAfterStart | kToEnd, "BEGIN", "END", "", lines, "a\r\nBEGIN\r\nEND\r\nb\r\n"},
        {"insert before", kAfterStart | kToEnd | kInsertBefore, "BEGIN", "END", "N\r\n", lines,
         "a\r\nBEGIN\r\nN\r\nx\r\nEND\r\nb\r\n"},
        {"insert after", kAfterStart | kToEnd | kInsertAfter, "BEGIN", "END", "N\r\n", lines,
         "a\r\nBEGIN\r\nx\r\nN\r\nEND\r\nb\r\n"},
        {"start marker on the last line", kAfterStart | kReplace, "BEGIN", "", "N", "a\nBEGIN", "a\nBEGINN"},
        {"an end marker right after the start is the block's first line", kAfterStart | kToEnd, "BEGIN",
         "END", "", "BEGIN\nEND\nx\nEND\ny\n", "BEGIN\nEND\ny\n"},
        {"the whole text", kReplace, "", "", "NEW", lines, "NEW"},
        {"insert at the start once", kInsertBefore | kProcessAll, "", "", "N\n", lines, "N\n" + lines},
        {"everything before the last end marker", kToEnd | kProcessAll, "", "E", "", "a\nE\nb\nE\nc\n",
         "E\nc\n"},
        {"a marker line beyond the text is not compared", kAfterStart | kStartIncluded | kReplace, "x\ny", "",
         "N", "a\nx", "a\nN"},
        {"every block", kAfterStart | kToEnd | kReplace | kProcessAll, "B", "E", "X\n",
         "B\n1\nE\nB\n2\nE\nt\n", "B\nX\nE\nB\nX\nE\nt\n"},
        {"one block without ProcessAll", kAfterStart | kToEnd | kReplace, "B", "E", "X\n",
         "B\n1\nE\nB\n2\nE\n", "B\nX\nE\nB\n2\nE\n"},
        {"end marker or end of text", kAfterStart | kToEndOrText | kReplace, "B", "E", "X\n", "B\n1\n2\n",
         "B\nX\n"},
        {"a window ending where a line begins", kAfterStart | kToEnd | kReplace, "B", "E", "X\n", "B\n1\nE\n",
         "B\nX\nE\n"},
        {"a multi-line marker", kAfterStart | kReplace | kToEnd, "B\nB2", "E", "X\n",
         "B\nq\nE\nB\nB2\n1\nE\n", "B\nq\nE\nB\nB2\nX\nE\n"},
        {"4,095-byte lines", kAfterStart | 0x40 | kToEnd | 0x400000 | kReplace, std::string(4095, 's'),
         std::string(4095, 'e'), "X\n", std::string(4095, 's') + "\n1\n" + std::string(4095, 'e') + "\n",
         std::string(4095, 's') + "\nX\n" + std::string(4095, 'e') + "\n"},
        {"no start marker", kAfterStart | kToEnd | kReplace, "NONE", "END", "X", lines, "unchanged"},
        {"no end marker", kAfterStart | kToEnd | kReplace, "BEGIN", "NONE", "X", lines, "unchanged"},
        {"an empty start marker", kAfterStart | kReplace, "", "", "X", lines, "unchanged"},
        {"an empty source takes the new text", kReplace, "", "", "X", "", "X"},
        {"an empty source takes an inserted text", kInsertBefore, "", "", "X", "", "X"},
        {"an empty source and an empty new text", kReplace, "", "", "", "", ""},
        {"an empty source has no start marker", kAfterStart | kReplace, "B", "", "X", "", "unchanged"},
        {"an empty source has no end marker", kToEnd | kReplace, "", "E", "X", "", "unchanged"},
        {"an empty source ends at its end", kToEndOrText | kInsertAfter, "", "E", "X", "", "X"},
        {"an unknown action", 0x5000, "", "", "X", lines, "unchanged"},
        {"an unknown end mode", 0x30000 | kReplace, "", "", "X", lines, "unchanged"},
        {"case ignored", kAfterStart | kToEnd | kReplace, "begin", "end", "X\r\n", lines,
         "a\r\nBEGIN\r\nX\r\nEND\r\nb\r\n"},
        {"MatchCase", kAfterStart | 0x10 | kToEnd | kReplace, "begin", "END", "X", lines, "unchanged"},
        {"WholeText", kAfterStart | 0x40 | kReplace, "BEG", "", "X", lines, "unchanged"},
        {"Line Start Only", kAfterStart | 0x20 | kReplace, "EGIN", "", "X", lines, "unchanged"},
        {"a regular expression", kAfterStart | 0x100 | kToEnd | kReplace, "^B.G", "END", "X\r\n", lines,
         "a\r\nBEGIN\r\nX\r\nEND\r\nb\r\n"},
        {"a lone CR at the end is no line", kAfterStart | kReplace, "a", "", "N", "a\r\n\r", "a\r\n\rN"},
        {"a blank marker line is never contained", kAfterStart | kReplace, "B\r\n\r\nx", "", "N",
         "B\r\n\r\nx\r\ny\r\n", "unchanged"},
        {"a blank WholeText marker line is an empty line", kAfterStart | 0x40 | kReplace, "B\n\nx", "", "N",
         "B\nq\nx\nB\n\nx\ny\n", "B\nq\nx\nB\n\nx\nN"},
        {"a blank Line Start Only marker line is any line", kAfterStart | 0x20 | kReplace, "B\n\nx", "", "N",
         "B\nq\nx\ny\n", "B\nq\nx\nN"},
        {"a blank expression line is the rest of the marker", kAfterStart | 0x100 | kReplace, "B\n\nx|y", "",
         "N", "B\nq\ny\nB\ny\ny\nz\n", "B\nq\ny\nB\ny\ny\nN"},
    };
    // Each row gets a fresh modifier, so no flag or text carries over from the row before. The
    // trace names the failing row, since the assertion itself is the same line for all of them.
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.what);
        const ComPtr<IKVBModifier> modifier =
            Make(CLSID_KVBBlockModifier, c.flags, c.start, c.end, c.newText);
        EXPECT_EQ(Apply(modifier.Get(), c.source), c.expected);
    }
}

// A broken expression must not abort the call or change the text. The flags turn on expressions
// for both markers (0x100 and 0x1000000), so the first pair fails at its start marker, while the
// second finds BEGIN and then fails at its end marker.
TEST_F(ModifierTest, BlockModifierCountsAMarkerLineThatDoesNotCompileAsAMismatch) {
    ComPtr<IteratorTestDebugger> debugger;
    vlm::CreateObject(debugger);
    for (const auto& [start, end] : {std::pair{"(", "END"}, std::pair{"BEGIN", "(["}}) {
        SCOPED_TRACE(start);
        const ComPtr<IKVBModifier> modifier =
            Make(CLSID_KVBBlockModifier, 0x1 | 0x100 | 0x10000 | 0x1000000 | 0x10000000, start, end, "X");
        ASSERT_NO_FATAL_FAILURE(AttachDebugger(modifier.Get(), debugger.Get()));
        // Both passes write to the same debugger, so the lines of the earlier pass have to go
        // before this one is counted.
        debugger->lines.clear();
        EXPECT_EQ(Apply(modifier.Get(), "BEGIN\nx\nEND\n"), "unchanged");
        // rfind with position 0 can match only at the front of the string, which makes it a prefix
        // test. The rest of the line, the error's own wording, is left unchecked.
        const auto errors =
            std::count_if(debugger->lines.begin(), debugger->lines.end(), [](const std::string& l) {
                return l.rfind("(no source) Error in regular expression: ", 0) == 0;
            });
        // How often the expression is tried is left open here, so one report is enough. The Line
        // Modifier test below is stricter and counts one report for each line.
        EXPECT_GE(errors, 1);
        EXPECT_EQ(debugger->lines.back(), "(no source) Status: Failed");
    }
}

TEST_F(ModifierTest, LineModifierRewritesTheStringsItsModesSelect) {
    // The same bits mean other things than in the Block Modifier. Here 0x20 is the expression
    // switch, not Line Start Only; 0x40 includes the start text, where the block has WholeText;
    // 0x80 trims blanks, where the block includes the start marker. At the end, 0x800000 trims
    // here and includes the marker there. ProcessAll is 0x20000000, because 0x10000000 is
    // IgnoreEmpty. Words must not be copied from one table to the other.
    constexpr LONG kAnywhere = 0x1;
    constexpr LONG kOpensLine = 0x2;
    constexpr LONG kRegExp = 0x20;
    constexpr LONG kStartIncluded = 0x40;
    constexpr LONG kTrimStart = 0x80;
    constexpr LONG kEndAnywhere = 0x10000;
    // Modes 2 and 3 both want the end text to close the line, and part ways when that gives no
    // string. For the line "END" with end text END, mode 2 finds nothing and the text stays
    // unchanged, while mode 3 takes the whole line and replaces it with X.
    constexpr LONG kClosesLine = 0x20000;
    constexpr LONG kClosesLineOrEnd = 0x30000;
    constexpr LONG kEndIncluded = 0x400000;
    constexpr LONG kTrimEnd = 0x800000;
    constexpr LONG kIgnoreEmpty = 0x10000000;
    constexpr LONG kProcessAll = 0x20000000;
    // The long line is placed before, after and inside the line that changes, to show that its
    // length neither splits it nor shifts the position of a string found behind it.
    const std::string longLine(4095, 'x');
    // Without ProcessAll only one string changes: the first on the first line that yields one.
    // With it the search goes on along the line and over the remaining lines, so "a=1;b=2;"
    // becomes "a=;b=;" instead of "a=;b=2;". Line ends lie outside the string and are kept, CR LF
    // included, and empty lines are passed over. Trimming moves the bounds of the string and does
    // not remove the blanks: in "Name: John Smith" the string starts at John, so the space stays
    // and the result is "Name: Jane".
    const TextCase cases[] = {
        {"blanks after the start text stay outside", kAnywhere | kTrimStart | kReplace, "Name:", "", "Jane",
         "Name: John Smith\n", "Name: Jane\n"},
        {"every string with ProcessAll", kAnywhere | kEndAnywhere | kProcessAll, "=", ";", "", "a=1;b=2;",
         "a=;b=;"},
        {"the first string alone without it", kAnywhere | kEndAnywhere, "=", ";", "", "a=1;b=2;", "a=;b=2;"},
        {"only the first line that yields a string", kAnywhere, "=", "", "", "x\nk=1\nk=2\n", "x\nk=\nk=2\n"},
        {"every line with ProcessAll", kAnywhere | kProcessAll, "=", "", "", "k=1\nnone\nk=2\n",
         "k=\nnone\nk=\n"},
        {"end text alone in mode 2 gives no string", kClosesLine | kReplace, "", "END", "X", "END",
         "unchanged"},
        {"end text alone in mode 3 runs to the line end", kClosesLineOrEnd | kReplace, "", "END", "X", "END",
         "X"},
        {"end mode 2", kAnywhere | kClosesLine | kReplace, ":", "eur", " 7 ", "Total: 5 EUR\n",
         "Total: 7 EUR\n"},
        {"end mode 2 with the end text included", kClosesLine | kEndIncluded | kReplace, "", "EUR", "X",
         "5 EUR", "X"},
        {"end mode 3 without the end text", kClosesLineOrEnd | kReplace, "", "Z", "X", "abc\n", "X\n"},
        {"an empty string is handled", kEndAnywhere | kInsertBefore, "", "X", "N", "Xabc\n", "NXabc\n"},
        {"an empty string is left with IgnoreEmpty", kEndAnywhere | kInsertBefore | kIgnoreEmpty, "", "X",
         "N", "Xabc\n", "unchanged"},
        {"empty lines never change", kReplace | kProcessAll, "", "", "N", "\n\r\nabc\n\n", "\n\r\nN\n\n"},
        {"CR LF kept", kReplace | kProcessAll, "", "", "X", "ab\r\ncd\r\n", "X\r\nX\r\n"},
        {"an insertion at the segment start ends its line", kInsertBefore | kProcessAll, "", "", "N",
         "ab\ncd\n", "Nab\nNcd\n"},
        // The second pass on "bad" inserts at the empty string before "a", then ends the line.
        {"an empty string at the segment start ends its line", kEndAnywhere | kInsertAfter | kProcessAll, "",
         "a", "N", "abc\nbad\n", "Nabc\nbNNad\n"},
        {"a 4,095-byte line", kAnywhere | kReplace | kProcessAll, "=", "", "2",
         longLine + "\nkey=1\n" + longLine, longLine + "\nkey=2\n" + longLine},
        {"a string at the end of a 4,095-byte line", kAnywhere | kReplace, "=", "", "!", longLine + "=v\n",
         longLine + "=!\n"},
        {"blanks trimmed at both ends", kAnywhere | kEndAnywhere | kTrimStart | kTrimEnd | kReplace, "=", ";",
         "X", "a= \tv  ;\n", "a= \tX  ;\n"},
        {"the start text opening the line", kOpensLine | kReplace | kProcessAll, "Subject:", "", " yo",
         "Subject: hi\nX Subject: no\n", "Subject: yo\nX Subject: no\n"},
        {"the start text included", kAnywhere | kStartIncluded | kEndAnywhere | kEndIncluded, "<", ">", "",
         "a<b>c\n", "ac\n"},
        {"a regular expression start", kAnywhere | kRegExp | kStartIncluded, "[0-9]+", "", "", "ab12cd\n",
         "ab\n"},
        {"a regular expression end", kEndAnywhere | 0x200000 | kReplace, "", "[0-9]", "X", "ab12cd\n",
         "X12cd\n"},
        {"start text not found", kAnywhere | kReplace, "zzz", "", "X", "abc\n", "unchanged"},
        {"an unknown start mode", 0x3 | kReplace, "", "", "X", "abc\n", "unchanged"},
        {"an unknown action", 0x4000, "", "", "X", "abc\n", "unchanged"},
        {"only empty lines", kReplace, "", "", "X", "\n\r\n\n", "unchanged"},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.what);
        const ComPtr<IKVBModifier> modifier = Make(CLSID_KVBLineModifier, c.flags, c.start, c.end, c.newText);
        EXPECT_EQ(Apply(modifier.Get(), c.source), c.expected);
    }
}

// Both start and end text are the broken expression "(", and the flags decide which of them is
// compiled. The first case uses it as the start, so no line has a string. The second uses it as
// the end in mode 3, where the fallback still selects each line and replaces it.
TEST_F(ModifierTest, LineModifierExpressionErrorsGiveNoStringOnTheirLine) {
    ComPtr<IteratorTestDebugger> debugger;
    vlm::CreateObject(debugger);
    const struct Case {
        LONG flags;
        const char* expected;
    } cases[] = {
        {0x1 | 0x20 | kReplace | 0x20000000, "unchanged"},
        // End mode 3 falls back to the end of the line.
        {0x30000 | 0x200000 | kReplace | 0x20000000, "X\nX\n"},
    };
    for (const Case& c : cases) {
        const ComPtr<IKVBModifier> modifier = Make(CLSID_KVBLineModifier, c.flags, "(", "(", "X");
        ASSERT_NO_FATAL_FAILURE(AttachDebugger(modifier.Get(), debugger.Get()));
        debugger->lines.clear();
        EXPECT_EQ(Apply(modifier.Get(), "ab\ncd\n"), c.expected);
        // The source has two lines and the expected count is two in both cases, so each line
        // reports its error once. A failing line does not stop the search on the next one.
        EXPECT_EQ(std::count_if(debugger->lines.begin(), debugger->lines.end(),
                                [](const std::string& l) {
                                    return l.rfind("(no source) Error in regular expression: ", 0) == 0;
                                }),
                  2);
    }
}

// The Line Modifier keeps a string search of its own beside the Line Parser's line search: the two
// must pick the same part of a line save where the modifier's rules differ. A part is shown as the line
// with brackets around it.
TEST_F(ModifierTest, LineModifierPicksTheLineSearchsPartSaveWhereItsRulesDiffer) {
    // Translates the line search's conditions into the Line Modifier's flag word, so that one
    // description drives both searches. The action bits stay empty for the caller to add. Example:
    // start mode 1 with startInclude gives 0x41, and end mode 3 adds 0x30000. ProcessAll is left
    // out, so only a single string is marked.
    const auto modifierFlags = [](const vlm::LineConditions& c) {
        return c.startMode | (c.startMatchCase ? 0x10 : 0) | (c.startRegexp ? 0x20 : 0) |
               (c.startInclude ? 0x40 : 0) | (c.removeLeading ? 0x80 : 0) | (c.endMode << 16) |
               (c.endMatchCase ? 0x100000 : 0) | (c.endRegexp ? 0x200000 : 0) |
               (c.endInclude ? 0x400000 : 0) | (c.removeTrailing ? 0x800000 : 0) |
               (c.ignoreEmpty ? 0x10000000 : 0);
    };
    // The bounds are byte offsets into the unmarked line, the end being one past the last byte.
    // For "a=b" with bounds 1 and 3 this gives "a[=b]"; equal bounds show an empty part as "[]".
    const auto marked = [](const std::string& line, std::size_t begin, std::size_t end) {
        return line.substr(0, begin) + "[" + line.substr(begin, end - begin) + "]" + line.substr(end);
    };
    // The modifier does not report its bounds, so they are read from two runs on the same line.
    // Inserting "[" before the string puts the bracket at the start offset, and inserting "]"
    // after it puts that bracket at the end offset, as nothing in front of it has moved. "Name:
    // Jo" gives "Name:[ Jo" and "Name: Jo]", thus 5 and 8. Lines in the table must contain no
    // square brackets of their own, or find would stop at the wrong one.
    const auto modifierPart = [&](const vlm::LineConditions& c, const std::string& line) -> std::string {
        const LONG flags = modifierFlags(c);
        const std::string before = Apply(
            Make(CLSID_KVBLineModifier, flags | kInsertBefore, c.startText, c.endText, "[").Get(), line);
        const std::string after =
            Apply(Make(CLSID_KVBLineModifier, flags | kInsertAfter, c.startText, c.endText, "]").Get(), line);
        // Both runs have to agree on whether there is a string at all. If only one changes the
        // line, the returned text matches no expectation in the table and the row fails.
        if (before == "unchanged" || after == "unchanged")
            return before == after ? "(none)" : "(one action only)";
        return marked(line, before.find('['), after.find(']'));
    };
    // The same conditions go straight to the line search. The patterns and the error sink are
    // declared before the search that receives them, so they are destroyed after it.
    const auto searchPart = [&](const vlm::LineConditions& c, const std::string& line) -> std::string {
        CKVBBlockPattern patterns(nullptr, c.startRegexp, c.endRegexp, true);
        const vlm::RegexpErrorSink errors;
        vlm::LinePartSearch search(c, patterns, errors);
        const std::optional<vlm::LinePartBounds> part = search.Find(line);
        return part ? marked(line, part->begin, part->end) : "(none)";
    };

    using C = vlm::LineConditions;
    // The switches are passed as pointers to members, so a row names just the ones it turns on.
    // All others keep the defaults of LineConditions.
    const auto conditions = [](LONG startMode, const char* startText, LONG endMode, const char* endText,
                               std::initializer_list<bool C::*> switches = {}) {
        C c;
        c.startMode = startMode;
        c.startText = startText;
        c.endMode = endMode;
        c.endText = endText;
        for (bool C::*on : switches)
            c.*on = true;
        return c;
    };
    // The numbers are shared by start and end, and modifierFlags puts them into the word as they
    // are. The last one is used for the end only: as a start mode, 3 is unknown to the Line
    // Modifier, as its own table shows.
    constexpr LONG kLine = 0;
    constexpr LONG kDefined = 1;
    constexpr LONG kAtEdge = 2;
    constexpr LONG kAtEdgeOrLineEnd = 3;
    struct Case {
        const char* what;
        vlm::LineConditions conditions;
        std::string line;
        std::string modifier;
        // An empty text stands for "same as the modifier" and not for an empty part, which would
        // be written with its brackets.
        std::string search; // empty: as the modifier
    };
    // The last five rows record intended differences; a change that makes the two searches agree
    // there breaks the modifier's rules. In "a=b=c" with "=" included as start and "=" as end, the
    // modifier looks for the end behind the start text and takes "=b", while the line search finds
    // the end at the start text itself and gets an empty part. In "abc" with start ab and end bc,
    // the end begins at 1, before the start's end at 2: the modifier yields an empty string at 2,
    // the search nothing.
    const Case cases[] = {
        {"the whole line", conditions(kLine, "", kLine, ""), "abc", "[abc]", ""},
        {"a start text, case ignored", conditions(kDefined, "name:", kLine, ""), "Name: Jo", "Name:[ Jo]",
         ""},
        {"a start text with MatchCase", conditions(kDefined, "name:", kLine, "", {&C::startMatchCase}),
         "Name: Jo", "(none)", ""},
        {"an empty start text", conditions(kDefined, "", kLine, ""), "abc", "[abc]", ""},
        {"the start text included", conditions(kDefined, "=", kLine, "", {&C::startInclude}), "a=b", "a[=b]",
         ""},
        {"a start text opening the line", conditions(kAtEdge, "Re", kLine, ""), "re: x", "re[: x]", ""},
        {"a start text later in the line", conditions(kAtEdge, "Re", kLine, ""), "x Re", "(none)", ""},
        {"an end text with its end included", conditions(kDefined, "(", kDefined, ")", {&C::endInclude}),
         "f(x)", "f([x)]", ""},
        {"an end text closing the line", conditions(kLine, "", kAtEdge, "END"), "xEND", "[x]END", ""},
        {"a line that is the end text alone", conditions(kLine, "", kAtEdge, "END"), "END", "(none)", ""},
        {"blanks trimmed at both ends",
         conditions(kDefined, "=", kDefined, ";", {&C::removeLeading, &C::removeTrailing}), "= \tv  ;",
         "= \t[v]  ;", ""},
        {"an empty part", conditions(kLine, "", kDefined, "X"), "Xabc", "[]Xabc", ""},
        {"an empty part with IgnoreEmpty", conditions(kLine, "", kDefined, "X", {&C::ignoreEmpty}), "Xabc",
         "(none)", ""},
        {"a start expression", conditions(kDefined, "[0-9]+", kLine, "", {&C::startRegexp, &C::startInclude}),
         "ab12cd", "ab[12cd]", ""},
        {"an end expression, counted from the line's start",
         conditions(kDefined, "=", kDefined, ";", {&C::endRegexp}), "key=value;rest", "key=[value];rest", ""},
        {"an end expression closing the line, included",
         conditions(kLine, "", kAtEdge, "[0-9]+", {&C::endRegexp, &C::endInclude}), "ab12", "[ab12]", ""},
        // Where the modifier's own rules differ.
        {"a start expression in mode 2 may match past the line's start",
         conditions(kAtEdge, "[0-9]+", kLine, "", {&C::startRegexp}), "ab12cd", "ab12[cd]", "(none)"},
        {"the end is looked for after an included start text",
         conditions(kDefined, "=", kDefined, "=", {&C::startInclude}), "a=b=c", "a[=b]=c", "a[]=b=c"},
        {"an end expression in mode 2 need not close the line",
         conditions(kLine, "", kAtEdge, "[0-9]", {&C::endRegexp}), "ab12cd", "[ab]12cd", "(none)"},
        {"end mode 3 falls back to the line's end", conditions(kLine, "", kAtEdgeOrLineEnd, "Z"), "abc",
         "[abc]", "(none)"},
        {"an end before the start gives an empty string there", conditions(kAtEdge, "ab", kAtEdge, "bc"),
         "abc", "ab[]c", "(none)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(modifierPart(c.conditions, c.line), c.modifier);
        EXPECT_EQ(searchPart(c.conditions, c.line), c.search.empty() ? c.modifier : c.search);
    }
}

// The expected lines fix the order and wording of the trace, down to the trailing space after each
// list of flags. A value of several lines is continued under its first character: 8 spaces after
// "Source: ", 15 after "New Data Text: ". A setting that is off has no line, so the block trace
// shows no End Flags.
TEST_F(ModifierTest, TracesFollowTheSettingsWordForWord) {
    ComPtr<IteratorTestDebugger> debugger;
    vlm::CreateObject(debugger);
    // MatchCase, the start marker included, and ProcessAll. Since the marker belongs to the block,
    // "B\n1\n" is replaced as a whole and only the end marker's line remains behind the new text.
    const ComPtr<IKVBModifier> block =
        Make(CLSID_KVBBlockModifier, 0x1 | 0x10 | 0x80 | kReplace | 0x10000 | 0x10000000, "B", "E", "X\n");
    ASSERT_NO_FATAL_FAILURE(AttachDebugger(block.Get(), debugger.Get()));
    EXPECT_EQ(Apply(block.Get(), "B\n1\nE\n"), "X\nE\n");
    EXPECT_EQ(debugger->lines, std::vector<std::string>({
                                   "(no source) RenderTitle: Block Modifier",
                                   "(no source) ScriptName: Mod1",
                                   "(no source) Block Start: After Defined Text",
                                   "(no source) Start Flags: MatchCase IncludeText ",
                                   "(no source) Start Text: B\n",
                                   "(no source) Block Continue Until: Defined Text",
                                   "(no source) End Text: E\n",
                                   "(no source) New Block Action: Replace Block",
                                   "(no source) New Text: X\n",
                                   "(no source) Flags: ProcessAll ",
                                   "(no source) Source: B\n        1\n        E\n",
                                   "(no source) New Data Text: X\n               E\n",
                                   "(no source) Status: Succeeded",
                               }));

    // The debugger also serves the Line Modifier below, whose trace is compared as a complete
    // list, so the block's lines must not remain in it.
    debugger->lines.clear();
    // No action bit is set, which the trace names Delete String, and no New Text line appears. The
    // source has no "=", so the run fails: the trace then goes from Source straight to the status,
    // without a New Data Text line.
    const ComPtr<IKVBModifier> line =
        Make(CLSID_KVBLineModifier, 0x1 | 0x10 | 0x80 | 0x10000 | 0x400000 | 0x30000000, "=", ";", "");
    ASSERT_NO_FATAL_FAILURE(AttachDebugger(line.Get(), debugger.Get()));
    EXPECT_EQ(Apply(line.Get(), "k\n"), "unchanged");
    EXPECT_EQ(debugger->lines, std::vector<std::string>({
                                   "(no source) RenderTitle: Line Modifier",
                                   "(no source) ScriptName: Mod1",
                                   "(no source) New String Start After: Defined Text",
                                   "(no source) Start Flags: MatchCase RemoveSpaces ",
                                   "(no source) Start Text: =",
                                   "(no source) New String Continue Until: Defined Text",
                                   "(no source) End Flags: IncludeText ",
                                   "(no source) End Text: ;",
                                   "(no source) New String Action: Delete String",
                                   "(no source) Flags: IgnoreEmpty ProcessAll ",
                                   "(no source) Source: k\n",
                                   "(no source) Status: Failed",
                               }));
}

// Both the search text and the new text contain placeholders. A name that has no variable, such as
// Missing, becomes empty text instead of staying in the result or failing the call.
TEST_F(ModifierTest, PlaceholdersTakeTheirValuesWhenTheTextChanges) {
    const ComPtr<IKVBModifier> modifier =
        Make(CLSID_KVBLineModifier, 0x1 | kReplace, "<%Key%>=", "", "<%Value%><%Missing%>");
    const ComPtr<IDispatchEx> key = Variable(vlm::Variant(u"a"));
    const ComPtr<IDispatchEx> value = Variable(vlm::Variant(u"one"));
    LONG stored = 0;
    // A null name is refused through the result, not through the HRESULT, which remains S_OK.
    EXPECT_EQ(modifier->AddVariable(nullptr, key.Get(), &stored), S_OK);
    EXPECT_EQ(stored, 0);
    modifier->AddVariable(vlm::Bstr(u"Key").Get(), value.Get(), &stored);
    // Adding a name again replaces its variable. Key first refers to the variable holding "one"
    // and then to the one holding "a"; the following result, where the line "a=0" changes, is
    // possible only with the second.
    modifier->AddVariable(vlm::Bstr(u"Key").Get(), key.Get(), &stored);
    EXPECT_EQ(stored, 1);
    modifier->AddVariable(vlm::Bstr(u"Value").Get(), value.Get(), &stored);
    EXPECT_EQ(Apply(modifier.Get(), "b=0\na=0\n"), "b=0\na=one\n");
    // The variables are not added again. The second run finds "b=" and writes "two", so the values
    // are read when the text is modified and not when the variable is added.
    PutVariableValueEx(value.Get(), vlm::Variant(u"two").Get());
    PutVariableValueEx(key.Get(), vlm::Variant(u"b").Get());
    EXPECT_EQ(Apply(modifier.Get(), "b=0\na=0\n"), "b=two\na=0\n");
}

// Failure is reported in the result and in the trace, while each call still returns S_OK. Setting
// the result to -1 beforehand shows that the modifier really writes the 0.
TEST_F(ModifierTest, BadArgumentsChangeNothingAndFail) {
    ComPtr<IteratorTestDebugger> debugger;
    vlm::CreateObject(debugger);
    const ComPtr<IKVBModifier> modifier = Make(CLSID_KVBLineModifier, kReplace, "", "", "X");
    ASSERT_NO_FATAL_FAILURE(AttachDebugger(modifier.Get(), debugger.Get()));
    const ComPtr<IDispatchEx> number = Variable(vlm::Variant(int32_t{42}));
    const ComPtr<IDispatchEx> notAMessage = Variable(vlm::Variant(u"text"));
    LONG result = -1;
    EXPECT_EQ(modifier->UpdateVariable(number.Get(), &result), S_OK);
    EXPECT_EQ(result, 0);
    // ValueOf shows a value that is not a string by its variant type, and 3 is VT_I4. The number
    // has been neither changed nor converted to text.
    EXPECT_EQ(ValueOf(number.Get()), "(type 3)");
    for (LONG field : {0L, 5L, 8L}) {
        result = -1;
        EXPECT_EQ(modifier->Update(notAMessage.Get(), field, &result), S_OK);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(modifier->Update(nullptr, field, &result), S_OK);
        EXPECT_EQ(result, 0);
    }
    EXPECT_EQ(ValueOf(notAMessage.Get()), "text");
    result = -1;
    EXPECT_EQ(modifier->UpdateHeader(notAMessage.Get(), vlm::Bstr(u"Subject").Get(), &result), S_OK);
    EXPECT_EQ(result, 0);
    // The result pointer may be null as well; the call still returns S_OK and traces its failure.
    EXPECT_EQ(modifier->UpdateVariable(nullptr, nullptr), S_OK);
    // Nine calls were made: one UpdateVariable on the number, two Update calls for each of three
    // fields, one UpdateHeader and the UpdateVariable with null arguments. Each leaves a single
    // status line and no settings, so bad arguments are turned away before the usual trace begins.
    EXPECT_EQ(debugger->lines, std::vector<std::string>(9, "(no source) Status: Failed"));
}

TEST_F(ModifierTest, ADataObjectIsModifiedFromItsPositionAndKeepsItsNulBytes) {
    vlm::test::ServedDataObject served;
    // The length is given because the text contains a NUL, at which construction from a plain
    // literal would stop. The 21 bytes are "skip\n" (5), "k=1", NUL, "z\n" (6), "k=2\n" (4) and
    // "after\n" (6).
    const std::string bytes = std::string("skip\nk=1\0z\nk=2\nafter\n", 21);
    ComPtr<IKVBDataObject> data;
    ASSERT_EQ(KVBCreateDataObjectFromBytes(bytes, VT_UI1, data.ReleaseAndGetAddressOf()), S_OK);
    // Position 5 and length 10 select "k=1", NUL, "z\n", "k=2\n". The same object is passed to
    // three modifiers below, and all three see this window, so modifying must not move it.
    data->put_Position(5);
    data->put_Length(10);
    const ComPtr<IKVBModifier> modifier =
        Make(CLSID_KVBLineModifier, 0x1 | 0x10000 | kReplace | 0x20000000, "=", "z", "#");
    // ModifyDataObject is called on the class and not through IKVBModifier. The cast is valid only
    // because Make was given the matching class id.
    auto* layer = static_cast<CKVBLineModifier*>(modifier.Get());
    ComPtr<IKVBDataObject> made;
    ASSERT_TRUE(layer->ModifyDataObject(data.Get(), made));
    CKVBDataObjectAccess access;
    ASSERT_EQ(access.Open(made.Get()), S_OK);
    // The new object holds the window alone, without "skip" and "after". On the first line the
    // string from "=" to "z" is "1" and the NUL, so both give way to "#". The second line has no
    // "z" and is copied as it is, which makes 5 + 4 = 9 bytes.
    EXPECT_EQ(std::string(access.View()), std::string("k=#z\nk=2\n", 9));

    // The NUL stays inside the string that is replaced when the end text lies past it.
    const ComPtr<IKVBModifier> keep = Make(CLSID_KVBLineModifier, 0x1 | kInsertAfter, "k=", "", "!");
    ASSERT_TRUE(static_cast<CKVBLineModifier*>(keep.Get())->ModifyDataObject(data.Get(), made));
    ASSERT_EQ(access.Open(made.Get()), S_OK);
    EXPECT_EQ(std::string(access.View()), std::string("k=1\0z!\nk=2\n", 11));

    // RemoveSpaces takes a NUL for a blank.
    const ComPtr<IKVBModifier> trim =
        Make(CLSID_KVBLineModifier, 0x1 | 0x80 | 0x10000 | kReplace, "1", "z", "#");
    ASSERT_TRUE(static_cast<CKVBLineModifier*>(trim.Get())->ModifyDataObject(data.Get(), made));
    ASSERT_EQ(access.Open(made.Get()), S_OK);
    // Between "1" and "z" there is only the NUL. Trimming it leaves an empty string behind it, so
    // "#" goes in front of "z" and the NUL itself is kept.
    EXPECT_EQ(std::string(access.View()), std::string("k=1\0#z\nk=2\n", 11));
}

TEST_F(ModifierTest, AWindowEndingWhereALineBeginsHidesThatLine) {
    vlm::test::ServedDataObject served;
    ComPtr<IKVBDataObject> data;
    ASSERT_EQ(KVBCreateDataObjectFromBytes("B\n1\nE\nB\n2\nE\n", VT_UI1, data.ReleaseAndGetAddressOf()),
              S_OK);
    // Four bytes are "B\n1\n", so the window stops exactly where the line with E begins. That line
    // and the second block must have no influence, although the object does contain them.
    data->put_Length(4);
    const struct Case {
        CLSID clsid;
        LONG flags;
        // An empty text means that no change is expected; the check below turns it into the
        // expected return value, and the content is then not compared.
        const char* expected;
    } cases[] = {
        // The end marker lies outside the window: the block runs to the window's end.
        {CLSID_KVBBlockModifier, 0x1 | 0x20000 | kReplace | 0x10000000, "B\nX\n"},
        {CLSID_KVBBlockModifier, 0x1 | 0x10000 | kReplace, ""},
        // The line ends stay; the new text brings its own.
        {CLSID_KVBLineModifier, kReplace | 0x20000000, "X\n\nX\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        const ComPtr<IKVBModifier> modifier = Make(c.clsid, c.flags, "B", "E", "X\n");
        ComPtr<IKVBDataObject> made;
        // The interface pointer has to be cast to the class that was really created, so the case's
        // class id selects the cast.
        const bool changed =
            c.clsid == CLSID_KVBBlockModifier
                ? static_cast<CKVBBlockModifier*>(modifier.Get())->ModifyDataObject(data.Get(), made)
                : static_cast<CKVBLineModifier*>(modifier.Get())->ModifyDataObject(data.Get(), made);
        ASSERT_EQ(changed, *c.expected != '\0');
        if (!changed)
            continue;
        CKVBDataObjectAccess access;
        ASSERT_EQ(access.Open(made.Get()), S_OK);
        EXPECT_EQ(std::string(access.View()), c.expected);
    }
}

// The source numbers are not the field numbers given to Update: source 2 becomes field 2, but 3
// becomes 1 and 5 becomes 3, while 10 to 13 become 6 to 9. Source 6 writes UpdateHeader and source
// 7 UpdateVariable. A source without a field, such as 8, 14 or -1, yields field -1.
TEST_F(ModifierTest, TheFragmentFollowsTheSource) {
    const struct Case {
        LONG source;
        LONG safe;
        const char* sourceName;
        const char* code;
    } cases[] = {
        {0, 0, "", "Mod1.Update(message, 0);"},
        {1, 1, "", "Retval = Mod1.Update(message, 5);"},
        {2, 0, "", "Mod1.Update(message, 2);"},
        {3, 0, "", "Mod1.Update(message, 1);"},
        {4, 0, "", "Mod1.Update(message, 4);"},
        {5, 0, "", "Mod1.Update(message, 3);"},
        {10, 0, "", "Mod1.Update(message, 6);"},
        {11, 0, "", "Mod1.Update(message, 7);"},
        {12, 0, "", "Mod1.Update(message, 8);"},
        {13, 0, "", "Mod1.Update(message, 9);"},
        {6, 0, "X-Test", "Mod1.UpdateHeader(message, \"X-Test\");"},
        {6, 0, "X-\"a\"\\b", "Mod1.UpdateHeader(message, \"X-\\\"a\\\"\\\\b\");"},
        {7, 1, "MyVar", "Retval = Mod1.UpdateVariable(MyVar);"},
        {7, 0, "my var);x(", "Mod1.Update(message, -1);"},
        {8, 0, "", "Mod1.Update(message, -1);"},
        {9, 0, "", "Mod1.Update(message, -1);"},
        {14, 0, "", "Mod1.Update(message, -1);"},
        {-1, 0, "", "Mod1.Update(message, -1);"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const ComPtr<IKVBModifier> modifier = Make(CLSID_KVBBlockModifier, 0, "", "", "");
        ComPtr<IKVBComponent> descriptor;
        modifier->get_Component(descriptor.ReleaseAndGetAddressOf());
        descriptor->put_Safe(c.safe);
        modifier->put_Source(c.source);
        modifier->put_SourceName(Text(c.sourceName).Get());
        ComPtr<ScriptTestEngine> engine;
        vlm::CreateObject(engine);
        ComPtr<IKVBUserInterface> ui;
        ASSERT_EQ(QueryInterfaceTo(modifier.Get(), ui), S_OK);
        EXPECT_EQ(ui->GenerateScript(engine.Get(), 0), S_OK);
        std::vector<std::string> expected;
        // Only a usable variable name is declared to the engine, and it comes before the code that
        // refers to it. The rejected name of the other source 7 row must leave no declaration
        // either.
        if (c.source == 7 && std::string(c.sourceName) == "MyVar")
            expected.push_back("Variable2|Mod1|MyVar|MyVar|(null)");
        expected.push_back(std::string("Code|") + c.code);
        expected.push_back("Item|Mod1|6");
        EXPECT_EQ(engine->calls, expected);
    }
}

// Names are collected from the start text, the end text and the new text, together with the source
// variable Z, and sorted as one list. In byte order capitals come before small letters, hence B,
// Z, a, b, c. "Odd name" contains a space and is left out. The flags are 0, so the names are
// declared even where the modes make no use of the start and end texts.
TEST_F(ModifierTest, PlaceholderNamesAreDeclaredInByteOrder) {
    const ComPtr<IKVBModifier> modifier =
        Make(CLSID_KVBLineModifier, 0, "<%b%><%Odd name%>", "<%a%>", "<%c%><%B%>");
    modifier->put_Source(7);
    modifier->put_SourceName(vlm::Bstr(u"Z").Get());
    ComPtr<ScriptTestEngine> engine;
    vlm::CreateObject(engine);
    ComPtr<IKVBUserInterface> ui;
    ASSERT_EQ(QueryInterfaceTo(modifier.Get(), ui), S_OK);
    EXPECT_EQ(ui->GenerateScript(engine.Get(), 0), S_OK);
    EXPECT_EQ(engine->calls,
              std::vector<std::string>({"Variable2|Mod1|B|B|(null)", "Variable2|Mod1|Z|Z|(null)",
                                        "Variable2|Mod1|a|a|(null)", "Variable2|Mod1|b|b|(null)",
                                        "Variable2|Mod1|c|c|(null)", "Code|Mod1.UpdateVariable(Z);",
                                        "Item|Mod1|6"}));
}

// The help topic, names and numbers of a class are what other code identifies it by, so they are
// compared literally. Changing one here means changing it for the class's users as well.
TEST_F(ModifierTest, ClassesAnswerTheirIdentity) {
    const struct Case {
        CLSID clsid;
        ComponentIdentity identity;
    } cases[] = {
        {CLSID_KVBBlockModifier,
         {"Block Modifier", "BlockModifier", 512, 0x2801, "vlm.chm::/html/BlockModifier.htm"}},
        {CLSID_KVBLineModifier,
         {"Line Modifier", "LineModifier", 512, 0x2800, "vlm.chm::/html/LineModifier.htm"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.identity.title);
        const ComPtr<IKVBModifier> modifier = Create<IKVBModifier>(c.clsid);
        ComPtr<IKVBComponent> d;
        modifier->get_Component(d.ReleaseAndGetAddressOf());
        ExpectIdentity(modifier.Get(), d.Get(), c.identity);
        vlm::Bstr start;
        modifier->get_StartText(start.ReleaseAndGetAddressOf());
        // A start text that was never set comes back as a null BSTR, not as an allocated empty
        // string.
        EXPECT_EQ(start.Get(), nullptr);
    }
}

// Settings survive the component text, the stream and Clone; a clone's settings are its own.
TEST_F(ModifierTest, SettingsSurviveEveryCopy) {
    // Collects the settings as plain strings, so that the original and its copies can be compared
    // with one vector comparison. It takes an IUnknown and asks for the interface itself, which
    // lets the copy helper use it on whatever a copy returns.
    const auto settings = [](IUnknown* component) {
        std::vector<std::string> all;
        ComPtr<IKVBModifier> m;
        EXPECT_EQ(QueryInterfaceTo(component, m), S_OK);
        vlm::Bstr text;
        // The three getters have the same signature, so they are called through pointers to
        // members. ReleaseAndGetAddressOf frees the text of the previous round before the next one
        // is stored.
        for (auto get :
             {&IKVBModifier::get_SourceName, &IKVBModifier::get_StartText, &IKVBModifier::get_EndText}) {
            (m.Get()->*get)(text.ReleaseAndGetAddressOf());
            all.push_back(vlm::WideToAnsi(text.View()));
        }
        LONG source = 0, flags = 0;
        m->get_Source(&source);
        ComPtr<IKVBComponent> d;
        m->get_Component(d.ReleaseAndGetAddressOf());
        d->get_Flags(&flags);
        d->get_String(text.ReleaseAndGetAddressOf());
        all.push_back(std::to_string(source) + "/" + std::to_string(flags) + "/" +
                      vlm::WideToAnsi(text.View()));
        all.push_back(CustomPropertyText(d.Get(), u"EndRegexpFlags"));
        return all;
    };
    for (const CLSID& clsid : {CLSID_KVBBlockModifier, CLSID_KVBLineModifier}) {
        SCOPED_TRACE(vlm::GuidToString(clsid));
        // The values are chosen to be hard to copy: a line break and a placeholder in the start
        // text, quotation marks in the end text, and a line break in the new text. The flag word
        // has bits set from the lowest digit to the highest, so a copy that narrows it to 16 bits
        // would show.
        const ComPtr<IKVBModifier> modifier =
            Make(clsid, 0x10212011, "BEGIN\r\n<%A%>", "END 'quoted'", "new\r\ntext");
        modifier->put_Source(6);
        modifier->put_SourceName(vlm::Bstr(u"X-Items").Get());
        // The property is set besides the ordinary settings, so that a copy which carries over
        // only the fields and loses the custom properties fails the comparison.
        SetRegexpFlags(modifier.Get(), "EndRegexpFlags", 0x10000000);
        const std::vector<std::string> before = settings(modifier.Get());
        ComPtr<IUnknown> clone;
        ASSERT_NO_FATAL_FAILURE(ExpectEveryCopyKeeps(modifier.Get(), clsid, settings, &clone));
        ComPtr<IKVBModifier> cloned;
        ASSERT_EQ(QueryInterfaceTo(clone.Get(), cloned), S_OK);
        cloned->put_StartText(vlm::Bstr(u"other").Get());
        // Compares the original after its clone was changed. Were the two to share their settings,
        // the text "other" would turn up here.
        EXPECT_EQ(settings(modifier.Get()), before);
    }
}

// The library as DllRegisterServer writes it into a temporary home.
TEST(ModifierRegistration, BothModifiersAreRegisteredAndListedUnderModifiers) {
    // Has to exist before the library is called, because the registry values are written into this
    // home, and has to stay until the last of them is read.
    vlm::testing::TempHome home;
    ASSERT_EQ(vlm::testing::CallLibraryEntry(COMPONENTS_LIBRARY_PATH, "DllRegisterServer"), S_OK);
    using vlm::testing::ReadRegistryString;
    const std::string modifiers = "Software\\Orvane\\Velmora\\Components\\Modifiers";
    // The key's default value is the same 512 that both classes give in their identity above.
    // Under the key, each modifier is a value named by its program name without spaces, holding
    // its class id in braces.
    EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, modifiers, ""), "512");
    EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, modifiers, "BlockModifier"),
              "{8E12473A-14AC-471A-83FA-BC0EB1557F00}");
    EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, modifiers, "LineModifier"),
              "{C7057EF9-5D58-4FF1-87BD-E6092625DA60}");
    ExpectClassRegistered(CLSID_KVBBlockModifier, "KVBBlockModifier", true);
    ExpectClassRegistered(CLSID_KVBLineModifier, "KVBLineModifier", true);
}

} // namespace

} // namespace modifier_test
