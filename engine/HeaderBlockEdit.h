// The header block of a message as its source wrote it, and changes of single fields made in place.
//
// The header list reads a block into one pair per name, with repeated fields joined and names in the
// spelling of their first occurrence; written back from the list, a block loses the order of its
// trace fields, its spellings and its blanks, which breaks signatures over it. So the block is kept
// as read and only the fields whose value changed are written again, where they stand.
//
// Lines end in LF, CR LF or a lone CR (a run of CRs before a LF stays in the line, as the header
// list reads it: framework/text/HeaderLines.h); a line that starts with a blank continues the field
// before it. A field is a line
// with a colon and no blank before it; any other line (a leading "From " envelope line) is kept.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vlm {

// The header block that opens message, up to the empty line that ends it (not included), or the
// whole text when it has none; a last line without a line break gets CR LF.
std::string HeaderBlockAsRead(std::string_view message);

// A field whose value differs from the block's: its occurrences joined as the header list joins
// them (CR LF LF between two), or none when the field is gone.
struct HeaderFieldChange {
    std::string name; // the spelling of occurrences the block does not have yet
    std::optional<std::string> value;
};

// block with the changed fields written where they stand: an occurrence keeps its place, spelling
// and line break, and its bytes when its value stayed; occurrences beyond the new value's are
// dropped, further ones follow the field's last occurrence, and a field the block lacks ends it.
// Names match in any ASCII letter case; fields without a change stay byte for byte.
std::string EditHeaderBlock(std::string_view block, const std::vector<HeaderFieldChange>& changes);

} // namespace vlm
