/*
 * Converts text between UTF-16 units and CESU-8 bytes. Each direction has a measuring pass and a
 * writing pass, and the string wrappers run them in that order, sizing the result from the first.
 * The two passes must agree unit for unit, because the writers check no bounds. Both decoding
 * passes step through the bytes with the same sequence reader, which keeps them in agreement.
 */
#include "host/script/ScriptValueText.h"

namespace vlm::script {
namespace {

bool IsContinuation(unsigned char b) {
    return (b & 0xC0) == 0x80;
}

// One decoded sequence: its length in bytes and the code point, or length 1 and no code point for
// a byte that starts no valid sequence.
struct Sequence {
    std::size_t length;
    uint32_t codePoint;
    bool valid;
};

// Needs left to be at least 1, since p[0] is read unchecked. Each length test precedes the reads
// of later bytes, so a sequence cut off at the end is never read past it.
Sequence Next(const unsigned char* p, std::size_t left) noexcept {
    unsigned char b = p[0];
    if (b < 0x80)
        return {1, b, true};
    // Starting at 0xC2 rejects C0 and C1, which could only spell values below 0x80.
    if (b >= 0xC2 && b <= 0xDF && left >= 2 && IsContinuation(p[1]))
        return {2, static_cast<uint32_t>((b & 0x1F) << 6 | (p[1] & 0x3F)), true};
    if (b >= 0xE0 && b <= 0xEF && left >= 3 && IsContinuation(p[1]) && IsContinuation(p[2])) {
        uint32_t cp = (b & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F);
        // Overlong forms such as E0 80 80 fail here, but surrogates must pass: ED A0 BD gives
        // U+D83D, half of a pair.
        if (cp >= 0x800)
            return {3, cp, true};
    }
    if (b >= 0xF0 && b <= 0xF4 && left >= 4 && IsContinuation(p[1]) && IsContinuation(p[2]) &&
        IsContinuation(p[3])) {
        uint32_t cp = (b & 0x07) << 18 | (p[1] & 0x3F) << 12 | (p[2] & 0x3F) << 6 | (p[3] & 0x3F);
        // F4 90 80 80 would give 0x110000, too large for a surrogate pair.
        if (cp >= 0x10000 && cp <= 0x10FFFF)
            return {4, cp, true};
    }
    // Length 1 keeps the callers' loops advancing; a truncated E2 82 becomes two units, U+DCE2 and
    // U+DC82.
    return {1, 0, false};
}

} // namespace

std::size_t CesuLength(const OLECHAR* units, std::size_t count) noexcept {
    std::size_t n = 0;
    for (std::size_t i = 0; i < count; ++i)
        n += units[i] < 0x80 ? 1 : units[i] < 0x800 ? 2 : 3;
    return n;
}

void EncodeCesu(const OLECHAR* units, std::size_t count, char* out) noexcept {
    auto* o = reinterpret_cast<unsigned char*>(out);
    for (std::size_t i = 0; i < count; ++i) {
        unsigned u = units[i];
        if (u < 0x80) {
            *o++ = static_cast<unsigned char>(u);
        } else if (u < 0x800) {
            *o++ = static_cast<unsigned char>(0xC0 | u >> 6);
            *o++ = static_cast<unsigned char>(0x80 | (u & 0x3F));
        } else {
            *o++ = static_cast<unsigned char>(0xE0 | u >> 12);
            *o++ = static_cast<unsigned char>(0x80 | (u >> 6 & 0x3F));
            *o++ = static_cast<unsigned char>(0x80 | (u & 0x3F));
        }
    }
}

std::size_t Utf16LengthOfCesu(const char* bytes, std::size_t count) noexcept {
    auto* p = reinterpret_cast<const unsigned char*>(bytes);
    std::size_t n = 0;
    for (std::size_t i = 0; i < count;) {
        Sequence s = Next(p + i, count - i);
        n += s.valid && s.codePoint >= 0x10000 ? 2 : 1;
        i += s.length;
    }
    return n;
}

void DecodeCesu(const char* bytes, std::size_t count, OLECHAR* out) noexcept {
    auto* p = reinterpret_cast<const unsigned char*>(bytes);
    for (std::size_t i = 0; i < count;) {
        Sequence s = Next(p + i, count - i);
        if (!s.valid) {
            *out++ = static_cast<OLECHAR>(0xDC00 + p[i]);
        } else if (s.codePoint >= 0x10000) {
            // U+1F600 leaves 0xF600, giving D83D and DE00.
            uint32_t v = s.codePoint - 0x10000;
            *out++ = static_cast<OLECHAR>(0xD800 + (v >> 10));
            *out++ = static_cast<OLECHAR>(0xDC00 + (v & 0x3FF));
        } else {
            *out++ = static_cast<OLECHAR>(s.codePoint);
        }
        i += s.length;
    }
}

std::string ToCesu(std::u16string_view text) {
    std::string out(CesuLength(text.data(), text.size()), '\0');
    EncodeCesu(text.data(), text.size(), out.data());
    return out;
}

std::u16string FromCesu(std::string_view bytes) {
    std::u16string out(Utf16LengthOfCesu(bytes.data(), bytes.size()), u'\0');
    DecodeCesu(bytes.data(), bytes.size(), out.data());
    return out;
}
} // namespace vlm::script
