#include "vortane/MultipartSplit.h"

#include <utility>

namespace vlm {

DelimiterSearch::DelimiterSearch(std::string delimiter)
    : delimiter_(std::move(delimiter)), fallback_(delimiter_.size() + 1, 0) {
    std::size_t matched = 0;
    for (std::size_t at = 1; at < delimiter_.size(); ++at) {
        while (matched > 0 && delimiter_[at] != delimiter_[matched])
            matched = fallback_[matched];
        if (delimiter_[at] == delimiter_[matched])
            ++matched;
        fallback_[at + 1] = matched;
    }
}

std::size_t DelimiterSearch::Find(std::string_view text, std::size_t from) const {
    if (delimiter_.empty())
        return from <= text.size() ? from : std::string_view::npos;
    std::size_t matched = 0;
    for (std::size_t at = from; at < text.size(); ++at) {
        while (matched > 0 && text[at] != delimiter_[matched])
            matched = fallback_[matched];
        if (text[at] == delimiter_[matched])
            ++matched;
        if (matched == delimiter_.size())
            return at + 1 - matched;
    }
    return std::string_view::npos;
}

namespace {

bool StartsWithAt(std::string_view text, std::size_t at, std::string_view prefix) {
    return at <= text.size() && text.substr(at).starts_with(prefix);
}

// True when the bytes at `at` (just behind an occurrence) finish a delimiter line.
bool StartsLine(std::string_view window, std::size_t at) {
    return at == 0 || window[at - 1] == '\n';
}

// The next occurrence at or after from that starts a line, or npos.
std::size_t FindAtLineStart(std::string_view window, std::size_t from, const DelimiterSearch& delimiter) {
    const std::string_view text = delimiter.Delimiter();
    if (text.find('\n') != std::string_view::npos) {
        std::size_t at = delimiter.Find(window, from);
        while (at != std::string_view::npos && !StartsLine(window, at))
            at = delimiter.Find(window, at + text.size());
        return at;
    }
    // Without a LF a delimiter that starts a line lies within it, so the comparison at a line's
    // start stops inside that line: one pass over the window, however hostile the boundary.
    if (from > window.size())
        return std::string_view::npos;
    std::size_t at = from;
    if (!StartsLine(window, at)) {
        at = window.find('\n', at);
        if (at == std::string_view::npos)
            return at;
        ++at;
    }
    // Most lines differ from the delimiter in their first byte.
    while (at == window.size() || window[at] != text[0] || !StartsWithAt(window, at, text)) {
        at = window.find('\n', at);
        if (at == std::string_view::npos)
            return at;
        ++at;
    }
    return at;
}

std::size_t SkipBlanks(std::string_view window, std::size_t at) {
    while (at < window.size() && (window[at] == ' ' || window[at] == '\t'))
        ++at;
    return at;
}

bool EndsDelimiterLine(std::string_view window, std::size_t at) {
    if (StartsWithAt(window, at, "--"))
        at += 2;
    at = SkipBlanks(window, at);
    return at == window.size() || window[at] == '\n' || StartsWithAt(window, at, "\r\n");
}

} // namespace

std::optional<PartRange> SplitMultipartBody(std::string_view window, std::size_t from,
                                            const DelimiterSearch& delimiter) {
    const std::size_t length = delimiter.Delimiter().size();
    const std::size_t opening = FindAtLineStart(window, from, delimiter);
    if (opening == std::string_view::npos)
        return std::nullopt;
    std::size_t start = opening + length;
    if (StartsWithAt(window, start, "--"))
        return std::nullopt;
    start = SkipBlanks(window, start);
    if (start < window.size() && window[start] == '\r')
        ++start;
    if (start < window.size() && window[start] == '\n')
        ++start;

    std::size_t closing = FindAtLineStart(window, start, delimiter);
    while (closing != std::string_view::npos && !EndsDelimiterLine(window, closing + length))
        closing = FindAtLineStart(window, closing + length, delimiter);
    std::size_t end = closing == std::string_view::npos ? window.size() : closing;
    // A lone CR at the window's end is the part's own byte: cut, it could leave a delimiter at the
    // part's end that assembling would complete into a delimiter line.
    const bool lineBreak = closing != std::string_view::npos || (end > start && window[end - 1] == '\n');
    if (end > start && window[end - 1] == '\n')
        --end;
    if (lineBreak && end > start && window[end - 1] == '\r')
        --end;
    return PartRange{start, end};
}

} // namespace vlm
