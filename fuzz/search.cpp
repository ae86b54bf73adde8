// Regular expressions, case-blind comparisons and wildcards over arbitrary patterns and texts: the input's
// first byte picks the options, the pattern runs to the first NUL after it, the text is the rest. A
// pattern compiles or is refused; a match lies inside the text and, over a text read as UTF-8, starts and
// ends between characters; what a case-blind search, prefix or suffix answers folds equal to what was
// asked; folding is idempotent.
#include "framework/search/CompiledExpression.h"
#include "framework/search/RegexpFlags.h"
#include "framework/search/Wildcard.h"
#include "framework/text/CaseFold.h"
#include "framework/text/Utf8.h"

#include <boost/regex.hpp>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

void Require(bool condition) {
    if (!condition)
        std::abort();
}

// Whether each byte of text starts a character as a step through it finds them.
std::vector<bool> CharacterStarts(std::string_view text) {
    std::vector<bool> starts(text.size() + 1, false);
    const char* const end = text.data() + text.size();
    for (const char* p = text.data(); p < end; p += vlm::Utf8CharLength(p, end))
        starts[p - text.data()] = true;
    starts[text.size()] = true;
    return starts;
}

bool ValidUtf8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = p + text.size();
    for (; p < end;) {
        const vlm::Utf8Char c = vlm::DecodeUtf8(p, end);
        if (c.code >= vlm::kUtf8InvalidBase)
            return false;
        p += c.length;
    }
    return true;
}

void SearchExpression(std::string_view pattern, std::string_view text, LONG word) {
    KVBMatchOptions match;
    KVBSyntaxOptions syntax;
    KVBTranslateSearchFlags(word, match, syntax);
    try {
        const vlm::CompiledExpression expression(pattern, syntax);
        if (expression.Empty())
            return;
        const char* const first = text.data();
        const char* const last = first + text.size();
        boost::cmatch results;
        const bool ascii = vlm::IsAsciiText(text);
        const bool found = (word & KVBRegexpRegMatch)
                               ? expression.Match(first, last, results, match, ascii)
                               : expression.Search(first, last, results, match, first, ascii);
        if (!found)
            return;
        const std::vector<bool> starts = CharacterStarts(text);
        for (std::size_t i = 0; i < results.size(); ++i) {
            if (!results[i].matched)
                continue;
            Require(first <= results[i].first && results[i].first <= results[i].second &&
                    results[i].second <= last);
            Require(starts[results[i].first - first] && starts[results[i].second - first]);
        }
    } catch (const boost::regex_error&) {
    } catch (const std::runtime_error&) {
        // Boost's limits on a match's work or memory.
    }
}

void CompareFolded(std::string_view needle, std::string_view text) {
    Require(vlm::FoldedEqual(text, text));
    const std::string folded = vlm::FoldedText(text);
    Require(vlm::FoldedEqual(text, folded));
    Require(vlm::FoldedText(folded) == folded);
    const std::optional<vlm::ByteSpan> whole = vlm::FoldedFind(text, text);
    Require(whole && whole->begin == 0);
    if (const std::optional<vlm::ByteSpan> span = vlm::FoldedFind(text, needle)) {
        Require(span->begin <= span->end && span->end <= text.size());
        Require(vlm::FoldedEqual(text.substr(span->begin, span->end - span->begin), needle));
    }
    if (const std::optional<std::size_t> prefix = vlm::FoldedPrefix(text, needle)) {
        Require(*prefix <= text.size());
        Require(vlm::FoldedEqual(text.substr(0, *prefix), needle));
    }
    if (const std::optional<std::size_t> suffix = vlm::FoldedSuffix(text, needle)) {
        Require(*suffix <= text.size());
        Require(vlm::FoldedEqual(text.substr(*suffix), needle));
    }
}

void MatchWildcards(std::string_view pattern, std::string_view text) {
    Require(vlm::WildcardMatches(text, "*", true) && vlm::WildcardMatches(text, "*", false));
    Require(vlm::WildcardMatches(text, text, true));
    if (pattern.find_first_of("*?") == std::string_view::npos)
        Require(vlm::WildcardMatches(text, pattern, false) == vlm::FoldedEqual(text, pattern));
    // A pattern cutting a sequence matches its bytes, never the character they start.
    if (ValidUtf8(pattern) && vlm::WildcardMatches(text, pattern, true))
        Require(vlm::WildcardMatches(text, pattern, false));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    const unsigned options = data[0];
    const std::size_t nul = input.find('\0');
    const std::string_view pattern = input.substr(0, nul);
    const std::string_view text = nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1);
    LONG word = 0;
    if (options & 0x1)
        word |= KVBRegexpIgnoreCase;
    if (options & 0x2)
        word |= KVBRegexpDotMatchesNewline;
    if (options & 0x4)
        word |= KVBRegexpRegMatch;
    if (options & 0x8)
        word |= KVBRegexpNotBOL | KVBRegexpNotEOW;
    SearchExpression(pattern, text, word);
    CompareFolded(pattern, text);
    MatchWildcards(pattern, text);
    return 0;
}
