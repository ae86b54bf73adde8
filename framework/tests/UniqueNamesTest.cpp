/*
 * Checks the two name makers by taking their output apart. File names are split into prefix, eight
 * characters and extension, and Decode turns the eight characters back into six bytes: four of
 * clock time, two of a call counter. Random names draw on the runtime's random sequence, which the
 * tests seed first wherever the exact characters or their spread matter.
 */
#include "framework/text/UniqueNames.h"

#include "platform/win32/CrtRand.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace {

// A character's position is its six-bit value, so the order matters: "A" is 0 and "-" is 63. There
// is no dot in it, which lets the first test find where the extension starts.
constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789@-";

// The 6 bytes behind the 8 characters.
std::array<uint8_t, 6> Decode(std::string_view chars) {
    std::array<uint8_t, 6> bytes{};
    for (int group = 0; group < 2; ++group) {
        uint32_t bits = 0;
        for (int i = 0; i < 4; ++i) {
            const std::size_t digit = kAlphabet.find(chars[group * 4 + i]);
            EXPECT_NE(digit, std::string_view::npos) << chars;
            // The first character ends up highest. "ABCD" has the digits 0, 1, 2, 3, which gives
            // 4096 + 128 + 3 = 0x001083 and so the bytes 00 10 83.
            bits = bits << 6 | static_cast<uint32_t>(digit);
        }
        bytes[group * 3] = static_cast<uint8_t>(bits >> 16);
        bytes[group * 3 + 1] = static_cast<uint8_t>(bits >> 8);
        bytes[group * 3 + 2] = static_cast<uint8_t>(bits);
    }
    return bytes;
}

TEST(UniqueNames, PrefixEightCharactersAndTheExtension) {
    struct Case {
        const char* prefix;
        const char* extension;
        std::string_view head;
        std::string_view tail;
    };
    const Case cases[] = {
        {"msg", "eml", "msg", ".eml"}, {"msg", ".eml", "msg", ".eml"}, {"msg", "", "msg", ""},
        {"msg", nullptr, "msg", ""},   {"", "txt", "", ".txt"},        {nullptr, "txt", "", ".txt"},
        {"a.b", "..x", "a.b", "..x"},
    };
    // A dot is added only where the extension has none in front: "eml" and ".eml" both end in
    // ".eml", "..x" stays as it is, and an empty or null extension adds nothing.
    for (const Case& c : cases) {
        const std::string name = KVBMakeUniqueFileName(c.prefix, c.extension);
        ASSERT_EQ(name.size(), c.head.size() + 8 + c.tail.size()) << name;
        EXPECT_EQ(name.substr(0, c.head.size()), c.head) << name;
        EXPECT_EQ(name.substr(c.head.size() + 8), c.tail) << name;
        EXPECT_EQ(name.find_first_not_of(kAlphabet, c.head.size()),
                  c.tail.empty() ? std::string::npos : c.head.size() + 8)
            << name;
    }
}

TEST(UniqueNames, CharactersEncodeTheTimeAndACountingCallNumber) {
    const auto before = static_cast<uint32_t>(std::time(nullptr));
    const std::string first = KVBMakeUniqueFileName("p", "x");
    const std::string second = KVBMakeUniqueFileName("p", "x");
    // The clock is read on both sides of the calls, so a second that ticks over in between does
    // not fail the test.
    const auto after = static_cast<uint32_t>(std::time(nullptr));
    const auto a = Decode(std::string_view(first).substr(1, 8));
    const auto b = Decode(std::string_view(second).substr(1, 8));
    // The bytes run from low to high. The top one is widened first because shifting an int by 24
    // could reach its sign bit.
    const uint32_t time = a[0] | a[1] << 8 | a[2] << 16 | uint32_t{a[3]} << 24;
    EXPECT_GE(time, before);
    EXPECT_LE(time, after);
    const uint16_t counterA = static_cast<uint16_t>(a[4] | a[5] << 8);
    const uint16_t counterB = static_cast<uint16_t>(b[4] | b[5] << 8);
    // The sum is cut back to 16 bits so that a counter going from 65535 to 0 still counts as the
    // next one.
    EXPECT_EQ(static_cast<uint16_t>(counterA + 1), counterB);
    EXPECT_NE(first, second);
}

TEST(RandomNames, DigitsAndLowerCaseLettersOfTheCountAsked) {
    // A negative count gives an empty name, as zero does.
    for (int count : {-1, 0, 1, 8, 255, 1000}) {
        const std::string name = KVBMakeRandomName(count);
        EXPECT_EQ(name.size(), static_cast<std::size_t>(std::max(count, 0)));
        EXPECT_EQ(name.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyz"), std::string::npos) << name;
    }
}

// After one discarded draw each character is draw × 36 / 32767 of the runtime's sequence (41, 18467,
// 6334, 26500 from seed 1).
TEST(RandomNames, ScaleTheRuntimesDrawsToTheSymbols) {
    vlm::CrtSrand(1);
    // 41 is discarded; 18467 × 36 / 32767 is 20, "k"; 6334 gives 6; 26500 gives 29, "t".
    EXPECT_EQ(KVBMakeRandomName(3), "k6t");
}

TEST(RandomNames, EverySymbolComesUpAndAFirstZeroIsRare) {
    // With a fixed seed the counts repeat from run to run, so the tolerances below cannot fail by
    // chance.
    vlm::CrtSrand(1234);
    std::array<int, 36> firsts{};
    std::array<int, 36> seconds{};
    auto index = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
    constexpr int kNames = 36000;
    for (int i = 0; i < kNames; ++i) {
        const std::string name = KVBMakeRandomName(2);
        ++firsts[index(name[0])];
        ++seconds[index(name[1])];
    }
    // A first "0" needs two zero draws in a row: about 1 in 1296, against 1 in 36 for the rest.
    EXPECT_LT(firsts[0], 100);
    // About 28 of the 36000 names start with "0"; the rest spread over 35 symbols, about 1028 for
    // each.
    for (int s = 1; s < 36; ++s)
        EXPECT_NEAR(firsts[s], 1028, 200) << "first character " << s;
    for (int s = 0; s < 36; ++s)
        EXPECT_NEAR(seconds[s], 1000, 200) << "second character " << s;
}

} // namespace
