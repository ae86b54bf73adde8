#include "platform/win32/CodePageTable.h"

#include <algorithm>
#include <string>
#include <unordered_map>

namespace {
constexpr unsigned N = vlm::kUseNls;
constexpr unsigned M = vlm::kUseMailNews;
constexpr unsigned NM = N | M;

// Kept ordered by number for the binary search and for the lowest-number rule of charset names.
// number, iconv name, header charset, web charset, description, family, aliases, uses
constexpr vlm::CodePageInfo kCodePages[] = {
    {437, "IBM437", "ibm437", "ibm437", "OEM United States", 1252, "cp437 437 csPC8CodePage437", N},
    {850, "IBM850", "ibm850", "ibm850", "Western European (DOS)", 1252, "cp850 850 csPC850Multilingual", N},
    {852, "IBM852", "ibm852", "ibm852", "Central European (DOS)", 1250, "cp852 852 csPCp852", NM},
    {866, "IBM866", "cp866", "cp866", "Cyrillic (DOS)", 1251, "ibm866 866 csIBM866", NM},
    {874, "CP874", "windows-874", "windows-874", "Thai (Windows)", 874, "cp874 dos-874 tis-620", NM},
    {932, "CP932", "shift_jis", "shift_jis", "Japanese (Shift-JIS)", 932,
     "shift-jis sjis x-sjis ms_kanji csShiftJIS cp932 x-ms-cp932 windows-31j", NM},
    {936, "CP936", "gb2312", "gb2312", "Chinese Simplified (GB2312)", 936,
     "gbk x-gbk cp936 csGB2312 csGB231280 gb_2312-80 iso-ir-58 chinese cn-gb euc-cn x-euc-cn", NM},
    {949, "CP949", "ks_c_5601-1987", "ks_c_5601-1987", "Korean", 949,
     "ks_c_5601 ks_c_5601-1989 ksc_5601 ksc5601 ks-c-5601 korean csKSC56011987 iso-ir-149 cp949 uhc", NM},
    {950, "CP950", "big5", "big5", "Chinese Traditional (Big5)", 950, "big-5 cn-big5 csBig5 x-x-big5 cp950",
     NM},
    {1200, "UTF-16LE", "utf-16le", "utf-16le", "Unicode", 1200,
     "utf-16 unicode ucs-2 iso-10646-ucs-2 csUnicode", NM},
    {1201, "UTF-16BE", "utf-16be", "utf-16be", "Unicode (Big-Endian)", 1201, "unicodeFFFE", NM},
    {1250, "CP1250", "windows-1250", "windows-1250", "Central European (Windows)", 1250, "cp1250 x-cp1250",
     NM},
    {1251, "CP1251", "windows-1251", "windows-1251", "Cyrillic (Windows)", 1251, "cp1251 x-cp1251", NM},
    {1252, "CP1252", "windows-1252", "windows-1252", "Western European (Windows)", 1252, "cp1252 x-ansi", NM},
    {1253, "CP1253", "windows-1253", "windows-1253", "Greek (Windows)", 1253, "cp1253", NM},
    {1254, "CP1254", "windows-1254", "windows-1254", "Turkish (Windows)", 1254, "cp1254", NM},
    {1255, "CP1255", "windows-1255", "windows-1255", "Hebrew (Windows)", 1255, "cp1255", NM},
    {1256, "CP1256", "windows-1256", "windows-1256", "Arabic (Windows)", 1256, "cp1256", NM},
    {1257, "CP1257", "windows-1257", "windows-1257", "Baltic (Windows)", 1257, "cp1257", NM},
    {1258, "CP1258", "windows-1258", "windows-1258", "Vietnamese (Windows)", 1258, "cp1258", NM},
    {1361, "JOHAB", "johab", "johab", "Korean (Johab)", 949, "cp1361", N},
    {10000, "MACINTOSH", "macintosh", "macintosh", "Western European (Mac)", 1252,
     "mac x-mac-roman csMacintosh", N},
    {10007, "MAC-CYRILLIC", "x-mac-cyrillic", "x-mac-cyrillic", "Cyrillic (Mac)", 1251, "", N},
    {10029, "MAC-CENTRALEUROPE", "x-mac-ce", "x-mac-ce", "Central European (Mac)", 1250, "", N},
    {12000, "UTF-32LE", "utf-32le", "utf-32le", "Unicode (UTF-32)", 12000, "utf-32", N},
    {12001, "UTF-32BE", "utf-32be", "utf-32be", "Unicode (UTF-32 Big-Endian)", 12001, "", N},
    // glibc has no 1983 reference version of ISO 646; its currency sign stays "$" here.
    {20105, "ANSI_X3.4-1968", "x-ia5", "x-ia5", "Western European (IA5)", 1252, "", NM},
    {20106, "ISO646-DE", "x-ia5-german", "x-ia5-german", "German (IA5)", 1252,
     "din_66003 iso646-de csISO21German iso-ir-21", NM},
    {20107, "ISO646-SE", "x-ia5-swedish", "x-ia5-swedish", "Swedish (IA5)", 1252,
     "sen_850200_b iso646-se iso646-fi csISO10Swedish iso-ir-10", NM},
    {20108, "ISO646-NO", "x-ia5-norwegian", "x-ia5-norwegian", "Norwegian (IA5)", 1252,
     "ns_4551-1 iso646-no csISO60DanishNorwegian iso-ir-60", NM},
    {20127, "ANSI_X3.4-1968", "us-ascii", "us-ascii", "US-ASCII", 1252,
     "ascii us ansi_x3.4-1968 ansi_x3.4-1986 iso646-us iso_646.irv:1991 cp367 ibm367 csASCII iso-ir-6", NM},
    {20866, "KOI8-R", "koi8-r", "koi8-r", "Cyrillic (KOI8-R)", 1251, "koi8r koi8 koi csKOI8R", NM},
    {21866, "KOI8-U", "koi8-u", "koi8-u", "Cyrillic (KOI8-U)", 1251, "koi8u koi8-ru", NM},
    {28591, "ISO-8859-1", "iso-8859-1", "iso-8859-1", "Western European (ISO)", 1252,
     "iso8859-1 iso_8859-1 iso_8859-1:1987 latin1 l1 cp819 ibm819 csISOLatin1 iso-ir-100", NM},
    {28592, "ISO-8859-2", "iso-8859-2", "iso-8859-2", "Central European (ISO)", 1250,
     "iso8859-2 iso_8859-2 iso_8859-2:1987 latin2 l2 csISOLatin2 iso-ir-101", NM},
    {28593, "ISO-8859-3", "iso-8859-3", "iso-8859-3", "Latin 3 (ISO)", 1254,
     "iso8859-3 iso_8859-3 iso_8859-3:1988 latin3 l3 csISOLatin3 iso-ir-109", NM},
    {28594, "ISO-8859-4", "iso-8859-4", "iso-8859-4", "Baltic (ISO)", 1257,
     "iso8859-4 iso_8859-4 iso_8859-4:1988 latin4 l4 csISOLatin4 iso-ir-110", NM},
    {28595, "ISO-8859-5", "iso-8859-5", "iso-8859-5", "Cyrillic (ISO)", 1251,
     "iso8859-5 iso_8859-5 iso_8859-5:1988 cyrillic csISOLatinCyrillic iso-ir-144", NM},
    {28596, "ISO-8859-6", "iso-8859-6", "iso-8859-6", "Arabic (ISO)", 1256,
     "iso8859-6 iso_8859-6 iso_8859-6:1987 arabic csISOLatinArabic iso-ir-127 ecma-114 asmo-708", NM},
    {28597, "ISO-8859-7", "iso-8859-7", "iso-8859-7", "Greek (ISO)", 1253,
     "iso8859-7 iso_8859-7 iso_8859-7:1987 greek greek8 csISOLatinGreek iso-ir-126 elot_928 ecma-118", NM},
    {28598, "ISO-8859-8", "iso-8859-8", "iso-8859-8", "Hebrew (ISO-Visual)", 1255,
     "iso8859-8 iso_8859-8 iso_8859-8:1988 hebrew csISOLatinHebrew iso-ir-138 visual", NM},
    {28599, "ISO-8859-9", "iso-8859-9", "iso-8859-9", "Turkish (ISO)", 1254,
     "iso8859-9 iso_8859-9 iso_8859-9:1989 latin5 l5 csISOLatin5 iso-ir-148", NM},
    {28600, "ISO-8859-10", "iso-8859-10", "iso-8859-10", "Nordic (ISO)", 1252,
     "iso8859-10 iso_8859-10 latin6 l6 csISOLatin6 iso-ir-157", NM},
    {28601, "ISO-8859-11", "iso-8859-11", "iso-8859-11", "Thai (ISO)", 874, "iso8859-11", NM},
    {28603, "ISO-8859-13", "iso-8859-13", "iso-8859-13", "Estonian (ISO)", 1257, "iso8859-13 latin7 l7", NM},
    {28604, "ISO-8859-14", "iso-8859-14", "iso-8859-14", "Celtic (ISO)", 1252,
     "iso8859-14 latin8 l8 iso-celtic", NM},
    {28605, "ISO-8859-15", "iso-8859-15", "iso-8859-15", "Latin 9 (ISO)", 1252,
     "iso8859-15 iso_8859-15 latin9 latin-9 l9 latin0 csISOLatin9", NM},
    {28606, "ISO-8859-16", "iso-8859-16", "iso-8859-16", "South-Eastern European (ISO)", 1250,
     "iso8859-16 latin10 l10", NM},
    {38598, "ISO-8859-8", "iso-8859-8-i", "iso-8859-8-i", "Hebrew (ISO-Logical)", 1255,
     "iso_8859-8-i csISO88598I logical", NM},
    // Bytes stand for themselves, so text of any user-defined set passes through unchanged.
    {50000, "ISO-8859-1", "x-user-defined", "x-user-defined", "User Defined", 1252, "", M},
    {50220, "ISO-2022-JP", "iso-2022-jp", "iso-2022-jp", "Japanese (JIS)", 932, "iso2022jp", NM},
    {50221, "ISO-2022-JP-3", "iso-2022-jp", "csISO2022JP", "Japanese (JIS-Allow 1 byte Kana)", 932, "", NM},
    {50222, "ISO-2022-JP-3", "iso-2022-jp", "iso-2022-jp", "Japanese (JIS-Allow 1 byte Kana - SO/SI)", 932,
     "", NM},
    {50225, "ISO-2022-KR", "iso-2022-kr", "iso-2022-kr", "Korean (ISO)", 949, "csISO2022KR", NM},
    {50932, "ISO-2022-JP", "iso-2022-jp", "_autodetect", "Japanese (Auto-Select)", 932, "", M},
    {50949, "CP949", "ks_c_5601-1987", "_autodetect_kr", "Korean (Auto-Select)", 949, "", M},
    {51932, "EUC-JP-MS", "euc-jp", "euc-jp", "Japanese (EUC)", 932,
     "eucjp x-euc-jp x-euc csEUCPkdFmtJapanese extended_unix_code_packed_format_for_japanese", NM},
    {51949, "EUC-KR", "euc-kr", "euc-kr", "Korean (EUC)", 949, "euckr csEUCKR", NM},
    {52936, "GB2312", "hz-gb-2312", "hz-gb-2312", "Chinese Simplified (HZ)", 936, "hz", M},
    {54936, "GB18030", "gb18030", "gb18030", "Chinese Simplified (GB18030)", 936, "", NM},
    {65000, "UTF-7", "utf-7", "utf-7", "Unicode (UTF-7)", 65000,
     "utf7 unicode-1-1-utf-7 unicode-2-0-utf-7 x-unicode-1-1-utf-7 x-unicode-2-0-utf-7 csUnicode11UTF7", NM},
    {65001, "UTF-8", "utf-8", "utf-8", "Unicode (UTF-8)", 65001,
     "utf8 unicode-1-1-utf-8 unicode-2-0-utf-8 x-unicode-1-1-utf-8 x-unicode-2-0-utf-8", NM},
};

static_assert(std::ranges::is_sorted(kCodePages, {}, &vlm::CodePageInfo::number));

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string Lowered(std::string_view name) {
    std::string lowered(name);
    std::ranges::transform(lowered, lowered.begin(), Lower);
    return lowered;
}

// Every name and alias, lower-cased, to its row. Rows are entered in order and a name keeps its first
// row, so a name carried by several rows stays with the lowest-numbered one. Messages look a charset
// up for every encoded word, and the common names sit at the table's end.
const std::unordered_map<std::string, const vlm::CodePageInfo*>& RowsByName() {
    static const auto rows = [] {
        std::unordered_map<std::string, const vlm::CodePageInfo*> byName;
        for (const vlm::CodePageInfo& row : kCodePages) {
            byName.emplace(Lowered(row.headerCharset), &row);
            byName.emplace(Lowered(row.webCharset), &row);
            for (std::string_view aliases = row.aliases; !aliases.empty();) {
                const std::size_t end = aliases.find(' ');
                byName.emplace(Lowered(aliases.substr(0, end)), &row);
                if (end == std::string_view::npos)
                    break;
                aliases.remove_prefix(end + 1);
            }
        }
        return byName;
    }();
    return rows;
}
} // namespace

namespace vlm {
std::span<const CodePageInfo> CodePages() {
    return kCodePages;
}

const CodePageInfo* FindCodePage(UINT number) {
    auto it = std::ranges::lower_bound(kCodePages, number, {}, &CodePageInfo::number);
    return it != std::end(kCodePages) && it->number == number ? &*it : nullptr;
}

const CodePageInfo* FindCharset(std::string_view name) {
    if (name.empty())
        return nullptr;
    const auto& rows = RowsByName();
    const auto found = rows.find(Lowered(name));
    return found != rows.end() ? found->second : nullptr;
}
} // namespace vlm
