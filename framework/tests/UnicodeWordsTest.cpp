// Words, letters and case of UTF-8 text in regular expressions and in the plain, whole-string and
// wildcard tests: Unicode's letters and simple case folding, byte offsets into the text searched,
// and invalid bytes read as single characters that are no letters.
#include "framework/search/CompiledExpression.h"
#include "framework/search/TextSearch.h"
#include "framework/search/Wildcard.h"
#include "framework/tests/SearchTestSupport.h"
#include "framework/tests/WordsInFourLanguages.h"
#include "framework/text/CaseFold.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace unicode_words_test {

using namespace std::literals;

namespace {

namespace rc = boost::regex_constants;

constexpr KVBSyntaxOptions kSyntax = rc::normal | rc::nocollate;
constexpr KVBSyntaxOptions kNoCase = kSyntax | rc::icase;

// The byte spans of every match of expression in text, each search going on from the last match's end.
std::vector<std::pair<std::size_t, std::size_t>> Matches(std::string_view expression, std::string_view text,
                                                         KVBSyntaxOptions syntax) {
    const vlm::CompiledExpression compiled(expression, syntax);
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    const char* from = text.data();
    const char* const end = text.data() + text.size();
    boost::cmatch results;
    while (compiled.Search(from, end, results, rc::match_not_dot_newline, text.data(), false) &&
           results[0].second > from) {
        spans.emplace_back(results[0].first - text.data(), results[0].second - text.data());
        from = results[0].second;
    }
    return spans;
}

bool WholeMatch(std::string_view expression, std::string_view text, KVBSyntaxOptions syntax = kSyntax) {
    boost::cmatch results;
    return vlm::CompiledExpression(expression, syntax)
        .Match(text.data(), text.data() + text.size(), results, rc::match_not_dot_newline);
}

TEST(UnicodeWords, WordsAndCaseOfAnExpressionAreUnicodes) {
    const std::string_view text = "Ein CAFÉ, zwei cafés und ein café.";
    const std::size_t last = text.rfind("café");
    using Spans = std::vector<std::pair<std::size_t, std::size_t>>;
    EXPECT_EQ(Matches("\\b(café)\\b", text, kNoCase), (Spans{{4, 9}, {last, last + 5}}))
        << "byte offsets into the text, not into a folded copy";
    EXPECT_EQ(Matches("\\b(café)\\b", text, kSyntax), (Spans{{last, last + 5}}));

    const struct {
        const char* expression;
        std::string_view text;
        KVBSyntaxOptions syntax;
        bool matches;
    } cases[] = {
        {"\\(\\b(élan)\\b\\)", "(élan)", kSyntax, true},
        {"x\\Bé", "xé", kSyntax, true},
        {"na.ve", "naïve", kSyntax, true},
        {"na[^x]ve", "naïve", kSyntax, true},
        {"\\w{4}", "café", kSyntax, true},
        {"\\W", "é", kSyntax, false},
        {"ÉLAN", "élan", kNoCase, true},
        {"ÉLAN", "élan", kSyntax, false},
        {"\\xE9", "é", kSyntax, true},
        {"\\x{263A}", "☺", kSyntax, true},
        {"caf\\x{E9}", "café", kSyntax, true},
        // The Kelvin sign folds to k, either way round.
        {"k", "\u212A", kNoCase, true},
        // A text of ASCII bytes alone matches as it always did, bytes against bytes.
        {"\u212A", "K", kNoCase, false},
        {"k", "\u212A", kSyntax, false},
        // Texts of ASCII bytes alone match as before.
        {"\\w+", "abc_1", kSyntax, true},
        {"A.C", "abc", kNoCase, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WholeMatch(c.expression, c.text, c.syntax), c.matches)
            << c.expression << " over " << c.text;
}

TEST(UnicodeWords, InvalidBytesAreCharactersOfTheirOwnThatAreNoLetters) {
    const struct {
        const char* what;
        const char* expression;
        std::string_view text;
        std::size_t begin, end; // the first match's bytes
    } cases[] = {
        // Latin-1 "café au lait": the é byte ends the word before it.
        {"a Latin-1 body", "\\b\\w+\\b", "caf\xE9 au lait", 0, 3},
        {"a Latin-1 letter in the expression", "caf\xE9", "le caf\xE9", 3, 7},
        {"the dot takes an invalid byte", "f.", "caf\xE9", 2, 4},
        // A line cut at its byte limit inside "é": the lead byte stands alone.
        {"a sequence cut at the end", "\\w+\\W$", "caf\xC3", 0, 4},
        {"a sequence cut at the start", "\\W\\w+", "\xA9t\xC3\xA9", 0, 4},
        {"an overlong form and a surrogate", "\\W\\W\\W\\W\\W", "\xC0\xAF\xED\xA0\x80", 0, 5},
    };
    for (const auto& c : cases) {
        std::vector<std::pair<std::size_t, std::size_t>> spans;
        EXPECT_NO_THROW(spans = Matches(c.expression, c.text, kNoCase)) << c.what;
        ASSERT_FALSE(spans.empty()) << c.what;
        EXPECT_EQ(spans.front(), std::make_pair(c.begin, c.end)) << c.what;
    }
}

TEST(UnicodeWords, WordsInFourLanguages) {
    for (const WordInLanguage& word : kWordsInFourLanguages) {
        const std::string expression = "\\b" + std::string(word.lower) + "\\b";
        const std::size_t at = word.sentence.find(word.upper);
        using Spans = std::vector<std::pair<std::size_t, std::size_t>>;
        EXPECT_EQ(Matches(expression, word.sentence, kNoCase), (Spans{{at, at + word.upper.size()}}))
            << word.language;
        // Within a longer word there is no boundary.
        const std::string longer = std::string(word.upper) + std::string(word.upper);
        EXPECT_TRUE(Matches(expression, longer, kNoCase).empty()) << word.language;

        EXPECT_TRUE(vlm::FoldedEqual(word.upper, word.lower)) << word.language;
        EXPECT_EQ(vlm::FoldedText(word.upper), vlm::FoldedText(word.lower)) << word.language;
        const std::optional<vlm::ByteSpan> found = vlm::FoldedFind(word.sentence, word.lower);
        ASSERT_TRUE(found) << word.language;
        EXPECT_EQ(found->begin, at) << word.language;
        EXPECT_EQ(found->end, at + word.upper.size()) << word.language;
    }
}

TEST(UnicodeWords, PlainWholeStringAndWildcardTestsFoldUnicodeLetters) {
    constexpr LONG kCase = KVBSearchMatchCase, kWild = KVBSearchUseWildcards, kWhole = KVBSearchWholeString;
    const struct {
        LONG flags;
        std::string_view text;
        std::string_view searchText;
        bool matches;
    } cases[] = {
        {0, "Grüße aus Köln", "KÖLN", true},
        {kCase, "Grüße aus Köln", "KÖLN", false},
        {kWhole, "ÉLAN", "élan", true},
        {kWhole, "\u212A", "k", true},
        {kWhole, "Straße", "STRASSE", false},
        {kWild, "RÉSUMÉ.TXT", "résumé.*", true},
        // "?" takes one byte, so a two-byte letter needs two.
        {kWild, "é", "?", false},
        {kWild, "é", "??", true},
        {kWild, "x\xE9y", "X?Y", true},
        {0, "caf\xE9", "CAF\xE9", true},
        {0, "caf\xC3", "\xC3", true},
    };
    for (const auto& c : cases) {
        auto props = FlagWordArray();
        const vlm::TextSearch search{c.flags, AsUnknown(props), "RegexpFlags", false};
        EXPECT_EQ(vlm::RunTextSearch(search, c.text, c.searchText).matched, c.matches)
            << std::hex << "flags 0x" << c.flags << ": \"" << c.text << "\" for \"" << c.searchText << "\"";
    }
}

TEST(UnicodeWords, SuffixAndPrefixAreByteOffsetsIntoTheText) {
    // The Kelvin sign takes three bytes where k takes one.
    EXPECT_EQ(vlm::FoldedPrefix("\u212Am", "km"), 4u);
    EXPECT_EQ(vlm::FoldedSuffix("5 \u212A", "k"), 2u);
    EXPECT_EQ(vlm::FoldedSuffix("caf\xC3\xA9", "\xA9"), std::nullopt) << "never inside a sequence";
    EXPECT_EQ(vlm::FoldedSuffix("x\xA9", "\xA9"), 1u);
}

} // namespace
} // namespace unicode_words_test
