#include "framework/variables/ScriptString.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ScriptString, NoTextEndsTheLiteralOrLeavesPrintableAscii) {
    const struct Case {
        std::string text;
        std::string literal;
    } cases[] = {
        {"", "\"\""},
        {"X-Spam-Flag", "\"X-Spam-Flag\""},
        {"a\"b", "\"a\\\"b\""},
        {"a\\", "\"a\\\\\""},
        {"\\\"", "\"\\\\\\\"\""},
        {"a\");x();//", "\"a\\\");x();//\""},
        {"line\r\nnext\tcol", "\"line\\r\\nnext\\tcol\""},
        {std::string("a\0b", 3), "\"a\\u0000b\""},
        {"\x01\x1f\x7f", "\"\\u0001\\u001F\\u007F\""},
        {"Gr\xc3\xb6\xc3\x9f"
         "e",
         "\"Gr\\u00F6\\u00DFe\""},
        // The line terminators that end a line inside a literal.
        {"a\xe2\x80\xa8"
         "b\xe2\x80\xa9",
         "\"a\\u2028b\\u2029\""},
        {"\xf0\x9f\x98\x80", "\"\\uD83D\\uDE00\""},
        // A byte that is not UTF-8 travels as the character that stands for it.
        {"a\xff", "\"a\\uDCFF\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KVBScriptStringLiteral(c.text), c.literal) << testing::PrintToString(c.text);
}

} // namespace
