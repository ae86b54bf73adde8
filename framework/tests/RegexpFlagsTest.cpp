/*
 * Checks how a word of search flags becomes Boost match and syntax options, and how those options
 * are named in trace text. KVBTranslateSearchFlags runs first; the naming and dump functions then
 * take the same word together with the two option sets it produced.
 */
#include "framework/search/RegexpFlags.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace rc = boost::regex_constants;

// The bits whose options have no effect a test text can show (any match, collation in the "C"
// locale) are held to their Boost options here; the others also by behaviour in SearchPatternTest.
TEST(RegexpFlags, EachBitMapsToItsBoostOptionByName) {
    // The base for word 0. Dot-matches-newline works in reverse of the other bits: setting it
    // removes match_not_dot_newline, which leaves match_default.
    const KVBMatchOptions dotStops = rc::match_not_dot_newline;
    const KVBSyntaxOptions perl = rc::normal;
    struct {
        LONG word;
        KVBMatchOptions match;
        KVBSyntaxOptions syntax;
    } cases[] = {
        {0, dotStops, perl},
        {KVBRegexpNotBOL, dotStops | rc::match_not_bol, perl},
        {KVBRegexpNotEOL, dotStops | rc::match_not_eol, perl},
        {KVBRegexpNotBOW, dotStops | rc::match_not_bow, perl},
        {KVBRegexpNotEOW, dotStops | rc::match_not_eow, perl},
        {KVBRegexpDotMatchesNewline, rc::match_default, perl},
        {KVBRegexpNotDotNull, dotStops | rc::match_not_dot_null, perl},
        {KVBRegexpMatchAny, dotStops | rc::match_any, perl},
        {KVBRegexpMatchPartial, dotStops | rc::match_partial, perl},
        {KVBRegexpIgnoreCase, dotStops, perl | rc::icase},
        {KVBRegexpLocaleCollate, dotStops, perl | rc::collate},
        // Mode bits and unknown bits add no option.
        {KVBRegexpRegMatch | KVBRegexpRegSearch | 0x400 | 0x40000000, dotStops, perl},
    };
    for (const auto& c : cases) {
        // Both outputs start with an option that word 0 must not yield, so a translation that
        // merely added bits to them would fail.
        KVBMatchOptions match = rc::match_any;
        KVBSyntaxOptions syntax = rc::no_except;
        KVBTranslateSearchFlags(c.word, match, syntax);
        EXPECT_EQ(match, c.match) << std::hex << "word 0x" << c.word;
        EXPECT_EQ(syntax, c.syntax) << std::hex << "word 0x" << c.word;
        // With no_except Boost records a bad expression in its status instead of throwing
        // regex_error.
        EXPECT_FALSE(syntax & rc::no_except) << "compile errors must throw";
    }
}

TEST(RegexpFlags, DebugNamesFollowTheOptionsInTheirOrder) {
    auto names = [](LONG word) {
        KVBMatchOptions match;
        KVBSyntaxOptions syntax;
        KVBTranslateSearchFlags(word, match, syntax);
        return vlm::SearchFlagNames(word, match, syntax);
    };
    // Names carry a leading space, so they can be appended directly to text already in a line.
    EXPECT_EQ(names(0), " NotDotNewline");
    EXPECT_EQ(names(KVBRegexpDotMatchesNewline | KVBRegexpRegSearch), " RegSearch");
    EXPECT_EQ(names(KVBRegexpIgnoreCase | KVBRegexpRegMatch), " NotDotNewline IgnoreCase RegMatch");
    // All bits set includes dot-matches-newline, so NotDotNewline is missing here; the next word
    // clears just 0x10, and the name comes back.
    EXPECT_EQ(names(-1),
              " NotBOL NotEOL NotBOW NotEOW NotDotNull MatchAny MatchPartial IgnoreCase LocaleCollate"
              " RegMatch RegSearch");
    EXPECT_EQ(names(static_cast<LONG>(0xFFFFFFEFu)),
              " NotBOL NotEOL NotBOW NotEOW NotDotNewline NotDotNull MatchAny MatchPartial IgnoreCase"
              " LocaleCollate RegMatch RegSearch");
}

TEST(RegexpFlags, DumpsAppendToATraceLine) {
    KVBMatchOptions match;
    KVBSyntaxOptions syntax;
    KVBTranslateSearchFlags(KVBRegexpNotBOL | KVBRegexpRegMatch, match, syntax);

    CKVBTextBuffer<256> line;
    line.Append("Flags: RegExp");
    KVBDumpSearchFlags(KVBRegexpNotBOL | KVBRegexpRegMatch, match, syntax, line);
    EXPECT_STREQ(line.CStr(), "Flags: RegExp NotBOL NotDotNewline RegMatch");

    char fixed[256] = "RegExp";
    KVBDumpSearchFlags2(KVBRegexpNotBOL | KVBRegexpRegMatch, match, syntax, fixed);
    EXPECT_STREQ(fixed, "RegExp NotBOL NotDotNewline RegMatch");

    // A nearly full buffer takes what fits and stays terminated.
    char full[257];
    std::memset(full, 'x', sizeof full);
    // Text ends at index 250, which leaves room for five characters and the terminator within 256
    // bytes: " NotB" fills 250 to 254, the zero goes to 255, and index 256 is a guard byte.
    full[250] = 0;
    KVBDumpSearchFlags2(KVBRegexpNotBOL | KVBRegexpRegMatch, match, syntax, full);
    EXPECT_EQ(std::strlen(full), 255u);
    EXPECT_EQ(std::string(full + 250), " NotB");
    EXPECT_EQ(full[256], 'x') << "nothing written past the 256 bytes";
}
