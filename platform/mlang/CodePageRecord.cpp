#include "platform/mlang/CodePageRecord.h"

#include "platform/mlang/CodePageConversion.h"

#include <algorithm>
#include <string_view>

namespace {
struct FamilyLook {
    UINT family;
    std::u16string_view fixedWidthFont;
    std::u16string_view proportionalFont;
    BYTE gdiCharset;
};

constexpr FamilyLook kDefaultLook = {0, u"Courier New", u"Arial", 1}; // DEFAULT_CHARSET
constexpr FamilyLook kFamilyLooks[] = {
    {874, u"Courier New", u"Tahoma", 222},   // THAI_CHARSET
    {932, u"MS Gothic", u"MS PGothic", 128}, // SHIFTJIS_CHARSET
    {936, u"SimSun", u"SimSun", 134},        // GB2312_CHARSET
    {949, u"GulimChe", u"Gulim", 129},       // HANGUL_CHARSET
    {950, u"MingLiU", u"PMingLiU", 136},     // CHINESEBIG5_CHARSET
    {1250, u"Courier New", u"Arial", 238},   // EASTEUROPE_CHARSET
    {1251, u"Courier New", u"Arial", 204},   // RUSSIAN_CHARSET
    {1252, u"Courier New", u"Arial", 0},     // ANSI_CHARSET
    {1253, u"Courier New", u"Arial", 161},   // GREEK_CHARSET
    {1254, u"Courier New", u"Arial", 162},   // TURKISH_CHARSET
    {1255, u"Courier New", u"Arial", 177},   // HEBREW_CHARSET
    {1256, u"Courier New", u"Arial", 178},   // ARABIC_CHARSET
    {1257, u"Courier New", u"Arial", 186},   // BALTIC_CHARSET
    {1258, u"Courier New", u"Arial", 163},   // VIETNAMESE_CHARSET
};

const FamilyLook& LookOf(UINT family) {
    auto it = std::ranges::find(kFamilyLooks, family, &FamilyLook::family);
    return it != std::end(kFamilyLooks) ? *it : kDefaultLook;
}

template <std::size_t N> void Copy(OLECHAR (&to)[N], std::u16string_view text) {
    std::size_t n = std::min(text.size(), N - 1);
    std::copy_n(text.begin(), n, to);
    std::fill(to + n, to + N, u'\0');
}

// Table texts are ASCII.
template <std::size_t N> void Copy(OLECHAR (&to)[N], std::string_view text) {
    std::u16string wide(text.begin(), text.end());
    Copy(to, std::u16string_view(wide));
}

DWORD FlagsOf(const vlm::CodePageInfo& page) {
    DWORD flags = MIMECONTF_BROWSER | MIMECONTF_SAVABLE_BROWSER | MIMECONTF_IMPORT | MIMECONTF_EXPORT |
                  MIMECONTF_MIME_LATEST;
    if (page.uses & vlm::kUseMailNews)
        flags |= MIMECONTF_MAILNEWS | MIMECONTF_SAVABLE_MAILNEWS;
    if (!(page.uses & vlm::kUseNls))
        flags |= MIMECONTF_PRIVCONVERTER;
    if (vlm::CanConvert(page)) {
        flags |= MIMECONTF_VALID;
        if (page.uses & vlm::kUseNls)
            flags |= MIMECONTF_VALID_NLS;
    }
    return flags;
}
} // namespace

namespace vlm {
MIMECPINFO CodePageRecord(const CodePageInfo& page) {
    MIMECPINFO record{};
    record.dwFlags = FlagsOf(page);
    record.uiCodePage = page.number;
    record.uiFamilyCodePage = page.family;
    Copy(record.wszDescription, std::string_view(page.description));
    Copy(record.wszWebCharset, std::string_view(page.webCharset));
    Copy(record.wszHeaderCharset, std::string_view(page.headerCharset));
    Copy(record.wszBodyCharset, std::string_view(page.headerCharset));
    const FamilyLook& look = LookOf(page.family);
    Copy(record.wszFixedWidthFont, look.fixedWidthFont);
    Copy(record.wszProportionalFont, look.proportionalFont);
    record.bGDICharset = look.gdiCharset;
    return record;
}
} // namespace vlm
