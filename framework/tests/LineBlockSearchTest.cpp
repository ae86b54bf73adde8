/*
 * Exercises the search for a block of text lines between marker lines, at two levels. The
 * FindLineBlock tests go through Find, which turns a search into a block text, a count of consumed
 * bytes and a list of reported error titles. The LineMarkerSearch tests ask the lower level
 * directly for line numbers and byte offsets, where lines count from 0 and -1 means no match. A
 * marker may span several lines, each compared with the data line at the same distance from the
 * candidate. Most tests start from the rules of Between and change single switches.
 */
#include "framework/search/LineBlockSearch.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

using vlm::BlockEnd;
using vlm::LineBlockRules;
using vlm::MarkerTest;

// Gives rules for a block that begins after the start marker, with one kind of test for both
// markers. All other switches keep their defaults, so a test shows the effect of just what it sets
// afterwards.
LineBlockRules Between(MarkerTest test = MarkerTest::Contains, BlockEnd end = BlockEnd::Marker) {
    LineBlockRules rules;
    rules.startAfterMarker = true;
    rules.end = end;
    rules.startMarker.test = test;
    rules.endMarker.test = test;
    return rules;
}

// Holds copies of what a search returned, so it can be compared after the patterns and the found
// block are gone.
struct Outcome {
    std::string block; // "(none)" when the search fails
    std::size_t consumed = 0;
    std::vector<std::string> errors;
};

// Runs one search with fresh patterns, so no compiled expression or already reported error carries
// over from an earlier call. The pattern flags must agree with the rules on which markers are
// expressions, which is why they are derived from them here. A failed search becomes "(none)",
// which keeps it apart from a block that was found but is empty.
Outcome Find(std::string_view data, std::string_view start, std::string_view end,
             const LineBlockRules& rules) {
    CKVBBlockPattern patterns(nullptr, rules.startMarker.test == MarkerTest::RegExp,
                              rules.endMarker.test == MarkerTest::RegExp, true);
    Outcome outcome;
    const vlm::LineBlock found =
        vlm::FindLineBlock(data, start, end, rules, patterns,
                           [&](const vlm::RegexpError& e) { outcome.errors.push_back(e.title); });
    outcome.block = found.text ? *found.text : "(none)";
    outcome.consumed = found.consumed;
    return outcome;
}

// A line's text ends at its NUL or its LF, dropping only the CR of a CR LF: a lone CR at a line's start,
// in its middle or at its end stays, with what follows it.
TEST(LineBlockSearch, LinesEndAtLfOrNulAndKeepALoneCr) {
    LineBlockRules all;
    // The cases with a NUL pass an explicit length, since a view made from the bare literal would
    // stop at the NUL. In the 7 bytes a, NUL, b, LF, c, CR, LF the first line's text is "a": b
    // lies between the NUL and the LF and is dropped, while the search still goes on to "c". In
    // the block each line ends in CR LF, whatever ended it in the data.
    const struct {
        std::string_view data;
        const char* block;
    } cases[] = {
        {"", "(none)"},
        {"one", "one\r\n"},
        {"one\n", "one\r\n"},
        {"\n\n", "\r\n\r\n"},
        {"a\r\nb\r\n", "a\r\nb\r\n"},
        {"\rstart\nc", "\rstart\r\nc\r\n"},
        {"before\rafter the cr\nc", "before\rafter the cr\r\nc\r\n"},
        {"end\r\r\nc", "end\r\r\nc\r\n"},
        {"last\r", "last\r\r\n"},
        {std::string_view("a\0b\nc\r\n", 7), "a\r\nc\r\n"},
        {std::string_view("a\0\r\nc", 6), "a\r\nc\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.data));
        const Outcome outcome = Find(c.data, "", "", all);
        EXPECT_EQ(outcome.block, c.block);
        EXPECT_EQ(outcome.consumed, c.data.size()) << "the last line runs to the data's end";
    }
}

// A marker compares with the text after a lone CR, and a marker line may hold one itself.
TEST(LineBlockSearch, MarkersSeeTheTextAfterALoneCr) {
    // The third line's text is x, CR, END, because the CR of its CR LF is dropped. The marker in
    // the third case has no LF after its last CR, so it keeps that CR and cannot equal the line.
    constexpr std::string_view data = "head\rBEGIN\nbody\nx\rEND\r\ntail\n";
    const struct {
        const char* label;
        MarkerTest test;
        const char* start;
        const char* end;
        const char* block;
    } cases[] = {
        {"contains", MarkerTest::Contains, "BEGIN", "END", "body\r\n"},
        {"whole text", MarkerTest::WholeText, "head\rBEGIN", "x\rEND", "body\r\n"},
        {"a marker's last CR is no CR LF", MarkerTest::WholeText, "head\rBEGIN", "x\rEND\r", "(none)"},
        {"expression", MarkerTest::RegExp, "\\rBEGIN$", "^x\\rEND$", "body\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(Find(data, c.start, c.end, Between(c.test)).block, c.block);
    }
}

// The two ways a marker may meet the data's end: not matching there, or matching with the lines that
// fit, the block then ending on the last data line.
TEST(LineBlockSearch, AMarkerRunningPastTheData) {
    constexpr std::string_view data = "S\nx\nE1\n";
    LineBlockRules rules = Between();
    rules.endMarker.includeText = true;
    // E1 matches the last data line, but E2 has no line left to be compared with, so by default
    // the end marker is not found.
    EXPECT_EQ(Find(data, "S", "E1\nE2", rules).block, "(none)");

    rules.markerMayRunPastData = true;
    const Outcome outcome = Find(data, "S", "E1\nE2", rules);
    EXPECT_EQ(outcome.block, "x\r\nE1\r\n");
    EXPECT_EQ(outcome.consumed, data.size());

    // The marker's first two lines match the last two data lines and "more" lies past the end. The
    // block would start after the marker, where no data is left, so it is found but empty.
    rules.end = BlockEnd::DataEnd;
    EXPECT_EQ(Find(data, "x\nE1\nmore", "", rules).block, "") << "a start marker past the end: empty block";
}

TEST(LineBlockSearch, ConsumedCountsEveryBlockPassedOver) {
    constexpr std::string_view data = "S\r\nE\r\nS\r\nv\r\nE\r\nrest\r\n";
    LineBlockRules rules = Between();
    rules.ignoreEmptyBlocks = true;
    Outcome outcome = Find(data, "S", "E", rules);
    EXPECT_EQ(outcome.block, "v\r\n");
    // The data is 21 bytes and "rest" with its line end takes 6, so 15 are consumed. They include
    // the first S and E, whose empty block was skipped.
    EXPECT_EQ(outcome.consumed, data.size() - 6) << "through the second E's line end";

    outcome = Find(data.substr(0, 6), "S", "E", rules);
    EXPECT_EQ(outcome.block, "(none)");
    EXPECT_EQ(outcome.consumed, 6u) << "the ignored block still counts";

    // Without a start marker no block is passed over, so nothing counts as consumed.
    EXPECT_EQ(Find(data, "nowhere", "E", rules).consumed, 0u);
}

TEST(LineBlockSearch, MarkerTests) {
    constexpr std::string_view data = "head\nxxBEGINxx\nBEGIN\n\nbody\nEnd\ntail";
    const struct {
        const char* label;
        MarkerTest test;
        bool matchCase;
        const char* start;
        const char* block;
    } cases[] = {
        {"contains", MarkerTest::Contains, false, "begin", "BEGIN\r\n\r\nbody\r\n"},
        {"contains with case", MarkerTest::Contains, true, "begin", "(none)"},
        {"an empty marker line is in an empty data line", MarkerTest::Contains, false, "BEGIN\n\nbody", ""},
        {"line start", MarkerTest::LineStart, false, "BEG", "\r\nbody\r\n"},
        {"whole text", MarkerTest::WholeText, false, "begin", "\r\nbody\r\n"},
        {"whole text with case", MarkerTest::WholeText, true, "begin", "(none)"},
        {"wildcards over the whole line", MarkerTest::Wildcards, false, "?x*x", "BEGIN\r\n\r\nbody\r\n"},
        {"wildcards always with case", MarkerTest::Wildcards, false, "*begin*", "(none)"},
        {"expression", MarkerTest::RegExp, false, "^B.G", "\r\nbody\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        LineBlockRules rules = Between(c.test);
        rules.startMarker.matchCase = c.matchCase;
        // The end marker is the same in all cases, so only the start marker's test can change the
        // block. "end" finds "End" because case is ignored.
        rules.endMarker = {MarkerTest::WholeText, false, false};
        EXPECT_EQ(Find(data, c.start, "end", rules).block, c.block);
    }
}

// An expression line that does not compile never matches; its error is reported when first compared,
// and again at every comparison only when the rules ask for it. Match errors are never held back.
TEST(LineBlockSearch, UncompilableExpressionLines) {
    constexpr std::string_view data = "a\nb\nc\n";
    LineBlockRules rules = Between(MarkerTest::RegExp, BlockEnd::DataEnd);
    Outcome outcome = Find(data, "(", "", rules);
    EXPECT_EQ(outcome.block, "(none)");
    EXPECT_EQ(outcome.errors, std::vector<std::string>{vlm::kRegexpExpressionError});

    rules.reportEveryFailedCompile = true;
    EXPECT_EQ(Find(data, "(", "", rules).errors.size(), 3u);
    // The dot matches a and b, and each time the bad second line is compared with the line after,
    // which gives two reports. At c the second line would run past the data, so it is never
    // compared.
    EXPECT_EQ(Find(data, ".\n(", "", rules).errors.size(), 2u) << "only data lines compared with it";
}

TEST(LineMarkerSearch, LineOffsetsAndMarkersFromAnyLine) {
    constexpr std::string_view data = "B\r\nx\nE\n\nB\nE";
    LineBlockRules rules = Between();
    rules.markerMayRunPastData = true;
    CKVBBlockPattern patterns(nullptr, false, false, true);
    vlm::LineMarkerSearch search(data, "B", "E\nz", rules, patterns, nullptr);
    const std::vector<std::size_t> offsets = {0, 3, 5, 7, 8, 10};
    for (std::size_t i = 0; i < offsets.size(); ++i)
        EXPECT_EQ(search.LineOffset(static_cast<long>(i)), offsets[i]) << i;
    EXPECT_EQ(search.LineOffset(6), data.size()) << "past the last line";
    EXPECT_EQ(search.LineOffset(-1), data.size());

    EXPECT_EQ(search.FindStart(0), 0);
    EXPECT_EQ(search.FindStart(1), 4);
    EXPECT_EQ(search.FindStart(5), -1);
    EXPECT_EQ(search.EndMarkerLines(), 2u);
    EXPECT_EQ(search.FindEnd(0), 5) << "E then x does not match, the marker's z runs past the data";
    EXPECT_EQ(search.FindEnd(6), -1);
}

// The switches for blank lines (nothing but CRs before the LF): each case gives the first start
// marker line without and with its switch. A marker running past the data does not match here.
TEST(LineMarkerSearch, BlankLineSwitches) {
    // A pointer to member names the switch, so one loop can run every case with it off and then
    // on. In the first case the marker's empty second line begins any text, so it matches the line
    // holding the lone CR and the answer is 0. With the switch that line no longer exists, the
    // marker runs past the data, and the answer is -1.
    const struct {
        const char* label;
        bool LineBlockRules::*blankSwitch;
        MarkerTest test;
        std::string_view data;
        std::string_view marker;
        long without;
        long with;
    } cases[] = {
        {"a lone CR at the end is no line", &LineBlockRules::blankLastLineIsNoLine, MarkerTest::LineStart,
         "a\n\r", "a\n\n", 0, -1},
        {"nor are several", &LineBlockRules::blankLastLineIsNoLine, MarkerTest::LineStart, "a\n\r\r", "a\n\n",
         0, -1},
        {"a last line with more than CRs stays", &LineBlockRules::blankLastLineIsNoLine,
         MarkerTest::LineStart, "a\n\rb", "a\n\n", 0, 0},
        {"nor is a marker's lone CR", &LineBlockRules::blankLastLineIsNoLine, MarkerTest::WholeText, "a\nb\n",
         "a\n\r", -1, 0},
        {"a blank contains line is not in an empty line", &LineBlockRules::blankContainsLineNeverMatches,
         MarkerTest::Contains, "S\n\nx\n", "S\n\r\nx", 0, -1},
        {"nor in any other", &LineBlockRules::blankContainsLineNeverMatches, MarkerTest::Contains,
         "S\nq\nx\n", "S\n\nx", 0, -1},
        {"a blank whole line still equals an empty line", &LineBlockRules::blankContainsLineNeverMatches,
         MarkerTest::WholeText, "S\nq\nx\nS\n\nx\n", "S\n\nx", 3, 3},
        {"a blank line start still begins every line", &LineBlockRules::blankContainsLineNeverMatches,
         MarkerTest::LineStart, "S\nq\nx\n", "S\n\nx", 0, 0},
        {"a blank expression line takes the rest", &LineBlockRules::blankExpressionLineTakesRest,
         MarkerTest::RegExp, "S\nq\ny\nS\ny\ny\n", "S\n\nx|y", 0, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Built anew for each case, so a switch turned on for one case is off again in the next.
        LineBlockRules rules = Between(c.test);
        CKVBBlockPattern patterns(nullptr, c.test == MarkerTest::RegExp, false, true);
        for (const bool on : {false, true}) {
            rules.*c.blankSwitch = on;
            vlm::LineMarkerSearch search(c.data, c.marker, "", rules, patterns, nullptr);
            EXPECT_EQ(search.FindStart(0), on ? c.with : c.without) << "switch " << on;
        }
    }
}

TEST(LineMarkerSearch, CompilesEachExpressionLineOncePerSearch) {
    LineBlockRules rules = Between(MarkerTest::RegExp);
    CKVBBlockPattern patterns(nullptr, true, true, true);
    std::vector<std::string> errors;
    vlm::LineMarkerSearch search("a\nb\n", "(", "b", rules, patterns,
                                 [&](const vlm::RegexpError& e) { errors.push_back(e.title); });
    EXPECT_EQ(search.FindStart(0), -1);
    EXPECT_EQ(search.FindStart(1), -1);
    // The end marker compiles and is found as usual, although the start marker's expression is
    // unusable.
    EXPECT_EQ(search.FindEnd(0), 1);
    EXPECT_EQ(errors, std::vector<std::string>{vlm::kRegexpExpressionError});

    rules.reportEveryFailedCompile = true;
    // Drops the single report of the first search, which would otherwise make the total 5.
    errors.clear();
    vlm::LineMarkerSearch everyTime("a\nb\n", "(", "", rules, patterns,
                                    [&](const vlm::RegexpError& e) { errors.push_back(e.title); });
    EXPECT_EQ(everyTime.FindStart(0), -1);
    EXPECT_EQ(everyTime.FindStart(0), -1);
    // Two searches over two data lines make four comparisons, and each one reports the error.
    EXPECT_EQ(errors.size(), 4u);
}

} // namespace
