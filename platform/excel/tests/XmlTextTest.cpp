// Escaping cell text and attribute values for the workbook XML: plain runs around the characters that need
// an escape, at either end and back to back.
#include "platform/excel/XmlText.h"

#include <gtest/gtest.h>

namespace xml_text_test {

TEST(XmlTextTest, EscapesTextAndAttributes) {
    struct Case {
        std::string_view input;
        const char* text;
        const char* attribute;
    };
    const Case cases[] = {
        {"", "", ""},
        {"plain words", "plain words", "plain words"},
        {"&<>\"", "&amp;&lt;&gt;\"", "&amp;&lt;&gt;&quot;"},
        {"a & b < c", "a &amp; b &lt; c", "a &amp; b &lt; c"},
        {"line\r\nnext\ttab", "line&#13;\nnext\ttab", "line&#13;&#10;next&#9;tab"},
        {std::string_view("\x01\0z", 3), "_x0001__x0000_z", "&#1;&#0;z"},
        {"a_x0041_b", "a_x005F_x0041_b", "a_x0041_b"},
        {"_x0041\x02", "_x005F_x0041_x0002_", "_x0041&#2;"},
        {"snake_case _x004 _xZZZZ_", "snake_case _x004 _xZZZZ_", "snake_case _x004 _xZZZZ_"},
        {"Gr\xC3\xBC\xC3\x9F"
         "e &",
         "Gr\xC3\xBC\xC3\x9F"
         "e &amp;",
         "Gr\xC3\xBC\xC3\x9F"
         "e &amp;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.input));
        std::string text = "<", attribute = "<";
        vlm::excel::AppendEscapedText(text, c.input);
        vlm::excel::AppendEscapedAttribute(attribute, c.input);
        EXPECT_EQ(text, std::string("<") + c.text);
        EXPECT_EQ(attribute, std::string("<") + c.attribute);
    }
}

// The escapes of surrogates: a pair is its character, a surrogate alone U+FFFD, never bytes that are no
// UTF-8.
TEST(XmlTextTest, DecodesEscapedSurrogates) {
    const struct {
        const char* escaped;
        const char* decoded;
    } cases[] = {
        {"a_x0041_b", "aAb"},
        {"_xD83D__xDE00_", "\xF0\x9F\x98\x80"},
        {"a_xD800_b", "a\xEF\xBF\xBD"
                      "b"},
        {"_xDE00__xD83D_", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"_xD83D__xD83D__xDE00_", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
        {"_xD83D_x", "\xEF\xBF\xBDx"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vlm::excel::DecodeEscapes(c.escaped), c.decoded) << c.escaped;
}

} // namespace xml_text_test
