/*
 * Checks the conversion between UTF-16 text and CESU-8 bytes, in which each 16-bit unit is encoded
 * alone. The first table is run in both directions, and a second test sends all units through and
 * back. The last table is only decoded, because ToCesu would not give those bytes again.
 */
#include "host/script/ScriptValueText.h"

#include <gtest/gtest.h>

namespace {

using vlm::script::FromCesu;
using vlm::script::ToCesu;

TEST(ScriptValueText, EncodesEveryUnitOnItsOwn) {
    const struct {
        std::u16string text;
        std::string bytes;
    } cases[] = {
        {u"", ""},
        {std::u16string(1, u'\0'), std::string(1, '\0')},
        {u"A~", "A~"},
        {u"\u00e9", "\xC3\xA9"},
        {u"\u07FF\u0800", "\xDF\xBF\xE0\xA0\x80"},
        {u"\u20ac\uFFFF", "\xE2\x82\xAC\xEF\xBF\xBF"},
        {u"\U0001F600", "\xED\xA0\xBD\xED\xB8\x80"},   // a pair as two three-byte units
        {u"\xDC80\xDCFF", "\xED\xB2\x80\xED\xB3\xBF"}, // lone surrogates, as undecodable bytes arrive
        {u"\xD800x", "\xED\xA0\x80x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ToCesu(c.text), c.bytes);
        EXPECT_EQ(FromCesu(c.bytes), c.text);
    }
}

TEST(ScriptValueText, EveryUnitRoundTrips) {
    std::u16string all;
    // The counter is wider than a unit; a 16-bit one would wrap to 0 after 0xFFFF and never end
    // the loop.
    for (uint32_t u = 0; u <= 0xFFFF; ++u)
        all.push_back(static_cast<char16_t>(u));
    EXPECT_EQ(FromCesu(ToCesu(all)), all);
}

TEST(ScriptValueText, DecodesUtf8AndKeepsStrayBytes) {
    const struct {
        std::string bytes;
        std::u16string text;
    } cases[] = {
        {"\xF0\x9F\x98\x80", u"\U0001F600"}, // four-byte UTF-8
        {"\x80", u"\xDC80"},                 // a stray continuation byte
        {"a\xFF"
         "b",
         u"a\xDCFF"
         "b"},                                             // a byte that starts nothing
        {"\xE2\x82", u"\xDCE2\xDC82"},                     // a cut sequence
        {"\xC0\x80", u"\xDCC0\xDC80"},                     // an overlong form
        {"\xF4\x90\x80\x80", u"\xDCF4\xDC90\xDC80\xDC80"}, // beyond U+10FFFF
    };
    // A byte b that belongs to no valid sequence becomes the unit 0xDC00 + b, one unit per byte:
    // 0xFF gives 0xDCFF, and the cut E2 82 gives DCE2 DC82.
    for (const auto& c : cases)
        EXPECT_EQ(FromCesu(c.bytes), c.text);
}

} // namespace
