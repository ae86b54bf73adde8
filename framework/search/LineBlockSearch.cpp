/*
 * Finds blocks of lines between a start and an end marker, each of which may itself span several
 * lines. Lines cuts the data into views on demand, and Marker compares its own lines with
 * consecutive data lines, compiling an expression line when it is first needed. FindLineBlock
 * drives both to assemble one block, while LineMarkerSearch keeps them in a State so that a caller
 * can take the steps itself. Line texts are views, so the data and marker texts must outlive the
 * search.
 */
#include "framework/search/LineBlockSearch.h"

#include "framework/search/Wildcard.h"
#include "framework/text/CaseFold.h"
#include "framework/text/TextBuffer.h"

#include <algorithm>
#include <vector>

namespace {

// An empty line is blank too, but one with a space or a tab is not.
bool IsBlank(std::string_view line) {
    return line.find_first_not_of('\r') == std::string_view::npos;
}

// The lines of a text, cut as far as they are asked for: a search that stops early has cut only the
// lines it looked at.
class Lines {
public:
    Lines(std::string_view text, bool blankLastLineIsNoLine)
        : text_(text), blankLastLineIsNoLine_(blankLastLineIsNoLine) {}

    bool Has(std::size_t i) {
        // Lines once cut stay in the list, so asking for an earlier one again does no work.
        while (lines_.size() <= i)
            if (!CutNext())
                return false;
        return true;
    }
    // The text of line i, which Has(i) has confirmed.
    std::string_view operator[](std::size_t i) const { return lines_[i]; }
    // The offset at which line i, which Has(i) has confirmed, begins.
    std::size_t StartOf(std::size_t i) const {
        // This holds for an empty line as well, because its view still points at its place in
        // text_.
        return static_cast<std::size_t>(lines_[i].data() - text_.data());
    }
    std::size_t Count() {
        while (CutNext()) {
        }
        return lines_.size();
    }
    // The offset just past line i's line end, which Has(i) has confirmed.
    std::size_t EndOf(std::size_t i) const {
        const std::size_t lf = text_.find('\n', StartOf(i) + lines_[i].size());
        return lf == std::string_view::npos ? text_.size() : lf + 1;
    }

    // Whether line i, which Has(i) has confirmed, holds nothing but CRs before its LF.
    bool Blank(std::size_t i) const {
        const std::size_t start = StartOf(i);
        const std::string_view line = text_.substr(start, EndOf(i) - start);
        // Looks at the uncut line, since a line that starts with a NUL has an empty text without
        // being blank.
        return IsBlank(line.substr(0, line.find('\n')));
    }

    // The size of the whole text.
    std::size_t Size() const { return text_.size(); }

private:
    bool CutNext() {
        if (next_ >= text_.size())
            return false;
        const std::size_t lf = text_.find('\n', next_);
        const std::string_view line = text_.substr(next_, std::min(lf, text_.size()) - next_);
        if (lf == std::string_view::npos && blankLastLineIsNoLine_ && IsBlank(line)) {
            // Moving to the end makes every later call stop at once. With this rule "a\n\r" has
            // one line, without it two.
            next_ = text_.size();
            return false;
        }
        // Its text ends at its first NUL, else before the CR of a CR LF: a lone CR is part of the text,
        // so that a block keeps what follows it.
        std::string_view text = line.substr(0, line.find('\0'));
        // "a\r\n" gives "a", but a last "a\r" without LF keeps its CR, as does a text cut at a
        // NUL.
        if (text.size() == line.size() && lf != std::string_view::npos && text.ends_with('\r'))
            text.remove_suffix(1);
        lines_.push_back(text);
        next_ = lf == std::string_view::npos ? text_.size() : lf + 1;
        return true;
    }

    std::string_view text_;
    bool blankLastLineIsNoLine_;
    std::size_t next_ = 0;
    // Views alone keep the list small: a line's place in the text is where its view points.
    std::vector<std::string_view> lines_;
};

// One marker within one search: its lines, and for an expression marker each line compiled when it
// is first compared, or the error that compile gave.
class Marker {
public:
    Marker(std::string_view text, const vlm::MarkerRules& rules, const vlm::LineBlockRules& search,
           CKVBSearchPattern& pattern, const vlm::RegexpErrorSink& errors)
        : rules_(rules), search_(search), pattern_(pattern), errors_(errors), text_(text) {
        // This Lines is temporary; the views copied from it point into the marker text and stay
        // valid after it is gone.
        Lines lines(text, search_.blankLastLineIsNoLine);
        const std::size_t count = lines.Count();
        for (std::size_t i = 0; i < count; ++i) {
            lines_.push_back(lines[i]);
            blank_.push_back(lines.Blank(i));
        }
        if (rules_.test == vlm::MarkerTest::RegExp)
            expressions_.resize(count);
    }

    std::size_t LineCount() const { return lines_.size(); }

    // The first data line from `from` on at which the marker matches, or -1.
    long Find(Lines& data, std::size_t from) {
        if (lines_.empty())
            return -1;
        for (std::size_t at = from; data.Has(at); ++at) {
            // Without markerMayRunPastData the whole marker must fit: three marker lines cannot
            // match at the last but one data line, nor anywhere later.
            if (!search_.markerMayRunPastData && !data.Has(at + lines_.size() - 1))
                return -1;
            bool matches = true;
            // When the data runs out first, the marker lines left over count as matched, so the
            // hit may reach past the last data line.
            for (std::size_t i = 0; matches && i < lines_.size() && data.Has(at + i); ++i)
                matches = Matches(data[at + i], i);
            if (matches)
                return static_cast<long>(at);
        }
        return -1;
    }

private:
    struct Expression {
        bool compiled = false;
        vlm::CompiledExpression regex;
        std::optional<vlm::RegexpError> error;
    };

    bool Matches(std::string_view line, std::size_t i) {
        const std::string_view part = lines_[i];
        switch (rules_.test) {
        case vlm::MarkerTest::RegExp:
            return ExpressionMatches(line, i);
        case vlm::MarkerTest::Wildcards:
            return vlm::WildcardMatches(line, part, true);
        case vlm::MarkerTest::WholeText:
            return vlm::TextEqual(line, part, rules_.matchCase);
        case vlm::MarkerTest::LineStart:
            return vlm::TextPrefix(line, part, rules_.matchCase).has_value();
        case vlm::MarkerTest::Contains:
            break;
        }
        // blank_ comes from the uncut marker line, so this rule does not apply to one that is
        // empty only because of a leading NUL.
        if (blank_[i] && search_.blankContainsLineNeverMatches)
            return false;
        // As strstr: the empty part is in every line, the empty one too.
        return vlm::TextFind(line, part, rules_.matchCase).has_value();
    }

    bool ExpressionMatches(std::string_view line, std::size_t i) {
        Expression& expression = expressions_[i];
        vlm::RegexpError error;
        if (!expression.compiled) {
            // Set before the compile, so that a failing expression is tried once and its error
            // kept for later comparisons.
            expression.compiled = true;
            if (!vlm::CatchRegexpErrors([&] { expression.regex = pattern_.CompileExpression(Source(i)); },
                                        error)) {
                expression.error = error;
                Report(error);
                return false;
            }
        } else if (expression.error) {
            // The kept error is reported again for each further line compared, or else only the
            // first time.
            if (search_.reportEveryFailedCompile)
                Report(*expression.error);
            return false;
        }
        bool matched = false;
        if (!vlm::CatchRegexpErrors(
                [&] {
                    boost::cmatch results;
                    matched =
                        pattern_.Match(expression.regex, line.data(), line.data() + line.size(), results);
                },
                error)) {
            // A failure while matching is not kept: this line counts as no match, and the next one
            // runs the expression again.
            error.expression = std::string(Source(i));
            Report(error);
            return false;
        }
        return matched;
    }

    // What expression line i compiles from.
    std::string_view Source(std::size_t i) const {
        if (blank_[i] && search_.blankExpressionLineTakesRest)
            return text_.substr(static_cast<std::size_t>(lines_[i].data() - text_.data()));
        return lines_[i];
    }

    void Report(const vlm::RegexpError& error) {
        if (errors_)
            errors_(error);
    }

    const vlm::MarkerRules& rules_;
    const vlm::LineBlockRules& search_;
    CKVBSearchPattern& pattern_;
    const vlm::RegexpErrorSink& errors_;
    std::string_view text_;
    std::vector<std::string_view> lines_;
    std::vector<bool> blank_;
    std::vector<Expression> expressions_;
};

} // namespace

// With data "a\nS\nb\nE\nc" and whole-line markers "S" and "E", startLine is 1, first 2 and
// endLine 3; without marker text the block is "b\r\n" and consumed is 8.
vlm::LineBlock vlm::FindLineBlock(std::string_view data, std::string_view startText, std::string_view endText,
                                  const LineBlockRules& rules, CKVBBlockPattern& patterns,
                                  const RegexpErrorSink& errors) {
    Lines lines(data, rules.blankLastLineIsNoLine);
    Marker startMarker(startText, rules.startMarker, rules, patterns.Start(), errors);
    Marker endMarker(endText, rules.endMarker, rules, patterns.End(), errors);
    // Counting cuts all the data, so it is put off until the last line is really needed.
    const auto lastLine = [&lines] { return static_cast<long>(lines.Count()) - 1; };
    LineBlock result;
    for (std::size_t base = 0; lines.Has(base);) {
        long first = static_cast<long>(base);
        long startLine = -1;
        if (rules.startAfterMarker) {
            startLine = startMarker.Find(lines, base);
            if (startLine < 0)
                return result;
            // May lie past the data when the start marker ran over its end; the end search then
            // finds nothing.
            first = startLine + static_cast<long>(startMarker.LineCount());
        }
        long last = -1;
        long endLine = -1;
        if (rules.end != BlockEnd::DataEnd) {
            const long at = endMarker.Find(lines, static_cast<std::size_t>(first));
            if (at >= 0) {
                last = at - 1;
                endLine = at + static_cast<long>(endMarker.LineCount()) - 1;
                // An end marker that ran past the data is held to the last line, as the lines up
                // to endLine are read below.
                if (!lines.Has(static_cast<std::size_t>(endLine)))
                    endLine = lastLine();
            } else if (rules.end == BlockEnd::Marker) {
                return result;
            }
        }
        // Reached when the block runs to the data's end by rule, or when the end marker is
        // optional and was not found.
        if (endLine < 0)
            last = endLine = lastLine();
        if (rules.startMarker.includeText && startLine >= 0)
            first = startLine;
        if (rules.endMarker.includeText)
            last = endLine;

        std::string block;
        for (long i = first; i <= last; ++i) {
            const std::string_view text = lines[static_cast<std::size_t>(i)];
            if (text.empty() && rules.removeEmptyLines)
                continue;
            block += text;
            // Every line gets CR LF, whatever ended it in the data, and so does a last line that
            // had no line end.
            block += "\r\n";
        }
        // Set before the empty-block test, so if no later block is found the result has no text
        // but still tells how far the skipped blocks reached.
        result.consumed = lines.EndOf(static_cast<std::size_t>(endLine));
        // endLine is never before base, so each round moves forward and the loop ends.
        base = static_cast<std::size_t>(endLine) + 1;
        if (block.empty() && rules.ignoreEmptyBlocks)
            continue;
        result.text = std::move(block);
        return result;
    }
    return result;
}

// Owns copies of the rules and the sink, but only refers to the texts and the patterns, which the
// caller must keep alive.
struct vlm::LineMarkerSearch::State {
    State(std::string_view data, std::string_view startText, std::string_view endText,
          const LineBlockRules& searchRules, CKVBBlockPattern& patterns, RegexpErrorSink errorSink)
        : rules(searchRules), errors(std::move(errorSink)), lines(data, rules.blankLastLineIsNoLine),
          start(startText, rules.startMarker, rules, patterns.Start(), errors),
          end(endText, rules.endMarker, rules, patterns.End(), errors) {}

    // The markers refer to the rules and the sink, so these come first.
    const LineBlockRules rules;
    const RegexpErrorSink errors;
    Lines lines;
    Marker start;
    Marker end;
};

vlm::LineMarkerSearch::LineMarkerSearch(std::string_view data, std::string_view startText,
                                        std::string_view endText, const LineBlockRules& rules,
                                        CKVBBlockPattern& patterns, RegexpErrorSink errors)
    : state_(std::make_unique<State>(data, startText, endText, rules, patterns, std::move(errors))) {}

// Defined here because destroying the unique_ptr needs the complete State.
vlm::LineMarkerSearch::~LineMarkerSearch() = default;

// Gives a line index or -1. Compiled expressions and cut lines are kept between calls, and from
// may go back to an earlier line.
long vlm::LineMarkerSearch::FindStart(std::size_t from) {
    return state_->start.Find(state_->lines, from);
}

long vlm::LineMarkerSearch::FindEnd(std::size_t from) {
    return state_->end.Find(state_->lines, from);
}

std::size_t vlm::LineMarkerSearch::StartMarkerLines() const {
    return state_->start.LineCount();
}

std::size_t vlm::LineMarkerSearch::EndMarkerLines() const {
    return state_->end.LineCount();
}

std::size_t vlm::LineMarkerSearch::LineOffset(long i) {
    Lines& lines = state_->lines;
    if (i < 0 || !lines.Has(static_cast<std::size_t>(i)))
        return lines.Size();
    return lines.StartOf(static_cast<std::size_t>(i));
}
