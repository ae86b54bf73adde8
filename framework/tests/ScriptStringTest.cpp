#include "framework/variables/ScriptString.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Narrow(const std::u16string& text) {
    std::string out;
    for (const char16_t c : text)
        out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

TEST(ScriptString, EscapesWhatWouldEndOrBreakTheLiteral) {
    const struct Case {
        std::u16string text;
        std::u16string literal;
    } cases[] = {
        {u"", u"\"\""},
        {u"X-Spam-Flag", u"\"X-Spam-Flag\""},
        {u"a\"));evil();//", u"\"a\\\"));evil();//\""},
        {u"C:\\path\\", u"\"C:\\\\path\\\\\""},
        {u"two\r\nlines\ttab", u"\"two\\r\\nlines\\ttab\""},
        {std::u16string(u"nul\0del\x7F", 8), u"\"nul\\u0000del\\u007F\""},
        {u"\x1B[0m", u"\"\\u001B[0m\""},
        {u"sep\u2028par\u2029", u"\"sep\\u2028par\\u2029\""},
        {u"Gr\u00F6\u00DFe \u65E5\u672C", u"\"Gr\u00F6\u00DFe \u65E5\u672C\""},
        // A byte that was no UTF-8, and a pair, both as ASCII escapes of their code units.
        {u"\xDC80x", u"\"\\uDC80x\""},
        {u"\U0001F600", u"\"\\uD83D\\uDE00\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KVBScriptStringLiteral(c.text), c.literal) << Narrow(c.text);
}

} // namespace
