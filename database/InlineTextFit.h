// How much of a value an inline text parameter takes: the binding's maximum length in bytes holds the
// text and its terminator. A cut never parts a character: the ANSI code page is UTF-8, so a cut by bytes
// could end inside a character, and a cut by UTF-16 units between the halves of a surrogate pair; either
// would hand the database text that is not valid.
#pragma once

#include "platform/oledb/OleDb.h"

#include <cstddef>
#include <string_view>

// Bytes of ansi for a DBTYPE_STR binding.
std::size_t KVBInlineTextFit(std::string_view ansi, DBLENGTH maxLength);
// UTF-16 units of wide for a DBTYPE_WSTR binding.
std::size_t KVBInlineTextFit(std::u16string_view wide, DBLENGTH maxLength);
