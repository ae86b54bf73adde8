#include "framework/search/Wildcard.h"

#include "framework/text/CaseFold.h"
#include "framework/text/TextBuffer.h"
#include "framework/text/Utf8.h"

bool vlm::WildcardMatches(std::string_view text, std::string_view pattern, bool matchCase) {
    // Letters of a text with bytes above 0x7F fold character by character; "?" still takes a byte.
    const bool folding = !matchCase && !(IsAsciiText(text) && IsAsciiText(pattern));
    // Whether the characters at t and p are the same, and the bytes each takes.
    auto same = [&](size_t t, size_t p, size_t& textBytes, size_t& patternBytes) {
        textBytes = patternBytes = 1;
        if (!folding)
            return matchCase ? text[t] == pattern[p] : AsciiToLower(text[t]) == AsciiToLower(pattern[p]);
        const auto* const tAt = reinterpret_cast<const unsigned char*>(text.data()) + t;
        const auto* const pAt = reinterpret_cast<const unsigned char*>(pattern.data()) + p;
        const Utf8Char a = DecodeUtf8(tAt, reinterpret_cast<const unsigned char*>(text.data()) + text.size());
        const Utf8Char b =
            DecodeUtf8(pAt, reinterpret_cast<const unsigned char*>(pattern.data()) + pattern.size());
        textBytes = a.length;
        patternBytes = b.length;
        return a.code == b.code || FoldCase(a.code) == FoldCase(b.code);
    };
    // Only the latest "*" needs retrying: an earlier one can take no more than the latest could.
    size_t t = 0;
    size_t p = 0;
    size_t star = std::string_view::npos;
    size_t starText = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            starText = t;
        } else if (p < pattern.size() && pattern[p] == '?') {
            ++p;
            ++t;
        } else if (size_t textBytes, patternBytes;
                   p < pattern.size() && same(t, p, textBytes, patternBytes)) {
            p += patternBytes;
            t += textBytes;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++starText;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

int KVBWildcardMatch(const char* text, const char* pattern) {
    return vlm::WildcardMatches(text ? text : "", pattern ? pattern : "", true) ? 0 : 1;
}

int KVBWildcardMatchNoCase(const char* text, const char* pattern) {
    return vlm::WildcardMatches(text ? text : "", pattern ? pattern : "", false) ? 0 : 1;
}
