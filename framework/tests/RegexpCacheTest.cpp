// KVBRegexpCache: a kept expression is the one a fresh compile of the same text under the same syntax
// options would give, and nothing that failed is kept.
#include "framework/search/RegexpCache.h"

#include <gtest/gtest.h>

#include <string>

namespace {

bool Searches(KVBRegexpCache& cache, const CKVBSearchPattern& pattern, const std::string& expression,
              const std::string& text) {
    boost::cmatch results;
    return pattern.Match(cache.Compiled(pattern, expression), text.data(), text.data() + text.size(),
                         results);
}

TEST(RegexpCache, TheSameTextUnderOtherSyntaxOptionsIsAnotherExpression) {
    KVBRegexpCache cache;
    const CKVBSearchPattern withCase(KVBRegexpRegSearch, true);
    const CKVBSearchPattern withoutCase(KVBRegexpRegSearch | KVBRegexpIgnoreCase, true);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_FALSE(Searches(cache, withCase, "hello", "Say Hello"));
        EXPECT_TRUE(Searches(cache, withoutCase, "hello", "Say Hello"));
    }
    // Match options and the mode are applied at match time, so a kept expression serves them all.
    const CKVBSearchPattern whole(KVBRegexpRegMatch, true);
    EXPECT_FALSE(Searches(cache, whole, "hello", "say hello"));
    EXPECT_TRUE(Searches(cache, whole, "hello", "hello"));
}

TEST(RegexpCache, ChangingTextsBeyondTheEntriesAreEachCompiledRight) {
    KVBRegexpCache cache;
    const CKVBSearchPattern pattern(KVBRegexpRegSearch, true);
    const int words = static_cast<int>(2 * kKVBRegexpCacheEntries + 3);
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < words; ++i) {
            const std::string word = "w" + std::to_string(i) + "x";
            EXPECT_TRUE(Searches(cache, pattern, word, "a " + word + " b")) << word;
            EXPECT_FALSE(Searches(cache, pattern, word, "a w" + std::to_string(i + 1) + "x b")) << word;
        }
    }
}

TEST(RegexpCache, AnExpressionBeyondTheKeptSizeIsStillCompiledRight) {
    KVBRegexpCache cache;
    const CKVBSearchPattern pattern(KVBRegexpRegSearch, true);
    const std::string tail(kKVBRegexpCacheTextBytes, 'x');
    for (int round = 0; round < 2; ++round) {
        EXPECT_TRUE(Searches(cache, pattern, "a" + tail, "a" + tail)) << round;
        EXPECT_FALSE(Searches(cache, pattern, "b" + tail, "a" + tail)) << round;
    }
}

TEST(RegexpCache, AnInvalidExpressionThrowsEachTimeAndKeepsNothing) {
    KVBRegexpCache cache;
    const CKVBSearchPattern pattern(KVBRegexpRegSearch, true);
    for (int round = 0; round < 3; ++round)
        EXPECT_THROW(cache.Compiled(pattern, "(a"), boost::regex_error) << round;
    // An empty text is a valid expression, matching everywhere.
    EXPECT_TRUE(Searches(cache, pattern, "", "x"));
    cache.Clear();
    EXPECT_THROW(cache.Compiled(pattern, "[b"), boost::regex_error);
    EXPECT_TRUE(Searches(cache, pattern, "b", "abc"));
}

} // namespace
