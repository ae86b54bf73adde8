/*
 * Compares, searches and folds texts without regard to case, one character at a time. Each
 * comparison first tries a bytewise path for ASCII and otherwise decodes UTF-8 and folds both
 * characters through FoldCase. Equality and the non-ASCII search both rest on FoldedPrefix, while
 * FoldedSuffix does the same walk backwards. The Text functions at the end choose between these
 * and exact byte comparison by matchCase.
 */
#include "framework/text/CaseFold.h"

#include "framework/text/TextBuffer.h"
#include "framework/text/Utf8.h"

#include <unicode/uchar.h>

#include <algorithm>

namespace {
const unsigned char* Bytes(std::string_view text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

bool AsciiPair(std::string_view a, std::string_view b) {
    return vlm::IsAsciiText(a) && vlm::IsAsciiText(b);
}

// Whether part and as many bytes of text, at its start or its end, are ASCII: those bytes are all a
// comparison of part reads, and each is a character. Only those are looked at, so that a search trying
// part at every place of a text costs no pass over the rest of it.
bool AsciiHead(std::string_view text, std::string_view part) {
    // substr cuts off at the end of a shorter text, so true says nothing about length; the caller
    // still has to compare the sizes.
    return vlm::IsAsciiText(part) && vlm::IsAsciiText(text.substr(0, part.size()));
}

bool AsciiTail(std::string_view text, std::string_view part) {
    // std::min keeps the unsigned subtraction from wrapping when text is shorter than part.
    return vlm::IsAsciiText(part) &&
           vlm::IsAsciiText(text.substr(text.size() - std::min(text.size(), part.size())));
}

bool SameAscii(char x, char y) {
    return vlm::AsciiToLower(x) == vlm::AsciiToLower(y);
}

} // namespace

char32_t vlm::FoldCase(char32_t c) {
    if (c < 0x80)
        return static_cast<unsigned char>(AsciiToLower(static_cast<char>(c)));
    // Codes that stand for undecodable bytes are kept from ICU and returned unchanged.
    if (c >= kUtf8InvalidBase && c <= kUtf8InvalidBase + 0xFF)
        return c;
    return static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT));
}

std::optional<std::size_t> vlm::FoldedPrefix(std::string_view text, std::string_view prefix) {
    if (AsciiHead(text, prefix)) {
        // The size test comes first because std::equal reads prefix.size() bytes from text without
        // checking where text ends.
        if (text.size() < prefix.size() || !std::equal(prefix.begin(), prefix.end(), text.begin(), SameAscii))
            return std::nullopt;
        return prefix.size();
    }
    const unsigned char* t = Bytes(text);
    const unsigned char* const tEnd = t + text.size();
    const unsigned char* p = Bytes(prefix);
    const unsigned char* const pEnd = p + prefix.size();
    // The two sides advance by their own lengths, since characters that fold alike may differ in
    // byte count. The Kelvin sign takes three bytes and "k" one, so that text with prefix "k"
    // gives 3, not 1.
    while (p < pEnd) {
        if (t == tEnd)
            return std::nullopt;
        const Utf8Char a = DecodeUtf8(t, tEnd);
        const Utf8Char b = DecodeUtf8(p, pEnd);
        if (a.code != b.code && FoldCase(a.code) != FoldCase(b.code))
            return std::nullopt;
        t += a.length;
        p += b.length;
    }
    return static_cast<std::size_t>(t - Bytes(text));
}

bool vlm::FoldedEqual(std::string_view a, std::string_view b) {
    const std::optional<std::size_t> prefix = FoldedPrefix(a, b);
    // FoldedPrefix has used up all of b, so the texts are equal only if the match also reaches the
    // end of a.
    return prefix && *prefix == a.size();
}

std::optional<std::size_t> vlm::FoldedSuffix(std::string_view text, std::string_view suffix) {
    if (AsciiTail(text, suffix)) {
        if (text.size() < suffix.size() ||
            !std::equal(suffix.begin(), suffix.end(), text.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                        SameAscii))
            return std::nullopt;
        return text.size() - suffix.size();
    }
    const unsigned char* const tBegin = Bytes(text);
    const unsigned char* t = tBegin + text.size();
    const unsigned char* const sBegin = Bytes(suffix);
    const unsigned char* s = sBegin + suffix.size();
    // Walks back from both ends, finding the start of the character before each position. Decoding
    // stops at t and s, so no byte of a character already matched is read again.
    while (s > sBegin) {
        if (t == tBegin)
            return std::nullopt;
        const unsigned char* const tChar = Utf8CharBefore(tBegin, t);
        const unsigned char* const sChar = Utf8CharBefore(sBegin, s);
        const char32_t a = DecodeUtf8(tChar, t).code;
        const char32_t b = DecodeUtf8(sChar, s).code;
        if (a != b && FoldCase(a) != FoldCase(b))
            return std::nullopt;
        t = tChar;
        s = sChar;
    }
    return static_cast<std::size_t>(t - tBegin);
}

std::optional<vlm::ByteSpan> vlm::FoldedFind(std::string_view text, std::string_view needle) {
    if (needle.empty())
        return ByteSpan{0, 0};
    // Here the whole text must be ASCII, not just its head: a bytewise search for "k" would pass
    // over a Kelvin sign that the loop below finds.
    if (AsciiPair(text, needle)) {
        const auto at = std::search(text.begin(), text.end(), needle.begin(), needle.end(), SameAscii);
        if (at == text.end())
            return std::nullopt;
        const auto begin = static_cast<std::size_t>(at - text.begin());
        return ByteSpan{begin, begin + needle.size()};
    }
    const char* const end = text.data() + text.size();
    // Steps by whole characters so that a match cannot begin inside one. The span's end comes from
    // the bytes matched in text, not from the needle's size: "k" found in "a" followed by a Kelvin
    // sign gives 1 to 4.
    for (std::size_t at = 0; at < text.size(); at += Utf8CharLength(text.data() + at, end)) {
        if (const std::optional<std::size_t> length = FoldedPrefix(text.substr(at), needle))
            return ByteSpan{at, at + *length};
    }
    return std::nullopt;
}

std::string vlm::FoldedText(std::string_view text) {
    std::string folded;
    folded.reserve(text.size());
    if (IsAsciiText(text)) {
        std::transform(text.begin(), text.end(), std::back_inserter(folded), AsciiToLower);
        return folded;
    }
    const unsigned char* at = Bytes(text);
    const unsigned char* const end = at + text.size();
    while (at < end) {
        const Utf8Char c = DecodeUtf8(at, end);
        if (c.code >= kUtf8InvalidBase && c.code <= kUtf8InvalidBase + 0xFF)
            folded += static_cast<char>(*at);
        else
            vlm::AppendUtf8(folded, FoldCase(c.code));
        at += c.length;
    }
    return folded;
}

bool vlm::TextEqual(std::string_view a, std::string_view b, bool matchCase) {
    return matchCase ? a == b : FoldedEqual(a, b);
}

std::optional<std::size_t> vlm::TextPrefix(std::string_view text, std::string_view prefix, bool matchCase) {
    if (!matchCase)
        return FoldedPrefix(text, prefix);
    // A text shorter than prefix gives a shorter substr, which compares unequal, so no size test
    // is needed.
    if (text.substr(0, prefix.size()) != prefix)
        return std::nullopt;
    return prefix.size();
}

std::optional<std::size_t> vlm::TextSuffix(std::string_view text, std::string_view suffix, bool matchCase) {
    if (!matchCase)
        return FoldedSuffix(text, suffix);
    // The size test must come first: the subtraction would otherwise wrap and substr would throw
    // for a position past the end.
    if (text.size() < suffix.size() || text.substr(text.size() - suffix.size()) != suffix)
        return std::nullopt;
    return text.size() - suffix.size();
}

std::optional<vlm::ByteSpan> vlm::TextFind(std::string_view text, std::string_view needle, bool matchCase) {
    if (!matchCase)
        return FoldedFind(text, needle);
    const std::size_t at = text.find(needle);
    if (at == std::string_view::npos)
        return std::nullopt;
    return ByteSpan{at, at + needle.size()};
}
