#include "framework/search/Wildcard.h"

#include "framework/text/TextBuffer.h"

bool vlm::WildcardMatches(std::string_view text, std::string_view pattern, bool matchCase) {
    auto same = [matchCase](char a, char b) {
        return matchCase ? a == b : vlm::AsciiToLower(a) == vlm::AsciiToLower(b);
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
        } else if (p < pattern.size() && (pattern[p] == '?' || same(pattern[p], text[t]))) {
            ++p;
            ++t;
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
