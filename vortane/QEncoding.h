// The "Q" encoding of encoded words in header fields (RFC 2047, 4.2).
//
// Both functions write only what fits into the destination and always report the full length through
// `count`, so a call with an empty destination measures. A zero byte follows the text when it fits.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

// Copies 0x21-0x3C, 0x3E, 0x40-0x5E and 0x60-0x7E, writes a space as "_" and every other byte
// ("=", "?", "_", controls, 0x7F and up) as "=" and two upper-case hexadecimal digits. An escape is
// written whole or not at all. Returns 0.
int KVBQEncode(std::string_view source, std::span<char> destination, std::size_t& count);

// Turns "_" into a space and "=" with two upper-case hexadecimal digits into their byte; copies
// 0x21-0x3C, 0x3E, 0x40-0x5E, 0x60-0x7E and 0xA0-0xFF; drops controls, the space, "?", 0x7F and
// 0x80-0x9F. An "=" without two such digits after it is copied, decoding goes on with the next byte and
// the result is -1 (lower-case digits are such a case); otherwise 0.
int KVBQDecode(std::string_view source, std::span<char> destination, std::size_t& count);

namespace vlm {
std::string QEncode(std::string_view bytes);
// The result of KVBQDecode; `bytes` holds the whole output either way.
int QDecode(std::string_view text, std::string& bytes);
} // namespace vlm
