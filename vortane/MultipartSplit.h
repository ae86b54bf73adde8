// Cutting a multipart body at its boundary delimiters, in time linear in the body.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vlm {

// Finds a fixed delimiter ("--" followed by the boundary) in byte text. The search keeps a failure
// table (Knuth-Morris-Pratt), so even a hostile boundary as long as the body costs no more than a
// pass over the searched bytes.
class DelimiterSearch {
public:
    explicit DelimiterSearch(std::string delimiter);
    const std::string& Delimiter() const { return delimiter_; }
    // The offset of the first occurrence at or after from, or npos.
    std::size_t Find(std::string_view text, std::size_t from) const;

private:
    std::string delimiter_;
    std::vector<std::size_t> fallback_;
};

// One body part as offsets into the searched window: its bytes are [start, end).
struct PartRange {
    std::size_t start = 0;
    std::size_t end = 0;
};

// The next body part at or after from, or nothing when there is none.
//
// Only an occurrence at the start of a line counts (RFC 2046). The part opens behind the first one,
// its blanks and one CR and one LF. An occurrence followed by "--" is the close delimiter: no part
// opens there, so the epilogue is never taken for a part. The part ends at the next delimiter line:
// the delimiter followed by optional "--", optional blanks (transport padding), then CR LF, a bare
// LF or the window's end; an occurrence followed by anything else (a longer boundary) is passed
// over. The line break in front of the ending occurrence (LF, or CR LF) belongs to the delimiter.
// When no delimiter line follows (a body cut short before its close delimiter), the part runs to
// the window's end, less one final line break (LF or CR LF; a lone CR stays), as if the delimiter
// followed.
std::optional<PartRange> SplitMultipartBody(std::string_view window, std::size_t from,
                                            const DelimiterSearch& delimiter);

} // namespace vlm
