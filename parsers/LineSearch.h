// The line-wise search of the Line Parser and the Line Iterator: the first line of a text that holds a
// part between a start condition and an end condition, each component mapping its own Flags word onto
// LineConditions.
//
// Lines: a line ends at LF, CR is dropped wherever it stands, and only the first kMaxLineBytes bytes of
// a line take part (the rest of a longer line is passed over). The text ends at its first NUL.
//
// Start (s) and end (e) are offsets into the line, always counted from its beginning:
//   start mode 0: s = 0; 1: just after the start text found anywhere (its beginning with
//   startInclude); 2: the line begins with the start text (wildcards: the whole line matches the
//   pattern, s = 0), s = its length (0 with startInclude). A regular expression is searched over the
//   line, in mode 2 its first match must begin the line.
//   end mode 0: e = the line's length; 1: the end text found from s on, e = its beginning (its end with
//   endInclude); 2: the line is longer than the end text and ends with it (a regular expression run
//   from s must first match up to the line's end), e = where it begins (the line's end with
//   endInclude). Any other mode: no line qualifies.
// fullLine then takes the whole line, the Remove bits skip blanks and tabs inward, and a part with
// s > e, or an empty one under ignoreEmpty, does not count.
//
// Each regular expression is compiled once per search, when it is first tried; a failed compile is
// reported on every line it is tried on, a failed match on its line, and that line does not qualify.
// Cost: each line is read once; the start and end searches are linear in the line's bytes times the
// texts' lengths.
#pragma once

#include "framework/search/BlockPattern.h"
#include "parsers/BlockSearch.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vlm {

// A line is read into a 4096-byte buffer with its terminator.
inline constexpr std::size_t kMaxLineBytes = 4095;

struct LineConditions {
    LONG startMode = 0;
    LONG endMode = 0;
    std::string startText;
    std::string endText;
    bool startMatchCase = false;
    bool startRegexp = false;
    bool startWildcards = false;
    bool startInclude = false;
    bool endMatchCase = false;
    bool endRegexp = false;
    bool endInclude = false;
    bool removeLeading = false;
    bool removeTrailing = false;
    bool ignoreEmpty = false;
    bool fullLine = false;
};

// Where a component's Flags word keeps each switch; the modes are always bits 0-3 (start) and 16-19
// (end). A switch the component does not have is 0.
struct LineFlagBits {
    LONG startMatchCase = 0;
    LONG startRegexp = 0;
    LONG startWildcards = 0;
    LONG startInclude = 0;
    LONG removeLeading = 0;
    LONG endMatchCase = 0;
    LONG endRegexp = 0;
    LONG endInclude = 0;
    LONG removeTrailing = 0;
    LONG ignoreEmpty = 0;
    LONG fullLine = 0;
};

LineConditions LineConditionsOf(LONG flags, const LineFlagBits& bits, std::string startText,
                                std::string endText);

struct FoundLine {
    std::string part;
    // The bytes up to and including the qualifying line's end.
    std::size_t consumed = 0;
};

// The part of the first qualifying line of text, or nothing.
std::optional<FoundLine> FindLinePart(std::string_view text, const LineConditions& conditions,
                                      CKVBBlockPattern& patterns, const RegexpErrorSink& errors);

// Offsets of a part within its line: [begin, end).
struct LinePartBounds {
    std::size_t begin = 0;
    std::size_t end = 0;
};

// A condition's expression over one line after another, compiled when it is first run and kept for the
// lines after it. A compile that failed is reported again on every line it is tried on, as compiling per
// line did; a failed match is reported with the expression's text. pattern and text must outlive it.
class LineExpression {
public:
    LineExpression(CKVBSearchPattern& pattern, const std::string& text);

    // Runs the expression over [from, line's end) with the pattern's options; the match as offsets
    // from the line's beginning, or nothing.
    std::optional<LinePartBounds> Run(std::string_view line, std::size_t from, const RegexpErrorSink& errors);

private:
    CKVBSearchPattern& pattern_;
    const std::string& text_;
    bool compiled_ = false;
    CompiledExpression regex_;
    std::optional<RegexpError> compileError_;
};

// The conditions applied to one line at a time, for callers that cut their own lines (or words): each
// expression is compiled when first tried and kept for the lines after it. The conditions, the patterns
// and the sink must outlive the search.
class LinePartSearch {
public:
    LinePartSearch(const LineConditions& conditions, CKVBBlockPattern& patterns,
                   const RegexpErrorSink& errors);
    ~LinePartSearch();
    LinePartSearch(const LinePartSearch&) = delete;
    LinePartSearch& operator=(const LinePartSearch&) = delete;

    // The part of line that qualifies, or nothing. line is read up to its first NUL by the plain
    // comparisons, so it holds none.
    std::optional<LinePartBounds> Find(const std::string& line);

private:
    struct Expressions;
    const LineConditions& conditions_;
    const RegexpErrorSink& errors_;
    std::unique_ptr<Expressions> expressions_;
};

} // namespace vlm
