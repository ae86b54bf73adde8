#include "framework/text/BstrText.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace bstr_text_test {

// The cases where private conversions used to differ: null, embedded NULs and units that are not
// whole characters.
TEST(BstrTextTest, ConvertsTheWholeLengthUnderTheAnsiCodePage) {
    using namespace std::string_view_literals;
    struct Case {
        std::u16string_view wide;
        std::string_view ansi;
    } cases[] = {
        {u"", ""},
        {u"Subject", "Subject"},
        {u"a\0b"sv, "a\0b"sv},
        {u"\0"sv, "\0"sv},
        {u"caf\u00e9", "caf\xc3\xa9"},
        {u"\U0001F600", "\xf0\x9f\x98\x80"},
        {u"\xdcff\xdc80", "\xff\x80"},   // escaped bytes go back as themselves
        {u"x\xd800y", "x\xed\xa0\x80y"}, // a lone high surrogate is written as its unit
        {u"\xdc00", "\xed\xb0\x80"},     // so is a low one outside the escape range
    };
    for (const Case& c : cases) {
        vlm::Bstr text(c.wide);
        EXPECT_EQ(KVBAnsiText(text.Get()), std::string(c.ansi)) << c.ansi;
    }
}

TEST(BstrTextTest, NullReadsAsEmpty) {
    EXPECT_EQ(KVBAnsiText(nullptr), "");
}

TEST(BstrTextTest, KeepsEveryByteThroughWideText) {
    std::string bytes;
    for (int b = 0; b < 256; ++b)
        bytes += static_cast<char>(b);
    bytes += "\xc3\xa9\xed\xa0\x80\xf4\x90\x80\x80\xc0\xaf";
    vlm::Bstr text(vlm::AnsiToWide(bytes));
    EXPECT_EQ(KVBAnsiText(text.Get()), bytes);
}

} // namespace bstr_text_test
