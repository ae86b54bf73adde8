// Base64 with the RFC 2045 alphabet, for bodies (76-column lines) and encoded words (one run).
//
// Every function writes into a caller's buffer and reports the bytes produced through `count` (a
// terminating zero byte, where one is written, is not counted). Each returns 0 on success and -1 when
// the buffer is below the capacity it names; then nothing is written and `count` is 0.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

// True for "A"-"Z", "a"-"z", "0"-"9", "+" and "/"; false for every other byte, "=" included.
bool KVBBase64Check(unsigned char c);

// Body form: CR LF after every 76 characters that come from complete 3-byte groups (the padded last
// group never breaks a line), then a closing CR LF and a zero byte. So the text always ends with CR LF,
// and with an empty line when the source length is a nonzero multiple of 57. No bytes give CR LF.
// Capacity: 4g + floor(8g / 76) + 3 with g = ceil(n / 3).
int KVBBase64Encode(std::string_view source, std::span<char> destination, std::size_t& count);

// One run without line breaks, closed by a zero byte; count 4g. Capacity: 4g + 1.
int KVBBase64EncodeNoBreaks(std::string_view source, std::span<char> destination, std::size_t& count);

// Decodes groups of four alphabet characters; every other byte but "=" is ignored, as RFC 2045 asks of
// a reader (line breaks, blanks, and stray bytes such as a full stop). The first "=" ends the data, and
// so does the end of the text: a final group of two or three characters gives one or two bytes with or
// without its padding, a lone final character gives nothing. No terminator is written.
// Capacity: 3 * floor((n + 3) / 4).
int KVBBase64Decode(std::string_view source, std::span<char> destination, std::size_t& count);

namespace vlm {
// Whole-string forms of the above, sized by need.
std::string Base64Encode(std::string_view bytes);
std::string Base64EncodeNoBreaks(std::string_view bytes);
std::string Base64Decode(std::string_view text);
} // namespace vlm
