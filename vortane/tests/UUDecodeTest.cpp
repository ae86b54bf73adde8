#include "vortane/UUDecode.h"
#include "vortane/tests/CodecTestSupport.h"

#include <gtest/gtest.h>

namespace {
using namespace std::string_literals;
using vlm::test::Escaped;
using vlm::test::GuardedBuffer;

TEST(UUDecode, DecodesLinesUpToTheEndMark) {
    struct Case {
        std::string lines, bytes;
    } cases[] = {
        {"#86)C\r\n`\r\n", "abc"},
        {"#86)C\n`\n", "abc"},
        {"\r\n \t\x01#86)C\r\n`\r\n", "abc"},
        {"#86)C\n#86)C\n", "abcabc"},
        // A shorter last line; its padding characters stand where the next length is due.
        {"#86)C\r\n!80``\r\n`\r\n", "abca"},
        {"#86)C\r\n\"86)``\r\n", "abcab"},
        {"!80  \n \n", "a"},
        // Nothing after a "`" line counts, nor after a line whose length cannot be right.
        {"#86)C\n`\n#86)C\n", "abc"},
        {"#86)C\r\n&86)C\r\n#86)C\r\n", "abc"},
        {"", ""},
        {"`", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Escaped(c.lines));
        EXPECT_EQ(vlm::UUDecode(c.lines), c.bytes);
    }
}

// A length character may promise more than the text holds: decoding stops at the text's end with the
// bytes whose characters are there, never reading past the source or writing past the destination.
TEST(UUDecode, TrustsNoLengthCharacter) {
    struct Case {
        std::string lines, bytes;
    } cases[] = {
        {"M", ""},
        {"M86)C", "abc"},
        {"#8", ""},
        {"#86", "a"},
        {"#86)", "ab"},
        {"!8", ""},
        {"\"86", "a"},
        {"_\xFF\xFF\xFF\xFF\xFF\xFF\xFF", "}\xF7\xDF}\xF7"},
        // Within a line's promised length, line breaks are characters like any other.
        {"M\r\nM\r\nM\r\n", "\xB6\xABm\xAA\xDBj"},
        {"\xFF\xFF", ""},
        {"#86)C\r\nM86", "abca"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Escaped(c.lines));
        GuardedBuffer out(3 * ((c.lines.size() + 3) / 4));
        std::size_t count = 99;
        EXPECT_EQ(KVBUUDecode(c.lines, out.Destination(), count), 0);
        EXPECT_EQ(out.Text(count), c.bytes);
        EXPECT_TRUE(out.GuardIntact());
    }
}

TEST(UUDecode, RefusesADestinationBelowThreeQuartersOfTheSource) {
    const std::string lines = "#86)C\r\n`\r\n"; // 10 bytes: room for 9 is asked
    GuardedBuffer exact(9);
    std::size_t count = 0;
    EXPECT_EQ(KVBUUDecode(lines, exact.Destination(), count), 0);
    EXPECT_EQ(exact.Text(count), "abc");

    GuardedBuffer small(8);
    EXPECT_EQ(KVBUUDecode(lines, small.Destination(), count), -1);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(small.Written(), "");
    EXPECT_TRUE(small.GuardIntact());
}

// binascii writes the lines (45 bytes each, zero values as "`" or as a space, LF or CR LF breaks), we
// decode them.
TEST(UUDecode, AgreesWithPython) {
    auto inputs = vlm::test::RandomInputs(0x0D, 300, 200);
    std::vector<std::vector<std::string>> cases;
    for (const auto& input : inputs)
        cases.push_back({input});
    auto lines = [](const char* backtick) {
        return "b''.join(binascii.b2a_uu(d[0][i:i + 45], backtick=" + std::string(backtick) +
               ") for i in range(0, len(d[0]), 45)) + binascii.b2a_uu(b'', backtick=" + backtick + ")";
    };
    auto python = vlm::test::RunPython(
        {lines("True"), lines("False"), lines("True") + ".replace(b'\\n', b'\\r\\n')"}, cases);
    ASSERT_EQ(python.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(Escaped(cases[i][0]));
        for (const auto& text : python[i])
            EXPECT_EQ(vlm::UUDecode(text), cases[i][0]) << Escaped(text);
    }
}

} // namespace
