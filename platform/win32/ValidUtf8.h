// Text that must be valid UTF-8 (a UTF-8 database, the process's own text) from bytes that may not be:
// each byte that is no part of valid UTF-8, 8-bit text whose charset was not declared or was declared
// wrongly, is read as Windows-1252, as mail readers and browsers read it.
#pragma once

#include <string>
#include <string_view>

namespace vlm {
// True when every byte belongs to a valid UTF-8 sequence.
bool IsValidUtf8(std::string_view bytes);
// bytes themselves when valid, else with each stray byte as the UTF-8 of its Windows-1252 character.
std::string ValidUtf8(std::string bytes);
} // namespace vlm
