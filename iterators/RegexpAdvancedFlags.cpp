/*
 * Turns the advanced option word into shared search flags and into trace names, both by walking
 * the one table kBits. An option added there reaches the search and the trace together, and the
 * order of the rows is the order of the names.
 */
#include "iterators/RegexpAdvancedFlags.h"

namespace {

struct AdvancedBit {
    LONG bit;
    LONG searchBit;
    const char* name;
};

// The dot's bit is named for its absence: the trace tells when the dot stops at a newline.
constexpr AdvancedBit kBits[] = {
    {KVBAdvancedNotBOL, KVBRegexpNotBOL, "NotBOL "},
    {KVBAdvancedNotEOL, KVBRegexpNotEOL, "NotEOL "},
    {KVBAdvancedNotBOW, KVBRegexpNotBOW, "NotBOW "},
    {KVBAdvancedNotEOW, KVBRegexpNotEOW, "NotEOW "},
    {KVBAdvancedDotMatchesNewline, KVBRegexpDotMatchesNewline, "DotNotNewLine "},
    {KVBAdvancedNotDotNull, KVBRegexpNotDotNull, "DotNotNull "},
    {KVBAdvancedMatchAny, KVBRegexpMatchAny, "MatchAny "},
    {KVBAdvancedMatchPartial, KVBRegexpMatchPartial, "MatchPartial "},
    {KVBAdvancedIgnoreCase, KVBRegexpIgnoreCase, "IgnoreCase "},
    {KVBAdvancedLocaleCollate, KVBRegexpLocaleCollate, "LocaleCollate "},
};

} // namespace

LONG vlm::AdvancedSearchWord(LONG word) {
    // For example 0x1010000 holds KVBAdvancedNotBOL and KVBAdvancedIgnoreCase and gives
    // KVBRegexpNotBOL | KVBRegexpIgnoreCase.
    LONG searchWord = 0;
    for (const AdvancedBit& entry : kBits) {
        if (word & entry.bit)
            searchWord |= entry.searchBit;
    }
    return searchWord;
}

void vlm::TranslateAdvancedFlags(LONG word, KVBMatchOptions& match, KVBSyntaxOptions& syntax) {
    KVBTranslateSearchFlags(AdvancedSearchWord(word), match, syntax);
}

std::string vlm::AdvancedFlagNames(LONG word) {
    std::string names;
    for (const AdvancedBit& entry : kBits) {
        const bool set = (word & entry.bit) != 0;
        // The dot's row is tested the other way round, so a word of 0 gives "DotNotNewLine " and
        // not an empty text.
        if (entry.bit == KVBAdvancedDotMatchesNewline ? !set : set)
            names += entry.name;
    }
    return names;
}
