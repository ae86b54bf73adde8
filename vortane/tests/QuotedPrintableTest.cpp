#include "vortane/QuotedPrintable.h"
#include "vortane/tests/CodecTestSupport.h"

#include <gtest/gtest.h>

namespace {
using namespace std::string_literals;
using vlm::test::Escaped;
using vlm::test::GuardedBuffer;

TEST(QuotedPrintable, EncodesLineStartsBlanksAndLongLines) {
    const std::string a73(73, 'a');
    struct Case {
        std::string source, text;
    } cases[] = {
        {".x", "=2Ex"},
        {"a.", "a."},
        {"From me", "=46rom me"},
        {"a\r\nFrom b", "a\r\n=46rom b"},
        {"a\r\n.", "a\r\n=2E"},
        {"a From", "a From"},
        {"From", "From"},
        {"Fromage", "Fromage"},
        {"a \r\nb", "a=20\r\nb"},
        {"a b", "a b"},
        {"a ", "a=20"},
        {"a  b", "a  b"},
        {"\t", "=09"},
        {"=", "=3D"},
        {"a\nb\rc", "a=0Ab=0Dc"},
        {"\r\r\n", "=0D\r\n"},
        {"caf\xE9\x7F\x00"s, "caf=E9=7F=00"},
        {"", ""},
        {std::string(80, 'a'), a73 + "=\r\n" + std::string(7, 'a')},
        {a73 + "\r\n", a73 + "\r\n"},
        {a73, a73 + "=\r\n"},
        {std::string(72, 'a') + "=", std::string(72, 'a') + "=3D=\r\n"},
        {std::string(71, 'a') + "==", std::string(71, 'a') + "=3D=\r\n=3D"},
        // After a soft break the next byte stands at a line start again.
        {a73 + ".", a73 + "=\r\n=2E"},
        {a73 + "From x", a73 + "=\r\n=46rom x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Escaped(c.source));
        std::string text = vlm::QuotedPrintableEncode(c.source);
        EXPECT_EQ(text, c.text) << Escaped(text);
        EXPECT_EQ(KVBQuotedPrintableLength(c.source), c.text.size());
    }
}

TEST(QuotedPrintable, DecodesLinesToCrLfWithEightBitBytesUnchanged) {
    struct Case {
        std::string text, bytes;
        int result;
    } cases[] = {
        {"a=\r\nb", "ab", 0},
        {"a=3Db\r\n", "a=b\r\n", 0},
        {"a=3db", "a=b", 0},
        {"a  \t\r\nb", "a\r\nb", 0},
        {"a\nb", "a\r\nb", 0},
        {"\n\n", "\r\n\r\n", 0},
        {"a= \t\r\nb", "ab", 0},
        {"a=", "a", 0},
        {"a\rb", "a\rb", 0},
        // Bytes with the top bit set are data, blanks or not: only the four ASCII ones are trimmed.
        {"caf\xE9 na\xEFve", "caf\xE9 na\xEFve", 0},
        {"=E9t=C3=A9", "\xE9t\xC3\xA9", 0},
        {"a\xA0\r\nb\x8D", "a\xA0\r\nb\x8D", 0},
        {"\x89\x8A=\n", "\x89\x8A", 0},
        // The text ends at its first zero byte.
        {"a\0=ZZ"s, "a", 0},
        {"", "", 0},
        // Bad escapes.
        {"a=4", "a4", -1},
        {"a=4\r\nb", "a4\r\nb", -1},
        {"a=G1", "a=G1", -1},
        {"a=\tb", "a=\tb", -1},
        {"=4=41", "=4A", -1},
        {"a==", "a", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Escaped(c.text));
        GuardedBuffer out(vlm::QuotedPrintableDecodeCapacity(c.text));
        std::size_t count = 99;
        EXPECT_EQ(KVBQuotedPrintableDecode(c.text, out.Destination(), count), c.result);
        EXPECT_EQ(out.Text(count + 1), c.bytes + '\0');
        EXPECT_TRUE(out.GuardIntact());
    }
}

// Each direction at exactly the capacity it asks for, and one byte below, where nothing is written.
TEST(QuotedPrintable, StopsShortOfTooSmallADestination) {
    const std::string lines = "a\nb\r\n\nc ";
    struct Case {
        const char* name;
        int (*codec)(std::string_view, std::span<char>, std::size_t&);
        std::size_t capacity, count;
    } cases[] = {
        {"encode", KVBQuotedPrintableEncode, KVBQuotedPrintableLength(lines) + 1,
         KVBQuotedPrintableLength(lines)},
        {"decode", KVBQuotedPrintableDecode, lines.size() + 3 + 1, 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GuardedBuffer exact(c.capacity);
        std::size_t count = 0;
        EXPECT_EQ(c.codec(lines, exact.Destination(), count), 0);
        EXPECT_EQ(count, c.count);
        EXPECT_TRUE(exact.GuardIntact());

        GuardedBuffer small(c.capacity - 1);
        EXPECT_EQ(c.codec(lines, small.Destination(), count), -1);
        EXPECT_EQ(count, 0u);
        EXPECT_EQ(small.Written(), "");
        EXPECT_TRUE(small.GuardIntact());
    }
}

// binascii decodes what we encode, byte for byte. We decode its binary form (every CR and LF escaped,
// soft breaks with LF alone), and quopri's text form of texts whose line breaks are all CR LF, which it
// keeps as CR LF.
TEST(QuotedPrintable, AgreesWithPython) {
    const std::vector<std::string> pieces = {
        "a", "Z",    "0",    " ",     "  ",   "\t", ".",  "From ",
        "=", "\xE9", "\xA0", "\x00"s, "\r\n", "\n", "\r", "the quick brown fox "};
    auto inputs = vlm::test::RandomInputs(0x9B, 250, 300);
    auto texts = vlm::test::RandomInputs(0x9C, 250, 300, pieces);
    inputs.insert(inputs.end(), texts.begin(), texts.end());
    std::vector<std::vector<std::string>> cases;
    for (const auto& input : inputs) {
        std::string crlfOnly;
        for (std::size_t i = 0; i < input.size(); ++i) {
            if (input.compare(i, 2, "\r\n") == 0)
                crlfOnly += input[i++];
            else if (input[i] == '\r' || input[i] == '\n')
                continue;
            crlfOnly += input[i];
        }
        cases.push_back({input, vlm::QuotedPrintableEncode(input), crlfOnly});
    }
    auto python = vlm::test::RunPython(
        {"binascii.a2b_qp(d[1])", "binascii.b2a_qp(d[0], istext=False)", "quopri.encodestring(d[2])"}, cases);
    ASSERT_EQ(python.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(Escaped(cases[i][0]));
        EXPECT_EQ(python[i][0], cases[i][0]) << Escaped(cases[i][1]);
        std::string decoded;
        EXPECT_EQ(vlm::QuotedPrintableDecode(python[i][1], decoded), 0);
        EXPECT_EQ(decoded, cases[i][0]) << Escaped(python[i][1]);
        EXPECT_EQ(vlm::QuotedPrintableDecode(python[i][2], decoded), 0);
        EXPECT_EQ(decoded, cases[i][2]) << Escaped(python[i][2]);
    }
}

} // namespace
