// Uudecoding of the lines between a "begin" line and its "end" line (without either).
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

// Each line is a length character followed by the encoded characters; a character c has the value
// (c - 32) mod 64, so "`" and the space are both 0. Leading controls and blanks are skipped, and so
// are a space, TAB, CR or LF where a length character is due. A length of 0 ends the data. A line whose
// length differs from the first line's ends the data when a CR lies within that many bytes after its
// length character (the length cannot be right). Characters a line's length leaves over are read as
// the next length character. The lengths are not trusted: decoding stops where the text ends, keeping
// the bytes whose characters are there. No terminator is written.
// -1 (nothing written, count 0) when the destination is below 3 * floor((n + 3) / 4); otherwise 0.
int KVBUUDecode(std::string_view source, std::span<char> destination, std::size_t& count);

namespace vlm {
std::string UUDecode(std::string_view lines);

// The encoded lines of a body sent as x-uuencode. Mailers write the whole block, from its "begin"
// line ("begin", a blank, the mode, a blank and the file name) to its "end" line: when the body
// opens with such a line (after blanks and line breaks), the lines start behind it; otherwise the
// body is the lines. The "end" line needs no cutting: the zero-length line before it ends the data.
std::string_view UUEncodedLines(std::string_view body);
} // namespace vlm
