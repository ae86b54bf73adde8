/*
 * Builds file-name text in two ways: one packs the clock and a shared atomic counter into
 * characters, the other draws its characters from the C runtime's generator. The counter is the
 * only state kept here, and it separates names made within the same second.
 */
#include "framework/text/UniqueNames.h"

#include "platform/win32/CrtRand.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <ctime>

namespace {
constexpr char kNameAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789@-";
constexpr char kRandomAlphabet[] = "0123456789abcdefghijklmnopqrstuvwxyz";
constexpr int kRandomSymbols = 36;

std::atomic<uint16_t> uniqueCounter{0};

// The draw scaled to the symbols; only kCrtRandMax itself scales to kRandomSymbols and is kept in range.
int DrawSymbol() {
    // With a maximum of 32767, a draw of 910 gives 0, 911 gives 1, and 32767 gives 36, which min
    // lowers to 35.
    return std::min(vlm::CrtRand() * kRandomSymbols / vlm::kCrtRandMax, kRandomSymbols - 1);
}
} // namespace

std::string KVBMakeUniqueFileName(const char* prefix, const char* extension) {
    const auto now = static_cast<uint32_t>(std::time(nullptr));
    // Incrementing and reading are one atomic step, so concurrent callers get different counts
    // until 65536 calls bring the same one round again.
    const uint16_t count = ++uniqueCounter;
    const uint8_t bytes[6] = {static_cast<uint8_t>(now),       static_cast<uint8_t>(now >> 8),
                              static_cast<uint8_t>(now >> 16), static_cast<uint8_t>(now >> 24),
                              static_cast<uint8_t>(count),     static_cast<uint8_t>(count >> 8)};
    std::string name = prefix ? prefix : "";
    for (int i = 0; i < 6; i += 3) {
        const uint32_t group = uint32_t{bytes[i]} << 16 | uint32_t{bytes[i + 1]} << 8 | bytes[i + 2];
        for (int shift = 18; shift >= 0; shift -= 6)
            name += kNameAlphabet[(group >> shift) & 0x3F];
    }
    if (extension && *extension) {
        if (*extension != '.')
            name += '.';
        name += extension;
    }
    return name;
}

std::string KVBMakeRandomName(int count) {
    std::string name;
    vlm::CrtRand();
    for (int i = 0; i < count; ++i) {
        int r = DrawSymbol();
        if (i == 0 && r == 0)
            r = DrawSymbol();
        name += kRandomAlphabet[r];
    }
    return name;
}
