// The text test that the search bits of a component's Flags select: substring search, whole-string
// equality, wildcard match or regular expression, with or without letter case.
#pragma once

#include "framework/search/RegexpCache.h"
#include "framework/search/SearchPattern.h"
#include "platform/com/Types.h"

#include <string>
#include <string_view>

// Search bits of a component's Flags. RegExp overrides the other three; WholeString wins over
// UseWildcards; with none of the three the search text is looked for anywhere in the text.
// Without MatchCase both texts compare as "C"-locale lower case; it does not affect RegExp, whose
// letter case is an option of its flag word.
inline constexpr LONG KVBSearchMatchCase = 0x40;
inline constexpr LONG KVBSearchRegExp = 0x80;
inline constexpr LONG KVBSearchUseWildcards = 0x100;
inline constexpr LONG KVBSearchWholeString = 0x200;

namespace vlm {
struct TextSearch {
    LONG flags = 0;
    // The component's custom properties and the name of the flag word there, for RegExp.
    IUnknown* properties = nullptr;
    const char* flagName = "RegexpFlags";
    // For a flag word without a mode bit: search (true) or whole-text match (false).
    bool searchByDefault = false;
    // Where RegExp keeps its compiled expression between tests; without one it compiles each time.
    KVBRegexpCache* cache = nullptr;
};

struct TextSearchResult {
    bool matched = false;
    // The expression failed to compile or to run; the test then counts as not matched.
    bool failed = false;
    RegexpError error;
};

// Tests text against searchText (the pattern, for wildcards and RegExp). The texts are byte
// ranges and may hold null bytes. When names is given, the debug words of the test are appended:
// " RegExp" and the flag names of the pattern (KVBDumpSearchFlags), or " MatchCase" / " NoCase"
// followed by " WholeString" or " UseWildcards" for those modes. A failing expression is
// reported in the result, never thrown.
TextSearchResult RunTextSearch(const TextSearch& search, std::string_view text, std::string_view searchText,
                               std::string* names = nullptr);
} // namespace vlm
