#include "platform/win32/CodePageTable.h"

#include <algorithm>

namespace {
// Kept ordered by number for the binary search.
constexpr vlm::CodePageInfo kCodePages[] = {
    {437, "IBM437", "ibm437", "ibm437", "OEM United States"},
    {850, "IBM850", "ibm850", "ibm850", "OEM Multilingual Latin 1"},
    {866, "IBM866", "cp866", "cp866", "OEM Russian"},
    {874, "CP874", "windows-874", "windows-874", "Thai (Windows)"},
    {932, "CP932", "shift_jis", "shift_jis", "Japanese (Shift-JIS)"},
    {936, "CP936", "gb2312", "gb2312", "Chinese Simplified (GB2312)"},
    {949, "CP949", "ks_c_5601-1987", "ks_c_5601-1987", "Korean"},
    {950, "CP950", "big5", "big5", "Chinese Traditional (Big5)"},
    {1200, "UTF-16LE", "utf-16le", "utf-16le", "Unicode"},
    {1201, "UTF-16BE", "utf-16be", "utf-16be", "Unicode (Big-Endian)"},
    {1250, "CP1250", "windows-1250", "windows-1250", "Central European (Windows)"},
    {1251, "CP1251", "windows-1251", "windows-1251", "Cyrillic (Windows)"},
    {1252, "CP1252", "windows-1252", "windows-1252", "Western European (Windows)"},
    {1253, "CP1253", "windows-1253", "windows-1253", "Greek (Windows)"},
    {1254, "CP1254", "windows-1254", "windows-1254", "Turkish (Windows)"},
    {1255, "CP1255", "windows-1255", "windows-1255", "Hebrew (Windows)"},
    {1256, "CP1256", "windows-1256", "windows-1256", "Arabic (Windows)"},
    {1257, "CP1257", "windows-1257", "windows-1257", "Baltic (Windows)"},
    {1258, "CP1258", "windows-1258", "windows-1258", "Vietnamese (Windows)"},
    {1361, "JOHAB", "johab", "johab", "Korean (Johab)"},
    {10000, "MACINTOSH", "macintosh", "macintosh", "Western European (Mac)"},
    {10007, "MAC-CYRILLIC", "x-mac-cyrillic", "x-mac-cyrillic", "Cyrillic (Mac)"},
    {10029, "MAC-CENTRALEUROPE", "x-mac-ce", "x-mac-ce", "Central European (Mac)"},
    {12000, "UTF-32LE", "utf-32le", "utf-32le", "Unicode (UTF-32)"},
    {12001, "UTF-32BE", "utf-32be", "utf-32be", "Unicode (UTF-32 Big-Endian)"},
    {20127, "ANSI_X3.4-1968", "us-ascii", "us-ascii", "US-ASCII"},
    {20866, "KOI8-R", "koi8-r", "koi8-r", "Cyrillic (KOI8-R)"},
    {21866, "KOI8-U", "koi8-u", "koi8-u", "Cyrillic (KOI8-U)"},
    {28591, "ISO-8859-1", "iso-8859-1", "iso-8859-1", "Western European (ISO)"},
    {28592, "ISO-8859-2", "iso-8859-2", "iso-8859-2", "Central European (ISO)"},
    {28593, "ISO-8859-3", "iso-8859-3", "iso-8859-3", "Latin 3 (ISO)"},
    {28594, "ISO-8859-4", "iso-8859-4", "iso-8859-4", "Baltic (ISO)"},
    {28595, "ISO-8859-5", "iso-8859-5", "iso-8859-5", "Cyrillic (ISO)"},
    {28596, "ISO-8859-6", "iso-8859-6", "iso-8859-6", "Arabic (ISO)"},
    {28597, "ISO-8859-7", "iso-8859-7", "iso-8859-7", "Greek (ISO)"},
    {28598, "ISO-8859-8", "iso-8859-8", "iso-8859-8", "Hebrew (ISO-Visual)"},
    {28599, "ISO-8859-9", "iso-8859-9", "iso-8859-9", "Turkish (ISO)"},
    {28600, "ISO-8859-10", "iso-8859-10", "iso-8859-10", "Nordic (ISO)"},
    {28601, "ISO-8859-11", "iso-8859-11", "iso-8859-11", "Thai (ISO)"},
    {28603, "ISO-8859-13", "iso-8859-13", "iso-8859-13", "Estonian (ISO)"},
    {28604, "ISO-8859-14", "iso-8859-14", "iso-8859-14", "Celtic (ISO)"},
    {28605, "ISO-8859-15", "iso-8859-15", "iso-8859-15", "Latin 9 (ISO)"},
    {28606, "ISO-8859-16", "iso-8859-16", "iso-8859-16", "South-Eastern European (ISO)"},
    {38598, "ISO-8859-8", "iso-8859-8-i", "iso-8859-8-i", "Hebrew (ISO-Logical)"},
    {50220, "ISO-2022-JP", "iso-2022-jp", "iso-2022-jp", "Japanese (JIS)"},
    {50225, "ISO-2022-KR", "iso-2022-kr", "iso-2022-kr", "Korean (ISO)"},
    {51932, "EUC-JP-MS", "euc-jp", "euc-jp", "Japanese (EUC)"},
    {51949, "EUC-KR", "euc-kr", "euc-kr", "Korean (EUC)"},
    {54936, "GB18030", "gb18030", "gb18030", "Chinese Simplified (GB18030)"},
    {65000, "UTF-7", "utf-7", "utf-7", "Unicode (UTF-7)"},
    {65001, "UTF-8", "utf-8", "utf-8", "Unicode (UTF-8)"},
};

static_assert(std::ranges::is_sorted(kCodePages, {}, &vlm::CodePageInfo::number));
} // namespace

namespace vlm {
std::span<const CodePageInfo> CodePages() {
    return kCodePages;
}

const CodePageInfo* FindCodePage(UINT number) {
    auto it = std::ranges::lower_bound(kCodePages, number, {}, &CodePageInfo::number);
    return it != std::end(kCodePages) && it->number == number ? &*it : nullptr;
}
} // namespace vlm
