// The line-wise search for a block of lines after a start marker and before an end marker, shared by
// the components that cut their data into such blocks; each maps its own Flags word onto
// vlm::LineBlockRules.
//
// Lines: a line starts at offset 0 and after every LF that is not the data's last byte, so empty data
// has no lines and data ending in LF no empty last line. A line's text, for comparing and for the
// block, ends at its first NUL, else at its LF, without the CR of a CR LF; a CR elsewhere stays in it.
// A marker text is cut the same way, so an empty marker has no lines and never matches. A line is blank when
// it holds nothing but CRs before its LF; the switches in LineBlockRules that treat blank lines apart are for
// components whose own line rules differ.
//
// A marker of several lines matches at data line A when each marker line i matches data line A + i.
// A marker line matches a data line by its MarkerTest: the data line contains it, begins with it,
// equals it, matches it as a whole-line wildcard pattern ("*" any run, "?" one character, always
// with case), or the expression it holds matches the data line with the options of the marker's
// search pattern (BlockPattern.h). An expression that does not compile, or whose match fails,
// counts as no match and its error goes to the caller's report.
//
// Cost: every line is cut once per search, each data line is compared with at most the marker's
// lines for each candidate start, and each expression line is compiled once per search (one
// FindLineBlock call, one LineMarkerSearch), when it is first compared.
#pragma once

#include "framework/search/BlockPattern.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vlm {

enum class MarkerTest { Contains, LineStart, WholeText, Wildcards, RegExp };

struct MarkerRules {
    MarkerTest test = MarkerTest::Contains;
    // Contains, LineStart and WholeText compare letters with case.
    bool matchCase = false;
    // The block takes the marker's lines (for the start marker only when there is one).
    bool includeText = false;
};

// Where a block ends: at the data's end, at the end marker (no marker, no block), or at the end
// marker when there is one and else at the data's end.
enum class BlockEnd { DataEnd, Marker, MarkerOrDataEnd };

struct LineBlockRules {
    // After the start marker (no marker, no block), else from the first line searched.
    bool startAfterMarker = false;
    BlockEnd end = BlockEnd::DataEnd;
    MarkerRules startMarker;
    MarkerRules endMarker;
    // Empty lines are left out of the block.
    bool removeEmptyLines = false;
    // An empty block does not count: the search goes on from the line after its end line.
    bool ignoreEmptyBlocks = false;
    // Marker lines that would fall after the last data line count as matching, and the block's end
    // line is then the last data line; otherwise such a marker does not match there.
    bool markerMayRunPastData = false;
    // An expression line that does not compile is reported at every comparison, not only the first.
    bool reportEveryFailedCompile = false;
    // A blank last line without LF is no line, in the data and in the markers ("a\n\r" has one line).
    bool blankLastLineIsNoLine = false;
    // A blank marker line in the Contains test never matches: it stands for the rest of the marker
    // text, line ends included, which no one data line holds. Otherwise it is in every data line.
    bool blankContainsLineNeverMatches = false;
    // A blank expression marker line is compiled as the rest of the marker text from that line on,
    // line ends included, in place of the empty expression.
    bool blankExpressionLineTakesRest = false;
};

using RegexpErrorSink = std::function<void(const RegexpError&)>;

struct LineBlock {
    // The block's lines, each followed by CR LF; none when the search fails.
    std::optional<std::string> text;
    // The bytes from the data's start through the last end line reached, with its line end: where a
    // search for the next block starts. Blocks passed over as empty count, also when the search fails.
    std::size_t consumed = 0;
};

// The first block of data under rules. patterns holds the markers' expression options; errors may be
// empty.
LineBlock FindLineBlock(std::string_view data, std::string_view startText, std::string_view endText,
                        const LineBlockRules& rules, CKVBBlockPattern& patterns,
                        const RegexpErrorSink& errors);

// The data's lines and the two markers of one search, for a component that places its blocks itself
// in place of FindLineBlock. Of the rules only the markers' tests and the line and comparison
// switches (markerMayRunPastData to blankExpressionLineTakesRest) apply here. data, the marker texts
// and patterns must outlive the search.
class LineMarkerSearch {
public:
    LineMarkerSearch(std::string_view data, std::string_view startText, std::string_view endText,
                     const LineBlockRules& rules, CKVBBlockPattern& patterns, RegexpErrorSink errors);
    ~LineMarkerSearch();
    LineMarkerSearch(const LineMarkerSearch&) = delete;
    LineMarkerSearch& operator=(const LineMarkerSearch&) = delete;

    // The first data line from `from` on at which the start (end) marker matches, or -1; also -1
    // when the marker or the data has no lines.
    long FindStart(std::size_t from);
    long FindEnd(std::size_t from);
    std::size_t StartMarkerLines() const;
    std::size_t EndMarkerLines() const;
    // The offset at which data line i begins, or the data's size when there is no line i.
    std::size_t LineOffset(long i);

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace vlm
