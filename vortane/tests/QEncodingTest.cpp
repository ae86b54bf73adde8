#include "vortane/QEncoding.h"
#include "vortane/tests/CodecTestSupport.h"

#include <gtest/gtest.h>

namespace {
using namespace std::string_literals;
using vlm::test::Escaped;
using vlm::test::GuardedBuffer;

TEST(QEncoding, EncodesEveryByteThatCouldEndOrBreakAWord) {
    struct Case {
        std::string source, text;
    } cases[] = {
        {"a b", "a_b"},
        {"x=y?", "x=3Dy=3F"},
        {"_", "=5F"},
        {"\xE9", "=E9"},
        {"", ""},
        {"\r\n\t", "=0D=0A=09"},
        {"\x00\x7F\x80\xFF"s, "=00=7F=80=FF"},
        {"!<>@^`~", "!<>@^`~"},
        {"(a.b)", "(a.b)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Escaped(c.source));
        EXPECT_EQ(vlm::QEncode(c.source), c.text);
        std::size_t measured = 0;
        EXPECT_EQ(KVBQEncode(c.source, {}, measured), 0);
        EXPECT_EQ(measured, c.text.size());
    }
}

// Only what fits is written (an escape whole or not at all, the zero byte last), and the count is
// always the full length.
TEST(QEncoding, WritesOnlyWhatFitsAndCountsEverything) {
    struct Case {
        std::size_t capacity;
        std::string written;
    } cases[] = {
        {0, ""}, {1, "a"}, {2, "a"}, {3, "a"}, {4, "a=3D"}, {5, "a=3Db"}, {6, "a=3Db\0"s}, {9, "a=3Db\0"s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.capacity);
        GuardedBuffer encoded(c.capacity);
        std::size_t count = 0;
        EXPECT_EQ(KVBQEncode("a=b", encoded.Destination(), count), 0);
        EXPECT_EQ(count, 5u);
        EXPECT_EQ(encoded.Written(), c.written);
        EXPECT_TRUE(encoded.GuardIntact());

        GuardedBuffer decoded(c.capacity);
        EXPECT_EQ(KVBQDecode("a=3Db", decoded.Destination(), count), 0);
        EXPECT_EQ(count, 3u);
        EXPECT_EQ(decoded.Written(), ("a=b\0"s).substr(0, c.capacity));
        EXPECT_TRUE(decoded.GuardIntact());
    }
}

TEST(QEncoding, DecodesUpperCaseEscapesAndDropsWhatAWordCannotHold) {
    struct Case {
        std::string text, bytes;
        int result;
    } cases[] = {
        {"a_b=41", "a bA", 0},
        {"=E9t=E9", "\xE9t\xE9", 0},
        {"=00", "\0"s, 0},
        {"a b\tc\r\nd", "abcd", 0},
        {"?\x7F\x80\x9F", "", 0},
        {"\xA0\xE9\xFF", "\xA0\xE9\xFF", 0},
        // A bad escape keeps its "=" and goes on with the byte after it.
        {"=4", "=4", -1},
        {"=", "=", -1},
        {"a=", "a=", -1},
        {"=3d", "=3d", -1},
        {"=G1", "=G1", -1},
        {"==41", "=A", -1},
        {"=4=41", "=4A", -1},
        {"", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Escaped(c.text));
        std::string bytes;
        EXPECT_EQ(vlm::QDecode(c.text, bytes), c.result);
        EXPECT_EQ(bytes, c.bytes);
    }
}

// We encode, binascii decodes with its header rules; binascii encodes with them, we decode. Its encoder
// leaves "?" as it is (it writes no encoded words), so those inputs hold none; and it breaks lines past
// 76 characters, which a word never has, so they stay short.
TEST(QEncoding, AgreesWithPython) {
    auto inputs = vlm::test::RandomInputs(0x51, 300, 20);
    auto texts =
        vlm::test::RandomInputs(0x52, 200, 20, {"a", "Z", " ", "_", "=", ".", "\t", "\r\n", "\xE9", "~"});
    inputs.insert(inputs.end(), texts.begin(), texts.end());
    std::vector<std::vector<std::string>> cases;
    for (auto input : inputs) {
        std::erase(input, '?');
        cases.push_back({input, vlm::QEncode(input)});
    }
    auto python = vlm::test::RunPython({"binascii.a2b_qp(d[1], header=True)",
                                        "binascii.b2a_qp(d[0], quotetabs=True, istext=False, header=True)"},
                                       cases);
    ASSERT_EQ(python.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(Escaped(cases[i][0]));
        EXPECT_EQ(python[i][0], cases[i][0]);
        std::string decoded;
        EXPECT_EQ(vlm::QDecode(python[i][1], decoded), 0) << Escaped(python[i][1]);
        EXPECT_EQ(decoded, cases[i][0]);
    }
}

} // namespace
