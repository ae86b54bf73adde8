#include "platform/win32/Utf16Replacing.h"

#include <gtest/gtest.h>

namespace {

// Every surrogate without its partner is one U+FFFD; pairs, and everything else, are plain UTF-8.
TEST(Utf16Replacing, LoneSurrogatesBecomeTheReplacementCharacter) {
    const struct {
        std::u16string wide;
        std::string utf8;
    } cases[] = {
        {u"", ""},
        {u"plain", "plain"},
        {u"\u00E9\u20AC", "\xC3\xA9\xE2\x82\xAC"},
        {u"\U0001F600", "\xF0\x9F\x98\x80"},
        {u"a\xD800"
         u"b",
         "a\xEF\xBF\xBD"
         "b"},
        {u"a\xDC00"
         u"b",
         "a\xEF\xBF\xBD"
         "b"},
        // A byte the ANSI conversion escaped is no text either.
        {u"\xDC80", "\xEF\xBF\xBD"},
        {u"\xD800", "\xEF\xBF\xBD"},
        // Two highs, then a pair: only the first stays alone.
        {u"\xD83D\xD83D\xDE00", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
        // A low before its high pairs with nothing.
        {u"\xDE00\xD83D", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {std::u16string(u"a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vlm::Utf16ToUtf8Replacing(c.wide), c.utf8) << c.utf8;
}

} // namespace
