// BSTR arguments and results of the MIME classes: inside the library every text is a byte string in
// the ANSI code page, converted on entry and on exit.
#pragma once

#include "platform/com/Bstr.h"

#include <string>
#include <string_view>

namespace vlm {
// The ANSI bytes of a BSTR argument; null reads as empty.
std::string AnsiOfBstr(BSTR text);
// Stores a new BSTR of the bytes' text in *out (which must not be null). Throws std::bad_alloc.
void StoreAnsiAsBstr(std::string_view bytes, BSTR* out);
} // namespace vlm
