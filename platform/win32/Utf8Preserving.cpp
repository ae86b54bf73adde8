#include "platform/win32/CodePage.h"

#include <cstdint>
#include <cstring>

namespace {
constexpr char16_t kEscapeBase = 0xDC00; // bytes 0x80..0xFF become U+DC80..U+DCFF

// How many of the first bytes or units are ASCII, which convert one for one: most texts are ASCII
// throughout and skip the walk that sizes the output. Eight bytes are tested at a time.
std::size_t AsciiBytes(std::string_view bytes) {
    std::size_t i = 0;
    for (std::uint64_t word = 0; i + sizeof word <= bytes.size(); i += sizeof word) {
        std::memcpy(&word, bytes.data() + i, sizeof word);
        if (word & 0x8080808080808080u)
            break;
    }
    while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) < 0x80)
        ++i;
    return i;
}

std::size_t AsciiUnits(std::u16string_view wide) {
    std::size_t i = 0;
    for (std::uint64_t word = 0; i + 4 <= wide.size(); i += 4) {
        std::memcpy(&word, wide.data() + i, sizeof word);
        if (word & 0xFF80FF80FF80FF80u)
            break;
    }
    while (i < wide.size() && wide[i] < 0x80)
        ++i;
    return i;
}

template <class Put> void PutUtf8(char32_t cp, Put& put) {
    if (cp < 0x80) {
        put(static_cast<char>(cp));
    } else if (cp < 0x800) {
        put(static_cast<char>(0xC0 | cp >> 6));
        put(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        put(static_cast<char>(0xE0 | cp >> 12));
        put(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
        put(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        put(static_cast<char>(0xF0 | cp >> 18));
        put(static_cast<char>(0x80 | (cp >> 12 & 0x3F)));
        put(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
        put(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}
} // namespace

namespace vlm {
// Length of the valid UTF-8 sequence at s (1..4), or 0 when the bytes there are not valid UTF-8
// (overlong forms, surrogates and values past U+10FFFF are not valid).
std::size_t Utf8SequenceLength(std::string_view s, std::size_t i, char32_t& cp) {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
    unsigned char c = b(0);
    std::size_t n;
    char32_t min;
    if (c < 0x80) {
        cp = c;
        return 1;
    } else if ((c & 0xE0) == 0xC0) {
        n = 2, cp = c & 0x1F, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        n = 3, cp = c & 0x0F, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        n = 4, cp = c & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (i + n > s.size())
        return 0;
    for (std::size_t k = 1; k < n; ++k) {
        if ((b(k) & 0xC0) != 0x80)
            return 0;
        cp = cp << 6 | (b(k) & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

namespace {
// The conversions walk their input once to size the output and once more to fill it, so a long
// text is never held in a buffer that grows. put receives each unit or byte in order.
template <class Put> void EachUtf16Unit(std::string_view bytes, Put put) {
    for (std::size_t i = 0; i < bytes.size();) {
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            put(static_cast<char16_t>(bytes[i++]));
            continue;
        }
        char32_t cp = 0;
        std::size_t n = Utf8SequenceLength(bytes, i, cp);
        if (n == 0) {
            put(static_cast<char16_t>(kEscapeBase | static_cast<unsigned char>(bytes[i])));
            ++i;
            continue;
        }
        if (cp < 0x10000) {
            put(static_cast<char16_t>(cp));
        } else {
            cp -= 0x10000;
            put(static_cast<char16_t>(0xD800 | cp >> 10));
            put(static_cast<char16_t>(0xDC00 | (cp & 0x3FF)));
        }
        i += n;
    }
}

// With replaceStrays, a lone surrogate outside the escaped bytes' range becomes U+FFFD.
template <bool replaceStrays = false, class Put> void EachUtf8Byte(std::u16string_view wide, Put put) {
    for (std::size_t i = 0; i < wide.size(); ++i) {
        char16_t u = wide[i];
        if (u < 0x80) {
            put(static_cast<char>(u));
        } else if (u >= 0xD800 && u <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 &&
                   wide[i + 1] <= 0xDFFF) {
            PutUtf8(0x10000 + ((char32_t(u) - 0xD800) << 10 | (char32_t(wide[i + 1]) - 0xDC00)), put);
            ++i;
        } else if (u >= 0xDC80 && u <= 0xDCFF) {
            put(static_cast<char>(u & 0xFF)); // an escaped byte goes back as itself
        } else if (replaceStrays && u >= 0xD800 && u <= 0xDFFF) {
            PutUtf8(0xFFFD, put);
        } else {
            // Other lone surrogates cannot come from bytes; they are written as their code units.
            PutUtf8(u, put);
        }
    }
}
} // namespace

std::size_t Utf16LengthPreserving(std::string_view bytes) {
    const std::size_t ascii = AsciiBytes(bytes);
    std::size_t length = ascii;
    EachUtf16Unit(bytes.substr(ascii), [&](char16_t) { ++length; });
    return length;
}

void Utf8ToUtf16Preserving(std::string_view bytes, char16_t* out) {
    const std::size_t ascii = AsciiBytes(bytes);
    for (std::size_t i = 0; i < ascii; ++i)
        *out++ = static_cast<char16_t>(bytes[i]);
    EachUtf16Unit(bytes.substr(ascii), [&](char16_t unit) { *out++ = unit; });
}

std::u16string Utf8ToUtf16Preserving(std::string_view bytes) {
    std::u16string out(Utf16LengthPreserving(bytes), u'\0');
    Utf8ToUtf16Preserving(bytes, out.data());
    return out;
}

namespace {
template <bool replaceStrays> std::string Utf16ToUtf8(std::u16string_view wide) {
    const std::size_t ascii = AsciiUnits(wide);
    const std::u16string_view rest = wide.substr(ascii);
    std::size_t length = ascii;
    EachUtf8Byte<replaceStrays>(rest, [&](char) { ++length; });
    std::string out(length, '\0');
    char* at = out.data();
    for (std::size_t i = 0; i < ascii; ++i)
        *at++ = static_cast<char>(wide[i]);
    EachUtf8Byte<replaceStrays>(rest, [&](char byte) { *at++ = byte; });
    return out;
}
} // namespace

std::string Utf16ToUtf8Preserving(std::u16string_view wide) {
    return Utf16ToUtf8<false>(wide);
}

std::string WideToAnsiReplacingLoneSurrogates(std::u16string_view wide) {
    return Utf16ToUtf8<true>(wide);
}
} // namespace vlm
