/*
 * Picks one of four text tests from the search bits and runs it. RunTextSearch hands
 * KVBSearchRegExp to RunRegexp before it looks at another bit, then tries whole string, wildcards
 * and substring in that order. Debug words go into names ahead of the test they describe, so they
 * are there even when the expression then fails to compile. Only the regular expression path fills
 * in failed and error.
 */
#include "framework/search/TextSearch.h"

#include "framework/search/Wildcard.h"
#include "framework/text/CaseFold.h"

#include <algorithm>
#include <climits>
#include <stdexcept>

namespace {
vlm::TextSearchResult RunRegexp(const vlm::TextSearch& search, std::string_view text,
                                std::string_view expression, std::string* names) {
    vlm::TextSearchResult result;
    vlm::RegexpError error;
    const bool ran = vlm::CatchRegexpErrors(
        [&] {
            // Built inside the lambda, so an exception from the constructor takes the same way out
            // as one from compiling or matching.
            CKVBSearchPattern pattern(search.properties, search.flagName, true, search.searchByDefault);
            if (names)
                *names += " RegExp" + vlm::SearchFlagNames(pattern.Flags(), pattern.MatchOptions(),
                                                           pattern.SyntaxOptions());
            if (expression.size() > INT_MAX)
                throw std::length_error("regular expression too long");
            // The empty view may have no address.
            const std::string_view source = expression.empty() ? std::string_view("", 0) : expression;
            const vlm::CompiledExpression compiled =
                search.cache ? search.cache->Compiled(pattern, source) : pattern.CompileExpression(source);
            boost::cmatch results;
            // results dies with the lambda, so the match positions are lost and only the yes or no
            // gets out.
            result.matched = pattern.Match(compiled, text.data(), text.data() + text.size(), results);
        },
        error);
    if (!ran) {
        result.matched = false;
        result.failed = true;
        result.error = std::move(error);
        // Copied because expression is only a view of the caller's bytes, which may be gone when
        // the result is read.
        result.error.expression = std::string(expression);
    }
    return result;
}
} // namespace

vlm::TextSearchResult vlm::RunTextSearch(const TextSearch& search, std::string_view text,
                                         std::string_view searchText, std::string* names) {
    if (search.flags & KVBSearchRegExp)
        return RunRegexp(search, text, searchText, names);

    const bool matchCase = search.flags & KVBSearchMatchCase;
    TextSearchResult result;
    if (names)
        *names += matchCase ? " MatchCase" : " NoCase";
    if (search.flags & KVBSearchWholeString) {
        if (names)
            *names += " WholeString";
        result.matched = TextEqual(text, searchText, matchCase);
    } else if (search.flags & KVBSearchUseWildcards) {
        if (names)
            *names += " UseWildcards";
        result.matched = WildcardMatches(text, searchText, matchCase);
    } else {
        result.matched = TextFind(text, searchText, matchCase).has_value();
    }
    return result;
}
