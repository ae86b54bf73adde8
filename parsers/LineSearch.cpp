/*
 * Finds the first line of a text that has a part between a start and an end condition, and returns
 * that part with the number of bytes read. FindLinePart cuts the text into lines and passes them
 * to one LinePartSearch; LinePart then asks FindStart for an offset, gives it to FindEnd, and
 * adjusts the span between the two. Both finders use plain comparison or a LineExpression, which
 * compiles on first use and keeps its result or its error for later lines. An empty optional means
 * that the line doesn't qualify, and the search goes on to the next.
 */
#include "parsers/LineSearch.h"

#include "framework/search/Wildcard.h"
#include "framework/text/TextFunctions.h"

#include <algorithm>
#include <cstring>

namespace {

using Span = vlm::LinePartBounds;

// Start and end share these numbers; for the end, kModeBegin means the end of the line.
constexpr LONG kModeBegin = 0;
constexpr LONG kModeDefined = 1;
constexpr LONG kModeDefinedAtEdge = 2;

bool IsSpaceOrTab(char c) {
    return c == ' ' || c == '\t';
}

// The start and end expressions of one search.
struct LineExpressions {
    vlm::LineExpression start;
    vlm::LineExpression end;
};

// Example for kModeDefined: in "a=1;b=2;" the start text "b=" is found at 4, so the result is 6,
// or 4 with startInclude.
std::optional<std::size_t> FindStart(const std::string& line, const vlm::LineConditions& c,
                                     vlm::LineExpression& expression, const vlm::RegexpErrorSink& errors) {
    const BOOL matchCase = c.startMatchCase ? TRUE : FALSE;
    switch (c.startMode) {
    case kModeBegin:
        return 0;
    case kModeDefined:
        if (c.startRegexp) {
            const std::optional<Span> match = expression.Run(line, 0, errors);
            if (!match)
                return std::nullopt;
            return c.startInclude ? match->begin : match->end;
        } else {
            const char* at = KVBFindText(line.c_str(), c.startText.c_str(), matchCase);
            if (!at)
                return std::nullopt;
            const std::size_t offset = static_cast<std::size_t>(at - line.c_str());
            return c.startInclude ? offset : offset + c.startText.size();
        }
    case kModeDefinedAtEdge:
        if (c.startRegexp) {
            const std::optional<Span> match = expression.Run(line, 0, errors);
            if (!match || match->begin != 0)
                return std::nullopt;
            return c.startInclude ? 0 : match->end;
        }
        // Tested after startRegexp, which wins when both are set. The pattern covers the whole
        // line, so the part starts at 0 whatever startInclude says.
        if (c.startWildcards) {
            if (KVBWildcardMatch(line.c_str(), c.startText.c_str()) != 0)
                return std::nullopt;
            return 0;
        }
        if (KVBCompareTextN(line.c_str(), c.startText.c_str(), static_cast<int>(c.startText.size()),
                            matchCase) != 0)
            return std::nullopt;
        return c.startInclude ? 0 : c.startText.size();
    default:
        return std::nullopt;
    }
}

// The result counts from the line's beginning, not from start. With start 6 in "a=1;b=2;" the end
// text ";" is found at 7 and the part is "2"; the ";" at 3 is passed over.
std::optional<std::size_t> FindEnd(const std::string& line, std::size_t start, const vlm::LineConditions& c,
                                   vlm::LineExpression& expression, const vlm::RegexpErrorSink& errors) {
    const BOOL matchCase = c.endMatchCase ? TRUE : FALSE;
    switch (c.endMode) {
    case kModeBegin:
        return line.size();
    case kModeDefined:
        if (c.endRegexp) {
            const std::optional<Span> match = expression.Run(line, start, errors);
            if (!match)
                return std::nullopt;
            return c.endInclude ? match->end : match->begin;
        } else {
            const char* at = KVBFindText(line.c_str() + start, c.endText.c_str(), matchCase);
            if (!at)
                return std::nullopt;
            const std::size_t offset = static_cast<std::size_t>(at - line.c_str());
            return c.endInclude ? offset + c.endText.size() : offset;
        }
    case kModeDefinedAtEdge:
        if (c.endRegexp) {
            const std::optional<Span> match = expression.Run(line, start, errors);
            // Just the first match from start is judged: for the expression "\d" the line "a1b1"
            // fails, since that match ends at 2 and not at 4.
            if (!match || match->end != line.size())
                return std::nullopt;
            return c.endInclude ? line.size() : match->begin;
        }
        // Also keeps the subtraction below from wrapping. The comparison ignores start, so the
        // result can lie before it: in "abc", with start 3, the end text "bc" gives 1, which
        // LinePart turns down unless fullLine is set.
        if (line.size() <= c.endText.size())
            return std::nullopt;
        if (KVBCompareTextN(line.c_str() + line.size() - c.endText.size(), c.endText.c_str(),
                            static_cast<int>(c.endText.size()), matchCase) != 0)
            return std::nullopt;
        return c.endInclude ? line.size() : line.size() - c.endText.size();
    default:
        return std::nullopt;
    }
}

std::optional<Span> LinePart(const std::string& line, const vlm::LineConditions& c,
                             LineExpressions& expressions, const vlm::RegexpErrorSink& errors) {
    if (line.empty() && c.ignoreEmpty)
        return std::nullopt;
    const std::optional<std::size_t> start = FindStart(line, c, expressions.start, errors);
    if (!start)
        return std::nullopt;
    // The end is tried after a start was found, so errors of the end expression are reported just
    // for such lines.
    const std::optional<std::size_t> end = FindEnd(line, *start, c, expressions.end, errors);
    if (!end)
        return std::nullopt;
    Span part{*start, *end};
    // Replaces the span after both conditions held, so they still choose the line. The trimming
    // below applies to the full line too.
    if (c.fullLine)
        part = Span{0, line.size()};
    // Example: the span 0 to 6 of "  a b " shrinks to 2 to 5 with both bits set, which is "a b".
    if (c.removeLeading)
        while (part.begin < part.end && IsSpaceOrTab(line[part.begin]))
            ++part.begin;
    if (c.removeTrailing)
        while (part.begin < part.end && IsSpaceOrTab(line[part.end - 1]))
            --part.end;
    // Emptiness is tested again because trimming or adjacent markers can leave nothing; without
    // ignoreEmpty an empty part counts.
    if (part.begin > part.end || (part.begin == part.end && c.ignoreEmpty))
        return std::nullopt;
    return part;
}

} // namespace

// Example: flags 0x20001 give start mode 1 and end mode 2. The mask after the shift drops the
// switches above bit 19. A bit given as 0 yields false.
vlm::LineConditions vlm::LineConditionsOf(LONG flags, const LineFlagBits& bits, std::string startText,
                                          std::string endText) {
    constexpr LONG kModeMask = 0xF;
    constexpr int kEndShift = 16;
    LineConditions c;
    c.startMode = flags & kModeMask;
    c.endMode = (flags >> kEndShift) & kModeMask;
    c.startText = std::move(startText);
    c.endText = std::move(endText);
    c.startMatchCase = flags & bits.startMatchCase;
    c.startRegexp = flags & bits.startRegexp;
    c.startWildcards = flags & bits.startWildcards;
    c.startInclude = flags & bits.startInclude;
    c.removeLeading = flags & bits.removeLeading;
    c.endMatchCase = flags & bits.endMatchCase;
    c.endRegexp = flags & bits.endRegexp;
    c.endInclude = flags & bits.endInclude;
    c.removeTrailing = flags & bits.removeTrailing;
    c.ignoreEmpty = flags & bits.ignoreEmpty;
    c.fullLine = flags & bits.fullLine;
    return c;
}

struct vlm::LinePartSearch::Expressions {
    LineExpressions both;
};

vlm::LinePartSearch::LinePartSearch(const LineConditions& conditions, CKVBBlockPattern& patterns,
                                    const RegexpErrorSink& errors)
    : conditions_(conditions), errors_(errors),
      expressions_(std::make_unique<Expressions>(
          Expressions{{{patterns.Start(), conditions.startText}, {patterns.End(), conditions.endText}}})) {}

// Defined here because unique_ptr needs the complete Expressions type to delete it.
vlm::LinePartSearch::~LinePartSearch() = default;

std::optional<vlm::LinePartBounds> vlm::LinePartSearch::Find(const std::string& line) {
    return LinePart(line, conditions_, expressions_->both, errors_);
}

std::optional<vlm::FoundLine> vlm::FindLinePart(std::string_view text, const LineConditions& conditions,
                                                CKVBBlockPattern& patterns, const RegexpErrorSink& errors) {
    LinePartSearch search(conditions, patterns, errors);
    char buffer[kMaxLineBytes + 1];
    // The text ends at its first NUL. It is looked for one line at a time, so a search reads no further
    // than its line: an iterator's searches over the rest of a text stay linear in the whole.
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t lf = text.find('\n', at);
        const std::size_t next = lf == std::string_view::npos ? text.size() : lf + 1;
        // For "ab\0cd" the text shrinks to "ab", which is still searched. A NUL at the line's
        // first byte leaves nothing to read and ends the loop.
        if (const void* nul = std::memchr(text.data() + at, '\0', next - at)) {
            text = text.substr(0, static_cast<std::size_t>(static_cast<const char*>(nul) - text.data()));
            if (at == text.size())
                break;
        }
        CKVBTextCursor cursor;
        cursor.Attach(text.data() + at, static_cast<int>(std::min(next, text.size()) - at));
        // Goes in as the buffer's size and comes back as the line's length.
        int kept = static_cast<int>(sizeof buffer);
        cursor.ReadLine(buffer, &kept);
        // Moves past the line before it is judged, so at can be returned as consumed: in
        // "x\nKey=5\nz" a hit on the second line gives 8.
        at += static_cast<std::size_t>(cursor.ReadPosition());
        const std::string line(buffer, static_cast<std::size_t>(kept));
        if (const std::optional<Span> part = search.Find(line))
            return FoundLine{line.substr(part->begin, part->end - part->begin), at};
    }
    return std::nullopt;
}

vlm::LineExpression::LineExpression(CKVBSearchPattern& pattern, const std::string& text)
    : pattern_(pattern), text_(text) {}

std::optional<vlm::LinePartBounds> vlm::LineExpression::Run(std::string_view line, std::size_t from,
                                                            const RegexpErrorSink& errors) {
    RegexpError error;
    if (!compiled_) {
        // Set before the attempt, so that a failed compile is not repeated; its stored error is
        // reported instead.
        compiled_ = true;
        // As Compile does, the text up to its first NUL.
        if (!CatchRegexpErrors([&] { regex_ = pattern_.CompileExpression(text_.c_str()); }, error))
            compileError_ = error;
    }
    if (compileError_) {
        if (errors)
            errors(*compileError_);
        return std::nullopt;
    }
    std::optional<LinePartBounds> found;
    const bool ran = CatchRegexpErrors(
        [&] {
            boost::cmatch results;
            const char* begin = line.data();
            // The search begins at from, but the offsets are taken from begin, as FindEnd expects.
            if (pattern_.Match(regex_, begin + from, begin + line.size(), results))
                found = LinePartBounds{static_cast<std::size_t>(results[0].first - begin),
                                       static_cast<std::size_t>(results[0].second - begin)};
        },
        error);
    if (!ran) {
        error.expression = text_;
        if (errors)
            errors(error);
        return std::nullopt;
    }
    return found;
}
