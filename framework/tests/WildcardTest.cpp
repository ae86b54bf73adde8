#include "framework/search/Wildcard.h"

#include <gtest/gtest.h>

#include <string>

namespace {
struct WildcardCase {
    const char* text;
    const char* pattern;
    bool withCase;
    bool withoutCase;
};

const WildcardCase kCases[] = {
    // Empty texts and patterns.
    {"", "", true, true},
    {"", "*", true, true},
    {"", "**", true, true},
    {"x", "", false, false},
    {"", "?", false, false},
    {"", "*?", false, false},
    // "*" at either end, in the middle, twice in a row.
    {"anything at all", "*", true, true},
    {"a.txt", "*.txt", true, true},
    {".txt", "*.txt", true, true},
    {"a.txt.bak", "*.txt", false, false},
    {"abc", "abc*", true, true},
    {"abc", "*abc", true, true},
    {"aXbYc", "a*b*c", true, true},
    {"aa", "a**a", true, true},
    // "*" that has to give back bytes it took first.
    {"abcabd", "*abd", true, true},
    {"mississippi", "*sip*", true, true},
    {"mississippi", "m*iss*ppi", true, true},
    {"mississippi", "m*iss*ppix", false, false},
    // "?" takes exactly one byte, "*?" at least one.
    {"abc", "a?c", true, true},
    {"ac", "a?c", false, false},
    {"abc", "?bc", true, true},
    {"ab", "ab?", false, false},
    {"ab", "*?", true, true},
    // No escape: a backslash is a plain byte and "*" still matches any run.
    {"a\\bc", "a\\*c", true, true},
    {"a*c", "a\\*c", false, false},
    // Letter case, of every language.
    {"README.TXT", "*.txt", false, true},
    {"Abc", "a?C", false, true},
    {"\xC3\x89", "\xC3\xA9", false, true},
};
} // namespace

TEST(Wildcard, MatchesTheWholeTextWithAndWithoutCase) {
    for (const WildcardCase& c : kCases) {
        EXPECT_EQ(KVBWildcardMatch(c.text, c.pattern), c.withCase ? 0 : 1)
            << "\"" << c.text << "\" against \"" << c.pattern << "\"";
        EXPECT_EQ(KVBWildcardMatchNoCase(c.text, c.pattern), c.withoutCase ? 0 : 1)
            << "\"" << c.text << "\" against \"" << c.pattern << "\" without case";
    }
}

TEST(Wildcard, NullReadsAsEmpty) {
    EXPECT_EQ(KVBWildcardMatch(nullptr, nullptr), 0);
    EXPECT_EQ(KVBWildcardMatch(nullptr, "*"), 0);
    EXPECT_EQ(KVBWildcardMatch("x", nullptr), 1);
    EXPECT_EQ(KVBWildcardMatchNoCase(nullptr, "?"), 1);
}

TEST(Wildcard, ManyStarsOverALongTextFinish) {
    // Backtracking through every star would take exponential time and stack depth by the stars.
    const std::string text(20000, 'a');
    std::string pattern;
    for (int i = 0; i < 2000; ++i)
        pattern += "*a";
    EXPECT_EQ(KVBWildcardMatch(text.c_str(), (pattern + "*b").c_str()), 1);
    EXPECT_EQ(KVBWildcardMatch(text.c_str(), (pattern + "*").c_str()), 0);
}

TEST(Wildcard, RangesMayHoldNullBytes) {
    using namespace std::literals;
    EXPECT_TRUE(vlm::WildcardMatches("a\0b"sv, "a?b"sv, true));
    EXPECT_FALSE(vlm::WildcardMatches("a\0b"sv, "a"sv, true));
}
