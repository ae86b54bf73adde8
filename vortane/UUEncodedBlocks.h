// Uuencoded files inside plain text: a line "begin", a blank, three digits (the mode), a blank and
// the file name, then the encoded lines, up to a line that starts with "end".
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace vlm {

struct UUEncodedBlock {
    std::string_view name;  // as written: up to the first space, TAB, CR or LF
    std::size_t start = 0;  // offset of the first encoded line: the first byte after the begin line
                            // and the blanks and control bytes after it
    std::size_t length = 0; // up to the LF before "end"
};

// The blocks in text, in order. A "begin" line is found only after an LF, so never on the text's
// first line. The scan ends at the first "begin" line that is not followed by a blank, three digits
// and a blank (such as a line starting with "beginning"), and a block without an "end" line is
// skipped. Linear in the text's length.
std::vector<UUEncodedBlock> FindUUEncodedBlocks(std::string_view text);

} // namespace vlm
