// The code pages reachable by their Windows numbers, one row each. The conversions read the iconv name;
// the charset names label text in that code page (a message's MIME charset, a web page's charset).
#pragma once

#include "platform/com/Types.h"

#include <span>

namespace vlm {
struct CodePageInfo {
    UINT number;
    const char* iconvName;
    const char* headerCharset;
    const char* webCharset;
    const char* description;
};

// Every row, ordered by number.
std::span<const CodePageInfo> CodePages();
// The row for a Windows code-page number (not CP_ACP and the other symbolic values); null if none.
const CodePageInfo* FindCodePage(UINT number);
} // namespace vlm
