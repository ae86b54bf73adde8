#include "framework/variables/ScriptStringLiteral.h"

#include <gtest/gtest.h>

using namespace std::literals;

namespace {
TEST(ScriptStringLiteralTest, EscapesWhatWouldEndTheLiteralOrTheLine) {
    const struct {
        std::string_view text;
        const char* literal;
    } cases[] = {
        {"X-Spam", R"("X-Spam")"},
        {"", R"("")"},
        {R"(a"); evil(")", R"("a\"); evil(\"")"},
        {R"(back\slash)", R"("back\\slash")"},
        {"line\r\nbreak\ttab\x7F", R"("line\x0D\x0Abreak\x09tab\x7F")"},
        {"nul\0byte"sv, R"("nul\x00byte")"},
        {"sep\xE2\x80\xA8par\xE2\x80\xA9", R"("sep\u2028par\u2029")"},
        {"\xC3\xA4 \xE2\x80\xA6 \xE2\x80",
         "\"\xC3\xA4 \xE2\x80\xA6 \xE2\x80\""}, // other UTF-8 and a cut sequence kept
    };
    for (const auto& c : cases)
        EXPECT_EQ(KVBScriptStringLiteral(c.text), c.literal) << c.text;
}
} // namespace
