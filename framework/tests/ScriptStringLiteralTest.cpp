#include "framework/variables/ScriptStringLiteral.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ScriptStringLiteral, KeepsEveryTextInsideOneLiteralOnOneLine) {
    const struct Case {
        std::string text;
        std::string literal;
    } cases[] = {
        {"", R"("")"},
        {"X-Spam-Flag", R"("X-Spam-Flag")"},
        {R"(a");x();//)", R"("a\");x();//")"},
        {R"(C:\dir\)", R"("C:\\dir\\")"},
        {"line\r\nnext\tcol", R"("line\r\nnext\tcol")"},
        {std::string("a\0b", 3), R"("a\u0000b")"},
        {"\x1b\x7f", R"("\u001B\u007F")"},
        {"\xc3\xbc"
         "ber",
         "\"\xc3\xbc"
         "ber\""},
        {"a\xe2\x80\xa8z\xe2\x80\xa9", R"("a\u2028z\u2029")"},
        {"\xe2\x80\xa7\xe2\x80", "\"\xe2\x80\xa7\xe2\x80\""}, // a neighbour and a cut sequence stay bytes
        {"\xff\xfe", "\"\xff\xfe\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KVBScriptStringLiteral(c.text), c.literal) << c.literal;
}

} // namespace
