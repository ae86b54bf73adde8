#include "parsers/BlockSearch.h"

#include "framework/search/Wildcard.h"
#include "framework/text/TextBuffer.h"

#include <algorithm>

namespace {

bool SameByte(char x, char y, bool matchCase) {
    return matchCase ? x == y : vlm::AsciiToLower(x) == vlm::AsciiToLower(y);
}

bool Equal(std::string_view a, std::string_view b, bool matchCase) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [matchCase](char x, char y) { return SameByte(x, y, matchCase); });
}

bool Contains(std::string_view line, std::string_view part, bool matchCase) {
    return std::search(line.begin(), line.end(), part.begin(), part.end(),
                       [matchCase](char x, char y) { return SameByte(x, y, matchCase); }) != line.end();
}

// One marker's comparisons within one search. A regular-expression marker keeps the line last
// compiled into its pattern, and the lines that do not compile.
class MarkerComparer {
public:
    MarkerComparer(const std::vector<std::string_view>& marker, LONG bits, CKVBSearchPattern& pattern,
                   const vlm::RegexpErrorSink& errors)
        : marker_(marker), bits_(bits), pattern_(pattern), errors_(errors), broken_(marker.size(), false) {}

    bool Matches(std::string_view line, std::size_t index) {
        const std::string_view part = marker_[index];
        const bool matchCase = bits_ & KVBBlockMatchCase;
        if (bits_ & KVBBlockRegExp)
            return RegexpMatches(line, index);
        if (bits_ & KVBBlockWildcards)
            return vlm::WildcardMatches(line, part, true);
        if (bits_ & KVBBlockWholeText)
            return Equal(line, part, matchCase);
        if (bits_ & KVBBlockLineStart)
            return line.size() >= part.size() && Equal(line.substr(0, part.size()), part, matchCase);
        return Contains(line, part, matchCase);
    }

private:
    bool RegexpMatches(std::string_view line, std::size_t index) {
        if (broken_[index])
            return false;
        vlm::RegexpError error;
        if (compiled_ != static_cast<long>(index)) {
            compiled_ = -1;
            const std::string part(marker_[index]);
            if (!vlm::CatchRegexpErrors([&] { pattern_.Compile(part.c_str()); }, error)) {
                Report(error);
                broken_[index] = true;
                return false;
            }
            compiled_ = static_cast<long>(index);
        }
        bool matched = false;
        if (!vlm::CatchRegexpErrors(
                [&] {
                    boost::cmatch results;
                    matched = pattern_.Match(line.data(), line.data() + line.size(), results);
                },
                error)) {
            Report(error);
            return false;
        }
        return matched;
    }

    void Report(const vlm::RegexpError& error) {
        if (errors_)
            errors_(error);
    }

    const std::vector<std::string_view>& marker_;
    LONG bits_;
    CKVBSearchPattern& pattern_;
    const vlm::RegexpErrorSink& errors_;
    std::vector<bool> broken_;
    long compiled_ = -1;
};

} // namespace

std::vector<std::string_view> vlm::BlockLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t lineEnd = text.find('\n', start);
        const std::size_t next = lineEnd == std::string_view::npos ? text.size() : lineEnd + 1;
        if (lineEnd == std::string_view::npos)
            lineEnd = text.size();
        const std::string_view line = text.substr(start, lineEnd - start);
        lines.push_back(line.substr(0, std::min(line.size(), line.find('\r'))));
        start = next;
    }
    return lines;
}

long vlm::FindMarker(const std::vector<std::string_view>& data, const std::vector<std::string_view>& marker,
                     long first, LONG bits, CKVBSearchPattern& pattern, const RegexpErrorSink& errors) {
    if (marker.empty() || data.empty())
        return -1;
    MarkerComparer comparer(marker, bits, pattern, errors);
    const long count = static_cast<long>(data.size());
    const long lines = static_cast<long>(marker.size());
    for (long at = std::max(first, 0L); at + lines <= count; ++at) {
        long i = 0;
        while (i < lines && comparer.Matches(data[at + i], static_cast<std::size_t>(i)))
            ++i;
        if (i == lines)
            return at;
    }
    return -1;
}

std::optional<std::string> vlm::FindBlock(std::string_view text, LONG flags, std::string_view startText,
                                          std::string_view endText, CKVBBlockPattern& patterns,
                                          const RegexpErrorSink& errors) {
    const std::vector<std::string_view> data = BlockLines(text);
    const std::vector<std::string_view> startMarker = BlockLines(startText);
    const std::vector<std::string_view> endMarker = BlockLines(endText);
    const long count = static_cast<long>(data.size());
    const LONG startBits = flags & 0xFFFF;
    const LONG endBits = flags >> KVBBlockEndShift;
    long base = 0;
    for (;;) {
        long first = base;
        long startLine = -1;
        if (KVBBlockStartMode(flags) == KVBBlockStartDefined) {
            startLine = FindMarker(data, startMarker, base, startBits, patterns.Start(), errors);
            if (startLine < 0)
                return std::nullopt;
            first = startLine + static_cast<long>(startMarker.size());
        }
        long last = count - 1;
        long endLine = count - 1;
        const LONG endMode = KVBBlockEndMode(flags);
        if (endMode == KVBBlockEndDefined || endMode == KVBBlockEndDefinedOrEnd) {
            const long at = FindMarker(data, endMarker, first, endBits, patterns.End(), errors);
            if (at >= 0) {
                last = at - 1;
                endLine = at + static_cast<long>(endMarker.size()) - 1;
            } else if (endMode == KVBBlockEndDefined) {
                return std::nullopt;
            }
        }
        if (endLine < 0)
            return std::nullopt;
        if ((flags & KVBBlockIncludeText) && startLine >= 0)
            first = startLine;
        if (endBits & KVBBlockIncludeText)
            last = endLine;

        std::string block;
        for (long i = first; i <= last; ++i) {
            if (data[i].empty() && (flags & KVBBlockRemoveEmptyLines))
                continue;
            block += data[i];
            block += "\r\n";
        }
        if (block.empty() && (flags & KVBBlockIgnoreEmptyBlocks)) {
            if (endLine + 1 >= count)
                return std::nullopt;
            base = endLine + 1;
            continue;
        }
        return block;
    }
}
