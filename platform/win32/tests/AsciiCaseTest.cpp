#include "platform/win32/AsciiCase.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct CaseCompare {
    std::string a;
    std::string b;
    bool equal;
};

// Only A..Z and a..z fold: the punctuation one bit 0x20 away from a letter's range ('@' and '`', '['
// and '{', '^' and '~', '_' and DEL) and bytes past ASCII, whatever a locale makes of them, stay apart.
const CaseCompare kCases[] = {
    {"Content-Type", "content-TYPE", true},
    {"", "", true},
    {"smtp", "SMTP", true},
    {"smtp", "smtp ", false},
    {"@", "`", false},
    {"a@b", "a`b", false},
    {"[", "{", false},
    {"]", "}", false},
    {"\\", "|", false},
    {"^", "~", false},
    {"_", "\x7f", false},
    {"\xc4", "\xe4", false},
    {"\xc4nderung", "\xe4NDERUNG", false},
    {std::string("a\0b", 3), std::string("A\0B", 3), true},
};

TEST(AsciiCaseTest, OnlyAsciiLettersFold) {
    for (const CaseCompare& c : kCases) {
        SCOPED_TRACE(c.a + " / " + c.b);
        EXPECT_EQ(vlm::EqualsNoCase(c.a, c.b), c.equal);
        EXPECT_EQ(vlm::EqualsNoCase(c.b, c.a), c.equal);
        std::u16string wideA(c.a.begin(), c.a.end()), wideB(c.b.begin(), c.b.end());
        EXPECT_EQ(vlm::EqualsNoCase(wideA, wideB), c.equal);
        EXPECT_EQ(vlm::StartsWithNoCase(c.a + "tail", c.b), c.equal);
        EXPECT_EQ(!vlm::LessNoCase(c.a, c.b) && !vlm::LessNoCase(c.b, c.a), c.equal);
    }
    // A UTF-16 unit whose low byte is a letter is not that letter.
    EXPECT_FALSE(vlm::EqualsNoCase(u"\u0141", u"A"));
    EXPECT_FALSE(vlm::EqualsNoCase(u"\u0161", u"a"));
    EXPECT_TRUE(vlm::EqualsNoCase(u"Name", u"nAME"));
}

TEST(AsciiCaseTest, OrderIgnoresLetterCaseOnly) {
    EXPECT_TRUE(vlm::LessNoCase("apple", "Banana"));
    EXPECT_FALSE(vlm::LessNoCase("Banana", "apple"));
    EXPECT_TRUE(vlm::LessNoCase("ab", "ABC"));
    // Letters compare folded to lower case, so '_' (0x5F) comes before every letter of either case.
    EXPECT_TRUE(vlm::LessNoCase("_", "A"));
    EXPECT_FALSE(vlm::LessNoCase("A", "_"));
}

} // namespace
