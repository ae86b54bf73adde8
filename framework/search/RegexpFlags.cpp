/*
 * Turns a flag word into Boost match and syntax options through a table of bits, and names the
 * resulting options through a second table. The names follow the translated options rather than
 * the word, except for the two mode names, which have no option behind them.
 */
#include "framework/search/RegexpFlags.h"

#include <cstring>

namespace rc = boost::regex_constants;

namespace {
struct MatchBit {
    LONG bit;
    KVBMatchOptions option;
};

// KVBRegexpDotMatchesNewline is absent because it works in reverse: setting it leaves an option
// out, while each bit listed here adds one.
constexpr MatchBit kMatchBits[] = {
    {KVBRegexpNotBOL, rc::match_not_bol},          {KVBRegexpNotEOL, rc::match_not_eol},
    {KVBRegexpNotBOW, rc::match_not_bow},          {KVBRegexpNotEOW, rc::match_not_eow},
    {KVBRegexpNotDotNull, rc::match_not_dot_null}, {KVBRegexpMatchAny, rc::match_any},
    {KVBRegexpMatchPartial, rc::match_partial},
};

struct MatchName {
    KVBMatchOptions option;
    const char* name;
};

constexpr MatchName kMatchNames[] = {
    {rc::match_not_bol, " NotBOL"},
    {rc::match_not_eol, " NotEOL"},
    {rc::match_not_bow, " NotBOW"},
    {rc::match_not_eow, " NotEOW"},
    {rc::match_not_dot_newline, " NotDotNewline"},
    {rc::match_not_dot_null, " NotDotNull"},
    {rc::match_any, " MatchAny"},
    {rc::match_partial, " MatchPartial"},
};
} // namespace

void KVBTranslateSearchFlags(LONG word, KVBMatchOptions& match, KVBSyntaxOptions& syntax) {
    // Set bits only: Boost's operator~ makes a value outside the enumeration's range.
    match = (word & KVBRegexpDotMatchesNewline) ? rc::match_default : rc::match_not_dot_newline;
    for (const MatchBit& entry : kMatchBits) {
        if (word & entry.bit)
            match |= entry.option;
    }

    syntax = rc::normal | rc::nocollate;
    if (word & KVBRegexpIgnoreCase)
        syntax |= rc::icase;
    if (word & KVBRegexpLocaleCollate)
        syntax |= rc::collate;
}

// Word 0x20000000, once translated, gives " NotDotNewline RegSearch".
std::string vlm::SearchFlagNames(LONG word, KVBMatchOptions match, KVBSyntaxOptions syntax) {
    std::string names;
    for (const MatchName& entry : kMatchNames) {
        if (match & entry.option)
            names += entry.name;
    }
    if (syntax & rc::icase)
        names += " IgnoreCase";
    if (syntax & rc::collate)
        names += " LocaleCollate";
    if (word & KVBRegexpRegMatch)
        names += " RegMatch";
    if (word & KVBRegexpRegSearch)
        names += " RegSearch";
    return names;
}

void KVBDumpSearchFlags2(LONG word, KVBMatchOptions match, KVBSyntaxOptions syntax, char* out) {
    constexpr size_t kSize = 256;
    const size_t used = strnlen(out, kSize - 1);
    const std::string names = vlm::SearchFlagNames(word, match, syntax);
    // used is at most 255, so the subtraction cannot wrap. With 250 bytes already in out, at most
    // 5 are copied and the terminator lands no later than index 255; with no terminator in the
    // first 255 bytes, nothing is copied and the last byte becomes 0.
    const size_t n = std::min(names.size(), kSize - 1 - used);
    std::memcpy(out + used, names.data(), n);
    out[used + n] = 0;
}
