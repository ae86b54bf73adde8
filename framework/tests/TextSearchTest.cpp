#include "framework/search/TextSearch.h"

#include "framework/tests/SearchTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

using namespace std::literals;

namespace {
constexpr LONG kCase = KVBSearchMatchCase;
constexpr LONG kRegExp = KVBSearchRegExp;
constexpr LONG kWild = KVBSearchUseWildcards;
constexpr LONG kWhole = KVBSearchWholeString;

struct ModeCase {
    LONG flags;
    bool searchByDefault;
    std::string_view text;
    std::string_view searchText;
    bool matches;
};

const ModeCase kModeCases[] = {
    // Substring.
    {0, false, "Hello World", "world", true},
    {kCase, false, "Hello World", "world", false},
    {kCase, false, "Hello World", "World", true},
    {0, false, "Hello", "hello world", false},
    {0, false, "GR\xC3\x9C\x53SE", "gr\xC3\xBCsse", true},
    {kCase, false, "a\0b"sv, "\0b"sv, true},
    {0, false, "anything", "", true},
    {0, false, "", "", true},
    {0, false, "", "a", false},
    // Whole string.
    {kWhole, false, "Hello", "hELLO", true},
    {kWhole | kCase, false, "Hello", "hELLO", false},
    {kWhole | kCase, false, "Hello", "Hello", true},
    {kWhole, false, "Hello!", "hello", false},
    {kWhole, false, "", "", true},
    {kWhole, false, "x", "", false},
    // Wildcards, with whole string taking precedence.
    {kWild, false, "Report.TXT", "*.txt", true},
    {kWild | kCase, false, "Report.TXT", "*.txt", false},
    {kWild | kCase, false, "Report.txt", "R?port*", true},
    {kWild | kWhole, false, "a.txt", "*.txt", false},
    {kWild | kWhole, false, "*.txt", "*.TXT", true},
    {kWild, false, "", "", true},
    {kWild, false, "x", "", false},
    // Regular expression: a whole-text match unless searching by default; the other bits do not
    // count, letter case included.
    {kRegExp, false, "abc", "a.c", true},
    {kRegExp, false, "xabcx", "b", false},
    {kRegExp, true, "xabcx", "b", true},
    {kRegExp, false, "ABC", "abc", false},
    {kRegExp | kWild | kWhole, false, "abc", "a.*", true},
    {kRegExp, false, "", "", true},
    {kRegExp, false, "x", "", false},
    {kRegExp, true, "x", "", true},
};
} // namespace

TEST(TextSearch, EachModeWithAndWithoutCase) {
    for (const ModeCase& c : kModeCases) {
        auto props = FlagWordArray();
        vlm::TextSearch search{c.flags, AsUnknown(props), "RegexpFlags", c.searchByDefault};
        const vlm::TextSearchResult result = vlm::RunTextSearch(search, c.text, c.searchText);
        EXPECT_EQ(result.matched, c.matches)
            << std::hex << "flags 0x" << c.flags << ": \"" << c.text << "\" for \"" << c.searchText << "\"";
        EXPECT_FALSE(result.failed);
    }
}

TEST(TextSearch, RegularExpressionsTakeTheirOptionsFromTheNamedFlagWord) {
    auto props = FlagWordArray({{"StartRegexpFlags", KVBRegexpIgnoreCase | KVBRegexpRegSearch}});
    vlm::TextSearch search{kRegExp, AsUnknown(props), "StartRegexpFlags", false};
    EXPECT_TRUE(vlm::RunTextSearch(search, "xABCx", "abc").matched);

    search.flagName = "RegexpFlags";
    EXPECT_FALSE(vlm::RunTextSearch(search, "xABCx", "abc").matched);
    EXPECT_EQ(ArraySize(props), 2) << "the missing word is created";
}

TEST(TextSearch, DebugWordsNameTheTest) {
    struct {
        LONG flags;
        const char* names;
    } cases[] = {
        {0, " NoCase"},
        {kCase | kWhole, " MatchCase WholeString"},
        {kWild, " NoCase UseWildcards"},
        {kWild | kWhole | kCase, " MatchCase WholeString"},
        {kRegExp | kCase, " RegExp NotDotNewline RegMatch"},
    };
    for (const auto& c : cases) {
        auto props = FlagWordArray();
        std::string names;
        vlm::RunTextSearch({c.flags, AsUnknown(props), "RegexpFlags", false}, "a", "a", &names);
        EXPECT_EQ(names, c.names);
    }
}

TEST(TextSearch, ExpressionFailuresCountAsNoMatchAndSayWhy) {
    struct {
        LONG word;
        std::string text;
        const char* expression;
        const char* title;
    } cases[] = {
        {0, "a", "a(", vlm::kRegexpExpressionError},
        {0, "*.txt", "*.txt", vlm::kRegexpExpressionError},
        {KVBRegexpRegSearch, std::string(500, 'a'), "(a*)*b", vlm::kRegexpPatternError},
    };
    for (const auto& c : cases) {
        auto props = FlagWordArray({{"RegexpFlags", c.word}});
        std::string names;
        const vlm::TextSearchResult result = vlm::RunTextSearch(
            {kRegExp, AsUnknown(props), "RegexpFlags", false}, c.text, c.expression, &names);
        EXPECT_FALSE(result.matched) << c.expression;
        EXPECT_TRUE(result.failed) << c.expression;
        EXPECT_STREQ(result.error.title, c.title) << c.expression;
        EXPECT_FALSE(result.error.message.empty()) << c.expression;
        EXPECT_EQ(names.rfind(" RegExp", 0), 0u) << "the flag names are written before the failure";
    }
}
