#include "platform/win32/ValidUtf8.h"

#include <gtest/gtest.h>

namespace {

// Valid UTF-8 stays as it is; each byte that is no part of it becomes its Windows-1252 character, its
// neighbours untouched.
TEST(ValidUtf8Test, StrayBytesAreReadAsWindows1252) {
    const struct Case {
        std::string bytes;
        std::string text;
    } cases[] = {
        {"", ""},
        {"plain", "plain"},
        {"caf\u00e9 \u20ac \U0001F600", "caf\u00e9 \u20ac \U0001F600"},
        {"caf\xe9", "caf\u00e9"},
        {"\x80\x81\x8d\x9f\xa0\xff", "\u20ac\u0081\u008d\u0178\u00a0\u00ff"},
        {"\xc3\xa9t\xe9 \xc3", "\u00e9t\u00e9 \u00c3"}, // a sequence cut at the end
        {"\xed\xa0\x80", "\u00ed\u00a0\u20ac"},         // a surrogate's form is no UTF-8
        {"\xc0\xaf", "\u00c0\u00af"},                   // nor an overlong one
        {std::string("a\0\xe9", 3), std::string("a\0\u00e9", 4)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vlm::ValidUtf8(c.bytes), c.text) << c.bytes;
        EXPECT_EQ(vlm::IsValidUtf8(c.bytes), c.bytes == c.text) << c.bytes;
        EXPECT_TRUE(vlm::IsValidUtf8(c.text)) << c.bytes;
    }
}

} // namespace
