// Reading UTF-8 text one character at a time without ever failing: mail text may be in any charset,
// or cut in the middle of a sequence. Each byte that does not start a valid, shortest-form sequence
// of a Unicode scalar value is one character of its own, mapped to a private-use code point that is
// no letter, digit or space, so it never joins a word or folds to another character.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace vlm {

// The code point of the invalid byte b: U+10FE00 + b, in the private use area of plane 16.
inline constexpr char32_t kUtf8InvalidBase = 0x10FE00;

struct Utf8Char {
    char32_t code;
    std::size_t length; // bytes taken, 1 to 4
};

// The character starting at p, with end the end of the text (p < end).
inline Utf8Char DecodeUtf8(const unsigned char* p, const unsigned char* end) {
    const unsigned char lead = *p;
    if (lead < 0x80)
        return {lead, 1};
    const Utf8Char invalid{kUtf8InvalidBase + lead, 1};
    std::size_t length;
    char32_t code;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
        // No overlong form and no surrogate.
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
        // No overlong form and nothing above U+10FFFF.
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return invalid;
    }
    if (static_cast<std::size_t>(end - p) < length || p[1] < low || p[1] > high)
        return invalid;
    code = (code << 6) | (p[1] & 0x3F);
    for (std::size_t i = 2; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return invalid;
        code = (code << 6) | (p[i] & 0x3F);
    }
    return {code, length};
}

// The bytes of the character at p (p < end): a step that moves on by one character never lands
// inside a sequence.
inline std::size_t Utf8CharLength(const char* p, const char* end) {
    const auto* const at = reinterpret_cast<const unsigned char*>(p);
    return *at < 0x80 ? 1 : DecodeUtf8(at, reinterpret_cast<const unsigned char*>(end)).length;
}

// The start of the character that ends at p, as reading forward from begin (a character start)
// finds it (begin < p): a valid sequence is never entered in its middle, so the last valid one
// ending at p is that character, and otherwise the byte before p is.
inline const unsigned char* Utf8CharBefore(const unsigned char* begin, const unsigned char* p) {
    if (p[-1] < 0x80)
        return p - 1;
    for (std::size_t back = 2; back <= 4 && static_cast<std::size_t>(p - begin) >= back; ++back) {
        const unsigned char* start = p - back;
        if ((*start & 0xC0) != 0x80)
            return DecodeUtf8(start, p).length == back ? start : p - 1;
    }
    return p - 1;
}

// Whether text has no byte above 0x7F, where bytes and characters are the same.
// Eight bytes at a time: it runs over every text an expression is tried on.
inline bool IsAsciiText(std::string_view text) {
    const char* p = text.data();
    std::size_t n = text.size();
    for (; n >= 8; p += 8, n -= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        if (word & 0x8080808080808080ULL)
            return false;
    }
    return std::all_of(p, p + n, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Appends a code point below 0x110000 as UTF-8.
inline void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

} // namespace vlm
