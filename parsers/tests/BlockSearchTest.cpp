/*
 * Calls vlm::FindBlock directly on short texts and compares the block it returns, with no parser
 * component, variable or trace involved. The helper Block prepares the expression settings, runs
 * the search and turns its optional result into a string, so an empty block, "", stays distinct
 * from no block, "(none)". A single LONG carries the options of both markers, those of the end
 * marker shifted up by KVBBlockEndShift. A table over one shared text covers the marker modes; the
 * other tests deal with skipped empty blocks, expressions, line splitting and long input.
 */
#include "parsers/BlockSearch.h"

#include "framework/persistence/CustomProperty.h"
#include "framework/persistence/PropertyArray.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace block_search_test {

namespace {

constexpr LONG kStart = KVBBlockStartDefined;
// This end mode fails the search when the marker is missing; the next one then takes everything up
// to the end of the data.
constexpr LONG kEnd = KVBBlockEndDefined << KVBBlockEndShift;
constexpr LONG kEndOrData = KVBBlockEndDefinedOrEnd << KVBBlockEndShift;
// Moves options written for the start marker into the end marker's half, so the same constants
// serve both.
constexpr LONG End(LONG startBits) {
    return startBits << KVBBlockEndShift;
}

// Runs the search with the flag words stored as given; "(none)" when it fails.
std::string Block(std::string_view text, LONG flags, std::string_view start, std::string_view end,
                  LONG startWord = 0, LONG endWord = 0, std::vector<std::string>* errors = nullptr) {
    // Declared before the patterns that are built on it, so it is destroyed after them.
    ComPtr<CKVBPropertyArray> array;
    vlm::CreateObject(array);
    vlm::Variant s(startWord), e(endWord);
    put_CustomProperty(array.Get(), "StartRegexpFlags", s.Get());
    put_CustomProperty(array.Get(), "EndRegexpFlags", e.Get());
    // Each marker is told separately whether it is an expression. The end half is shifted down
    // before masking, so End(KVBBlockRegExp) affects only the end marker.
    CKVBBlockPattern patterns(static_cast<IKVBPropertyArray*>(array.Get()), flags & KVBBlockRegExp,
                              (flags >> KVBBlockEndShift) & KVBBlockRegExp, true);
    const std::optional<std::string> block =
        vlm::FindBlock(text, flags, start, end, patterns, [&](const vlm::RegexpError& error) {
            // The list is optional: a test that passes none ignores expression errors and sees
            // only the outcome.
            if (errors)
                errors->push_back(std::string(error.title) + ": " + error.message);
        });
    return block ? *block : "(none)";
}

// One fixture for the marker modes: CR LF line ends, an empty line, a marker inside a line.
constexpr std::string_view kFixture = "a\r\n"
                                      "BEGIN\r\n"
                                      "x\r\n"
                                      "\r\n"
                                      "y\r\n"
                                      "END\r\n"
                                      "z xxBEGINxx\r\n"
                                      "Total: 5\r\n"
                                      "last";

TEST(BlockSearch, MarkersAndModes) {
    struct Case {
        const char* label;
        LONG flags;
        // Either marker may span several lines, separated by LF. They match the CR LF lines of the
        // fixture because lines are compared without their line ends.
        const char* start;
        const char* end;
        const char* block;
    };
    // Some rows depend on details of the fixture. From "a" to "a" the block ends before "Total:
    // 5", the next line with that letter. After "xxBEGIN" the very next line holds "Total", so the
    // block is found but empty. With end mode 7 the marker "a" is ignored; if it were used, "last"
    // would end the block at once. Between x and y there is just one empty line, so removing empty
    // lines leaves nothing.
    const Case cases[] = {
        {"whole text, also the last line ended", 0, "", "",
         "a\r\nBEGIN\r\nx\r\n\r\ny\r\nEND\r\nz xxBEGINxx\r\nTotal: 5\r\nlast\r\n"},
        {"between the markers", kStart | kEnd, "BEGIN", "END", "x\r\n\r\ny\r\n"},
        {"both markers included", kStart | kEnd | KVBBlockIncludeText | End(KVBBlockIncludeText), "BEGIN",
         "END", "BEGIN\r\nx\r\n\r\ny\r\nEND\r\n"},
        {"start marker included", kStart | kEnd | KVBBlockIncludeText, "BEGIN", "END",
         "BEGIN\r\nx\r\n\r\ny\r\n"},
        {"empty lines removed", kStart | kEnd | KVBBlockRemoveEmptyLines, "BEGIN", "END", "x\r\ny\r\n"},
        {"start to the end of the data", kStart, "Total", "", "last\r\n"},
        {"beginning of the data to the end marker", kEnd, "", "BEGIN", "a\r\n"},
        {"start mode other than 1 is the beginning", 5 | kEnd, "x", "BEGIN", "a\r\n"},
        {"end mode other than 1 and 2 is the end", kStart | (7 << KVBBlockEndShift), "Total", "a",
         "last\r\n"},
        {"two-line start marker", kStart | kEnd, "BEGIN\nx", "END", "\r\ny\r\n"},
        {"two-line marker out of order", kStart | kEnd, "x\nBEGIN", "END", "(none)"},
        {"marker running past the last line", kStart, "Total\nlast\nmore", "", "(none)"},
        {"marker ending on the last line: empty block", kStart, "Total\nlast", "", ""},
        {"multi-line end marker", kStart | kEnd, "BEGIN", "y\nEND", "x\r\n\r\n"},
        {"end marker searched from the block's first line", kStart | kEnd, "a", "a",
         "BEGIN\r\nx\r\n\r\ny\r\nEND\r\nz xxBEGINxx\r\n"},
        {"contains", kStart | kEnd, "xxBEGIN", "Total", ""},
        {"contains without case", kStart | kEnd, "XXbegin", "Total", ""},
        {"contains with case", kStart | kEnd | KVBBlockMatchCase, "XXbegin", "Total", "(none)"},
        {"line start", kStart | kEnd | KVBBlockLineStart, "BEG", "END", "x\r\n\r\ny\r\n"},
        {"line start at the first byte", kStart | kEnd | KVBBlockLineStart, "z", "last", "Total: 5\r\n"},
        {"line start does not find a middle", kStart | KVBBlockLineStart, "xxBEGIN", "", "(none)"},
        {"whole text", kStart | kEnd | KVBBlockWholeText, "begin", "end", "x\r\n\r\ny\r\n"},
        {"whole text with case", kStart | KVBBlockWholeText | KVBBlockMatchCase, "begin", "", "(none)"},
        {"whole text does not find a part", kStart | KVBBlockWholeText, "BEGI", "", "(none)"},
        {"wildcards over the whole line", kStart | kEnd | KVBBlockWildcards, "z*BEGIN??", "last",
         "Total: 5\r\n"},
        {"wildcards always with case", kStart | KVBBlockWildcards, "b?gin", "", "(none)"},
        {"empty start text never matches", kStart, "", "", "(none)"},
        {"end marker missing in mode 1", kStart | kEnd, "BEGIN", "NOWHERE", "(none)"},
        {"end marker missing in mode 2", kStart | kEndOrData, "Total", "NOWHERE", "last\r\n"},
        {"end marker found in mode 2", kStart | kEndOrData, "BEGIN", "y", "x\r\n\r\n"},
        {"empty end text never matches", kStart | kEnd, "x", "", "(none)"},
        {"empty block stored", kStart | kEnd, "y", "END", ""},
        {"empty block ignored, nothing follows", kStart | kEnd | KVBBlockIgnoreEmptyBlocks, "Total", "last",
         "(none)"},
        {"only empty lines left count as empty",
         kStart | kEnd | KVBBlockIgnoreEmptyBlocks | KVBBlockRemoveEmptyLines, "x", "y", "(none)"},
        {"end marker lines in the end flags", kStart | kEnd | End(KVBBlockLineStart), "BEGIN", "ND",
         "(none)"},
    };
    for (const Case& c : cases) {
        // Names the row in a failure message, since all rows share one assertion.
        SCOPED_TRACE(c.label);
        EXPECT_EQ(Block(kFixture, c.flags, c.start, c.end), c.block);
    }
}

// Blocks one after another: an empty one is passed over only with IgnoreEmptyBlocks, and the next
// start marker is searched after the previous end marker.
TEST(BlockSearch, IgnoredEmptyBlocksMoveOnPastTheirEndMarker) {
    // Three blocks between S and E: the first has no lines, the second has one empty line, the
    // third has v. The checks below reach them in turn.
    constexpr std::string_view text = "S\nE\nS\n\nE\nS\nv\nE\n";
    const LONG flags = kStart | kEnd;
    EXPECT_EQ(Block(text, flags, "S", "E"), "");
    // The second block is not empty here, because its empty line is kept and counts as content.
    EXPECT_EQ(Block(text, flags | KVBBlockIgnoreEmptyBlocks, "S", "E"), "\r\n");
    // Removing empty lines happens before the test for emptiness, so the second block is passed
    // over too and the third is returned.
    EXPECT_EQ(Block(text, flags | KVBBlockIgnoreEmptyBlocks | KVBBlockRemoveEmptyLines, "S", "E"), "v\r\n");
    // Without a start marker the first block ends at the S on the first line and is empty. The
    // search goes on after that S, and the next block is the E before the second S.
    EXPECT_EQ(Block(text, KVBBlockIgnoreEmptyBlocks | kEnd, "", "S"), "E\r\n")
        << "from the beginning, the empty block before the first S is passed over";
}

TEST(BlockSearch, RegularExpressionMarkers) {
    constexpr LONG kRegExp = KVBBlockRegExp;
    EXPECT_EQ(Block(kFixture, kStart | kRegExp, "^Total:", ""), "last\r\n");
    EXPECT_EQ(Block(kFixture, kStart | kRegExp, "^BEGIN", ""),
              "x\r\n\r\ny\r\nEND\r\nz xxBEGINxx\r\nTotal: 5\r\nlast\r\n")
        << "^ anchors at the line: xxBEGINxx does not match";
    // Found in the middle of "z xxBEGINxx", as an expression is searched for within the line
    // unless its flag word says otherwise.
    EXPECT_EQ(Block(kFixture, kStart | kRegExp, "x+BEGIN", ""), "Total: 5\r\nlast\r\n");
    EXPECT_EQ(Block(kFixture, kStart | kRegExp, "x+BEGIN", "", KVBRegexpRegMatch), "(none)")
        << "a stored RegMatch compares whole lines";
    // The flag word is given for the start marker only, so "^begin$" ignores case, while "^E.D$"
    // already fits END as written. That $ matches shows that the CR is not part of the line.
    EXPECT_EQ(
        Block(kFixture, kStart | kEnd | kRegExp | End(kRegExp), "^begin$", "^E.D$", KVBRegexpIgnoreCase),
        "x\r\n\r\ny\r\n");
    // The start takes the lines BEGIN and x, the end takes y and END, so only the empty line
    // between x and y is left.
    EXPECT_EQ(Block(kFixture, kStart | kEnd | kRegExp | End(kRegExp), "^BEGIN$\n^x$", "^y$\nE", 0, 0), "\r\n")
        << "a two-line expression marker compiles each line";
}

// An uncompilable marker line is a mismatch, reported once per search, so nothing wrong is found.
TEST(BlockSearch, AnUncompilableMarkerLineNeverMatches) {
    std::vector<std::string> errors;
    EXPECT_EQ(Block(kFixture, kStart | KVBBlockRegExp, "(", "", 0, 0, &errors), "(none)");
    // Fatal on purpose: the next line reads errors[0], which must exist.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("Error in regular expression: ", 0), 0u) << errors[0];

    // The helper appends to the list, so the error of the first search has to go before the second
    // one is counted.
    errors.clear();
    // Only the end marker is an expression here. Its first line matches y, which brings the search
    // to "[", and the failure there leaves the required end marker unfound.
    EXPECT_EQ(Block(kFixture, kStart | kEnd | End(KVBBlockRegExp), "BEGIN", "y\n[", 0, 0, &errors), "(none)");
    EXPECT_EQ(errors.size(), 1u);
}

TEST(BlockSearch, TextsWithoutLineEndsOrLines) {
    EXPECT_EQ(Block("", 0, "", ""), "(none)") << "no data lines";
    EXPECT_EQ(Block("one", 0, "", ""), "one\r\n");
    EXPECT_EQ(Block("one\n", 0, "", ""), "one\r\n") << "a final LF opens no further line";
    // One LF closes one empty line, so there is a block, unlike the empty text above, which has no
    // line to return.
    EXPECT_EQ(Block("\n", 0, "", ""), "\r\n");
    EXPECT_EQ(Block("a\rb\nc", 0, "", ""), "a\rb\r\nc\r\n") << "a lone CR ends no line's text";
    EXPECT_EQ(Block("one BEGIN", kStart, "BEGIN", ""), "") << "nothing follows the marker's line";
}

TEST(BlockSearch, CostGrowsLinearlyWithRepeatedPartialMatches) {
    // Every line matches the first marker line and fails the second: each candidate costs the marker's
    // lines, and a regular expression is compiled again only when the marker line changes.
    std::string text;
    for (int i = 0; i < 20000; ++i)
        text += "a\n";
    // Each of the 20000 lines before this is followed by another "a", so the second marker line
    // fails every time. The "a" added here is the first one followed by "b", and only "rest" comes
    // after the marker.
    text += "a\nb\nrest\n";
    EXPECT_EQ(Block(text, kStart | KVBBlockRegExp, "a\nb", ""), "rest\r\n");
}

} // namespace

} // namespace block_search_test
