// The code pages reachable by their Windows numbers, one row each. The conversions read the iconv name;
// the charset names label text in that code page (a message's header and body, a web page), and they
// and the aliases are what a charset name is looked up by.
#pragma once

#include "platform/com/Types.h"

#include <span>
#include <string_view>

namespace vlm {
// What serves a row besides the multi-language service, which converts every row.
enum CodePageUse : unsigned {
    kUseNls = 0x1,      // MultiByteToWideChar, WideCharToMultiByte and IsValidCodePage
    kUseMailNews = 0x2, // offered to mail and news clients
};

struct CodePageInfo {
    UINT number;
    // The iconv charset for both directions. The multi-language service reads three rows its own
    // way: the auto-select pages (50932, 50949) only encode with it and detect what they decode, and
    // HZ (52936) carries GB2312 text between its shift sequences.
    const char* iconvName;
    const char* headerCharset; // also the body charset: mail labels both with one name
    const char* webCharset;
    const char* description;
    // The Windows code page whose fonts the row shares; each Unicode encoding is its own family.
    UINT family;
    const char* aliases; // further names, separated by spaces
    unsigned uses;       // CodePageUse bits
};

// Every row, ordered by number.
std::span<const CodePageInfo> CodePages();
// The row for a Windows code-page number (not CP_ACP and the other symbolic values); null if none.
const CodePageInfo* FindCodePage(UINT number);
// The row a charset name or alias stands for, compared without regard to ASCII case; a name that
// several rows carry belongs to the lowest-numbered one ("iso-2022-jp" is 50220, not 50221). Null for
// a name no row carries: nothing is trimmed or guessed.
const CodePageInfo* FindCharset(std::string_view name);
} // namespace vlm
