// The physical lines of a message's header as the message object's header list reads them, and the
// header block they make: the one reading of the engine's header edits and the broker's rewritten
// answers, so a block the rules rewrote replaces exactly the bytes it was read from.
//
// A line ends in LF, CR LF or a lone CR; a run of CRs before a LF stays in the line but for the CR the
// LF takes. The header block ends at the first empty line.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

struct KVBHeaderLine {
    std::size_t start;
    std::size_t contentEnd; // where the line break starts
    std::size_t end;        // behind the line break
};

class KVBHeaderLines {
public:
    explicit KVBHeaderLines(std::string_view text) : text_(text) {}

    // The next line; none at the end of the text. A last line without a break ends at the text's end.
    std::optional<KVBHeaderLine> Next();

private:
    // text_[at] is a CR: it ends a line unless its run of CRs is followed by a LF.
    bool EndsLine(std::size_t at);

    std::string_view text_;
    std::size_t position_ = 0;
    std::size_t runEnd_ = 0;
    bool runBeforeLineFeed_ = false;
};

// The bytes of the header block that opens message: up to the start of the empty line that ends it, or
// the whole text when it has none.
std::size_t KVBHeaderBlockLength(std::string_view message);
// The header block as read: those bytes, a last line without a break given CR LF; so the start of
// message, or all of it followed by CR LF.
std::string KVBHeaderBlock(std::string_view message);
