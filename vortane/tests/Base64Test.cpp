#include "vortane/Base64.h"
#include "vortane/tests/CodecTestSupport.h"

#include <gtest/gtest.h>

namespace {
using namespace std::string_literals;
using vlm::test::Escaped;
using vlm::test::GuardedBuffer;

std::string Repeat(std::string_view piece, std::size_t times) {
    std::string text;
    while (times-- > 0)
        text += piece;
    return text;
}

TEST(Base64, EncodesInBodyLinesAndAsOneRun) {
    const std::string line = Repeat("YWFh", 19); // 57 "a" fill a line of 76
    struct Case {
        std::string source, broken, unbroken;
    } cases[] = {
        {"", "\r\n", ""},
        {"a", "YQ==\r\n", "YQ=="},
        {"ab", "YWI=\r\n", "YWI="},
        {"abc", "YWJj\r\n", "YWJj"},
        {"\x00\xFF\xFE"s, "AP/+\r\n", "AP/+"},
        // A full last line keeps its own break before the closing one; a padded group never breaks.
        {std::string(57, 'a'), line + "\r\n\r\n", line},
        {std::string(58, 'a'), line + "\r\nYQ==\r\n", line + "YQ=="},
        {std::string(56, 'a'), Repeat("YWFh", 18) + "YWE=\r\n", Repeat("YWFh", 18) + "YWE="},
        {std::string(114, 'a'), line + "\r\n" + line + "\r\n\r\n", line + line},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Escaped(c.source));
        EXPECT_EQ(vlm::Base64Encode(c.source), c.broken);
        EXPECT_EQ(vlm::Base64EncodeNoBreaks(c.source), c.unbroken);
    }
}

// Each function at exactly its stated capacity, and one byte below it, where nothing may be written.
TEST(Base64, StopsShortOfTooSmallADestination) {
    using Codec = int (*)(std::string_view, std::span<char>, std::size_t&);
    struct Case {
        const char* name;
        Codec codec;
        std::string source;
        std::size_t capacity, count;
    } cases[] = {
        {"broken, empty", KVBBase64Encode, "", 3, 2},
        {"broken, 57 bytes", KVBBase64Encode, std::string(57, 'x'), 4 * 19 + 8 * 19 / 76 + 3, 80},
        {"broken, 58 bytes", KVBBase64Encode, std::string(58, 'x'), 4 * 20 + 8 * 20 / 76 + 3, 84},
        {"unbroken, 2 bytes", KVBBase64EncodeNoBreaks, "xy", 5, 4},
        {"unbroken, empty", KVBBase64EncodeNoBreaks, "", 1, 0},
        {"decode, 8 characters", KVBBase64Decode, "YWJjYWJj", 3 * ((8 + 3) / 4), 6},
        {"decode, 5 characters", KVBBase64Decode, "YWJjY", 3 * ((5 + 3) / 4), 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GuardedBuffer exact(c.capacity);
        std::size_t count = 99;
        EXPECT_EQ(c.codec(c.source, exact.Destination(), count), 0);
        EXPECT_EQ(count, c.count);
        EXPECT_TRUE(exact.GuardIntact());

        GuardedBuffer small(c.capacity - 1);
        EXPECT_EQ(c.codec(c.source, small.Destination(), count), -1);
        EXPECT_EQ(count, 0u);
        EXPECT_EQ(small.Written(), "");
        EXPECT_TRUE(small.GuardIntact());
    }
}

TEST(Base64, DecodesWhateverSurroundsTheAlphabet) {
    struct Case {
        std::string text, bytes;
    } cases[] = {
        {"YWJj", "abc"},
        {"YW Jj\r\n", "abc"},
        {"YWJj\r\nYWJj\r\n", "abcabc"},
        {"YQ==", "a"},
        {"YWI=", "ab"},
        // Bytes outside the alphabet are ignored, not a reason to give the text back undecoded.
        {"YW*Jj", "abc"},
        {"YW.Jj", "abc"},
        {"\x00Y\xFFW\x80J\x7Fj"s, "abc"},
        {"-_YWJj", "abc"},
        // An unpadded last group still carries its bytes; a single character carries none.
        {"YQ", "a"},
        {"YWI", "ab"},
        {"YWJjYQ", "abca"},
        {"YQ=", "a"},
        {"Y", ""},
        {"YWJjY", "abc"},
        // The first "=" ends the data.
        {"YQ==YWJj", "a"},
        {"YWJj=YWJj", "abc"},
        {"Y=WJj", ""},
        {"====", ""},
        {"", ""},
        {"\r\n \t", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Escaped(c.text));
        GuardedBuffer out(3 * ((c.text.size() + 3) / 4));
        std::size_t count = 99;
        EXPECT_EQ(KVBBase64Decode(c.text, out.Destination(), count), 0);
        EXPECT_EQ(out.Text(count), c.bytes);
        EXPECT_TRUE(out.GuardIntact());
    }
}

TEST(Base64, ChecksTheAlphabetOnly) {
    std::string alphabet;
    for (int c = 0; c < 256; ++c) {
        if (KVBBase64Check(static_cast<unsigned char>(c)))
            alphabet += static_cast<char>(c);
    }
    EXPECT_EQ(alphabet, "+/0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
}

// Python's base64 module decodes what we encode, we decode what it encodes, and its body form is ours
// wherever the line shapes agree: it breaks with LF alone, and leaves out our empty last line after a
// full one (sources of a multiple of 57 bytes) and the lone break of an empty source.
TEST(Base64, AgreesWithPython) {
    auto inputs = vlm::test::RandomInputs(0xB64, 300, 300);
    std::mt19937 rng(57);
    for (std::size_t n : {1, 2, 3, 56, 57, 58, 113, 114, 115, 171}) {
        std::string input(n, '\0');
        for (char& c : input)
            c = static_cast<char>(rng());
        inputs.push_back(input);
    }
    std::vector<std::vector<std::string>> cases;
    for (const auto& input : inputs)
        cases.push_back({input, vlm::Base64Encode(input), vlm::Base64EncodeNoBreaks(input)});
    auto python = vlm::test::RunPython({"base64.encodebytes(d[0])", "base64.b64encode(d[0])",
                                        "base64.decodebytes(d[1])", "base64.b64decode(d[2], validate=True)"},
                                       cases);
    ASSERT_EQ(python.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string& input = cases[i][0];
        SCOPED_TRACE(Escaped(input));
        const auto& py = python[i];
        EXPECT_EQ(py[2], input);
        EXPECT_EQ(py[3], input);
        EXPECT_EQ(vlm::Base64Decode(py[0]), input);
        EXPECT_EQ(vlm::Base64Decode(py[1]), input);
        EXPECT_EQ(cases[i][2], py[1]);
        if (!input.empty() && input.size() % 57 != 0) {
            std::string crlf;
            for (char c : py[0])
                crlf += c == '\n' ? "\r\n" : std::string(1, c);
            EXPECT_EQ(cases[i][1], crlf);
        }
    }
}

} // namespace
