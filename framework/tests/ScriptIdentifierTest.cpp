#include "framework/variables/ScriptIdentifier.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ScriptIdentifier, OnlyNamesAScriptCarriesAsItsOwnVariable) {
    const struct Case {
        std::string name;
        bool identifier;
    } cases[] = {
        {"Total", true},
        {"_", true},
        {"$", true},
        {"a1", true},
        {"$_9Z", true},
        {"Objects", true},
        {"newName", true},
        {"varx", true},
        {"long", true}, // reserved only in older dialects; the engine takes it
        {"", false},
        {"9lives", false},
        {"my var", false},
        {"a-b", false},
        {"a.b", false},
        {"a\");x();//", false},
        {"a\nb", false},
        {std::string("a\0b", 3), false},
        {"\xc3\xbc"
         "ber",
         false},
        {"var", false},
        {"new", false},
        {"this", false},
        {"null", false},
        {"true", false},
        {"class", false},
        {"yield", false},
        {"Object", false},
        {"Math", false},
        {"undefined", false},
        {"encodeURIComponent", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KVBIsScriptIdentifier(c.name), c.identifier) << "\"" << c.name << "\"";
}

TEST(ScriptIdentifier, EveryByteOutsideTheIdentifierSetIsRefused) {
    for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$';
        const bool digit = c >= '0' && c <= '9';
        EXPECT_EQ(KVBIsScriptIdentifier(std::string("x") + c), letter || digit) << b;
        EXPECT_EQ(KVBIsScriptIdentifier(std::string(1, c)), letter) << b;
    }
}

} // namespace
