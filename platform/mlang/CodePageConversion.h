// Conversion between the rows of the code-page table and UTF-16 the way the multi-language service
// does it (see MultiLanguage.h): 65001 keeps every byte, the auto-select pages detect what they
// decode, HZ goes through its shift sequences, the other rows through iconv.
#pragma once

#include "platform/win32/CodePageTable.h"

#include <functional>
#include <string>
#include <string_view>

namespace vlm {
// True when every converter the row (one of CodePages()) needs is at hand; decided once per process
// and row, when the row is first asked about. Safe from any thread.
bool CanConvert(const CodePageInfo& page);
// Undecodable bytes become U+FFFD; nothing fails once CanConvert holds.
std::u16string DecodeCodePage(const CodePageInfo& page, std::string_view bytes);
// DecodeCodePage handed to piece in pieces of whole characters, for the rows iconv reads as it goes;
// false, with nothing handed, for the rows that are read whole (65001, the auto-select pages, HZ).
bool DecodeCodePagePieces(const CodePageInfo& page, std::string_view bytes,
                          const std::function<void(std::u16string_view)>& piece);
// Characters the page lacks, and lone surrogates, become the page's '?'.
std::string EncodeCodePage(const CodePageInfo& page, std::u16string_view wide);
} // namespace vlm
