// Text between BSTRs and Duktape strings.
//
// Duktape keeps strings as CESU-8: every UTF-16 unit below U+0800 in one or two bytes and every
// other unit, surrogates included, in three. Encoding unit by unit makes every BSTR, lone
// surrogates too (the ANSI code page turns undecodable bytes into U+DC80..U+DCFF), survive
// BSTR -> script -> BSTR unchanged. Decoding also accepts four-byte UTF-8 (as a surrogate pair)
// and turns every byte that starts no valid sequence into U+DC00 plus the byte, so no input fails.
//
// The encoder and decoder write into caller-sized buffers and allocate nothing, so they can run
// inside Duktape calls that may unwind with longjmp.
#pragma once

#include "platform/com/Types.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace vlm::script {
std::size_t CesuLength(const OLECHAR* units, std::size_t count) noexcept;
// Writes exactly CesuLength(units, count) bytes.
void EncodeCesu(const OLECHAR* units, std::size_t count, char* out) noexcept;

std::size_t Utf16LengthOfCesu(const char* bytes, std::size_t count) noexcept;
// Writes exactly Utf16LengthOfCesu(bytes, count) units.
void DecodeCesu(const char* bytes, std::size_t count, OLECHAR* out) noexcept;

std::string ToCesu(std::u16string_view text);
std::u16string FromCesu(std::string_view bytes);
} // namespace vlm::script
