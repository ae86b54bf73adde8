#include "framework/search/SearchPattern.h"

#include "framework/persistence/NameCrc32.h"
#include "framework/tests/SearchTestSupport.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

using namespace std::literals;

namespace {
struct FlagCase {
    LONG word;
    bool searchByDefault;
    const char* expression;
    std::string_view text;
    bool matches;
};

// Each row turns one option of the stored word on or off against a text that shows the difference.
const FlagCase kFlagCases[] = {
    // Mode: a word without a mode bit takes the default; RegMatch wins over RegSearch.
    {0, false, "b", "abc", false},
    {0, false, "abc", "abc", true},
    {0, true, "b", "abc", true},
    {KVBRegexpRegSearch, false, "b", "abc", true},
    {KVBRegexpRegMatch, true, "b", "abc", false},
    {KVBRegexpRegMatch | KVBRegexpRegSearch, false, "b", "abc", false},
    // A higher bit counts as a mode word: nothing is added, and without RegMatch it searches.
    {0x40000000, false, "b", "abc", true},
    {static_cast<LONG>(0x80000000u), false, "b", "abc", true},
    // The dot stops at a newline unless bit 0x10 lets it through.
    {0, false, "a.*", "a\nb", false},
    {KVBRegexpDotMatchesNewline, false, "a.*", "a\nb", true},
    {KVBRegexpRegSearch, false, "a.b", "a\nb", false},
    {KVBRegexpRegSearch | KVBRegexpDotMatchesNewline, false, "a.b", "a\nb", true},
    // Null bytes are text too, unless NotDotNull keeps the dot off them.
    {0, false, "a.b", "a\0b"sv, true},
    {KVBRegexpNotDotNull, false, "a.b", "a\0b"sv, false},
    // Letter case, of every language.
    {0, false, "ABC", "abc", false},
    {KVBRegexpIgnoreCase, false, "ABC", "abc", true},
    {KVBRegexpIgnoreCase, false, "\xC3\x89", "\xC3\xA9", true},
    {0, false, "\xC3\x89", "\xC3\xA9", false},
    // Line and word edges of the range.
    {KVBRegexpRegSearch, false, "^b", "b", true},
    {KVBRegexpRegSearch | KVBRegexpNotBOL, false, "^b", "b", false},
    {KVBRegexpRegSearch, false, "b$", "b", true},
    {KVBRegexpRegSearch | KVBRegexpNotEOL, false, "b$", "b", false},
    {KVBRegexpRegSearch, false, "\\<b", "b", true},
    {KVBRegexpRegSearch | KVBRegexpNotBOW, false, "\\<b", "b", false},
    {KVBRegexpRegSearch, false, "b\\>", "b", true},
    {KVBRegexpRegSearch | KVBRegexpNotEOW, false, "b\\>", "b", false},
    // A text that could still grow into a match.
    {0, false, "abc", "ab", false},
    {KVBRegexpMatchPartial, false, "abc", "ab", true},
};
} // namespace

TEST(SearchPattern, StoredFlagWordSelectsModeAndOptions) {
    for (const FlagCase& c : kFlagCases) {
        auto props = FlagWordArray({{"RegexpFlags", c.word}});
        CKVBSearchPattern pattern(AsUnknown(props), "RegexpFlags", true, c.searchByDefault);
        boost::cmatch results;
        EXPECT_EQ(pattern.CompileAndRun(c.expression, c.text.data(), c.text.data() + c.text.size(), results),
                  c.matches)
            << std::hex << "word 0x" << c.word << " /" << c.expression << "/ over \"" << c.text << "\""
            << (c.searchByDefault ? " searching by default" : "");
    }
}

TEST(SearchPattern, ResultsPointIntoTheRange) {
    auto props = FlagWordArray({{"RegexpFlags", KVBRegexpRegSearch}});
    CKVBSearchPattern pattern(AsUnknown(props), "RegexpFlags", true, false);
    const std::string_view text = "xx=42;";
    boost::cmatch results;
    ASSERT_TRUE(pattern.CompileAndRun("=([0-9]+)", text.data(), text.data() + text.size(), results));
    EXPECT_EQ(results[0].first, text.data() + 2);
    EXPECT_EQ(results[1].str(), "42");

    // Compile takes the given length of a pattern that goes on.
    pattern.Compile("4trailing", 1);
    ASSERT_TRUE(pattern.Match(text.data(), text.data() + text.size(), results));
    EXPECT_EQ(results[0].first, text.data() + 3);
}

TEST(SearchPattern, ReadFlagsCreatesAMissingWordAndWriteFlagsStoresIt) {
    auto props = FlagWordArray();
    CKVBSearchPattern pattern(AsUnknown(props), "RegexpFlags", true, false);
    EXPECT_EQ(pattern.Flags(), KVBRegexpRegMatch);
    ASSERT_EQ(ArraySize(props), 1);
    vlm::Variant stored;
    ASSERT_EQ(props->get_ItemByID(KVBNameCRC32("RegexpFlags"), stored.Get()), S_OK);
    EXPECT_EQ(stored.Type(), VT_I4);
    EXPECT_EQ(stored->lVal, 0) << "the mode added by default is not stored";

    pattern.WriteFlags(KVBRegexpIgnoreCase | KVBRegexpRegSearch);
    EXPECT_EQ(pattern.ReadFlags(), KVBRegexpIgnoreCase | KVBRegexpRegSearch);
    EXPECT_EQ(pattern.Flags(), KVBRegexpRegMatch) << "writing leaves the pattern's own word";

    // A pattern that never read its word creates it on writing.
    auto fresh = FlagWordArray();
    CKVBSearchPattern unread(AsUnknown(fresh), "EndRegexpFlags", false, true);
    EXPECT_EQ(ArraySize(fresh), 0);
    unread.WriteFlags(KVBRegexpNotBOL);
    EXPECT_EQ(ArraySize(fresh), 1);
    EXPECT_EQ(unread.ReadFlags(), KVBRegexpNotBOL);
}

TEST(SearchPattern, StoredWordsOfOtherTypesConvertOrReadAsZero) {
    struct {
        vlm::Variant value;
        LONG word;
    } cases[] = {{vlm::Variant(u"16"), 16}, {vlm::Variant(u"dot"), 0}, {vlm::Variant(2.0), 2}};
    for (auto& c : cases) {
        auto props = FlagWordArray();
        put_CustomProperty(props.Get(), "RegexpFlags", c.value.Get());
        CKVBSearchPattern pattern(AsUnknown(props), "RegexpFlags", false, false);
        EXPECT_EQ(pattern.ReadFlags(), c.word);
    }
}

TEST(SearchPattern, WithoutAPropertyArrayTheWordIsZero) {
    CKVBSearchPattern pattern(nullptr, "RegexpFlags", true, true);
    EXPECT_EQ(pattern.Flags(), KVBRegexpRegSearch);
    pattern.WriteFlags(KVBRegexpNotBOL);
    EXPECT_EQ(pattern.ReadFlags(), 0);
}

TEST(SearchPattern, NoExpressionNeverMatches) {
    const std::string_view text = "a";
    for (LONG mode : {KVBRegexpRegMatch, KVBRegexpRegSearch}) {
        auto props = FlagWordArray({{"RegexpFlags", mode}});
        CKVBSearchPattern pattern(AsUnknown(props), "RegexpFlags", true, false);
        boost::cmatch results;
        EXPECT_FALSE(pattern.Match(text.data(), text.data() + text.size(), results)) << "before any compile";

        pattern.Compile("a");
        ASSERT_TRUE(pattern.Match(text.data(), text.data() + text.size(), results));
        EXPECT_THROW(pattern.Compile("a("), boost::regex_error);
        EXPECT_FALSE(pattern.Match(text.data(), text.data() + text.size(), results))
            << "a failed compile must not leave the earlier expression in place";
    }
}

namespace {
struct FailureCase {
    const char* what;
    std::string expression;
    std::string text;
    LONG word;
    const char* title;
};

const FailureCase kFailures[] = {
    {"unbalanced parenthesis", "a(", "a", 0, vlm::kRegexpExpressionError},
    {"reversed range", "[z-a]", "a", 0, vlm::kRegexpExpressionError},
    {"nothing to repeat", "*a", "a", 0, vlm::kRegexpExpressionError},
    {"nesting beyond the limit", std::string(100000, '(') + "a" + std::string(100000, ')'), "a", 0,
     vlm::kRegexpExpressionError},
    // Compiles, but backtracks past Boost's complexity limit while matching.
    {"catastrophic search", "(a*)*b", std::string(500, 'a'), KVBRegexpRegSearch, vlm::kRegexpPatternError},
    {"catastrophic match", "(a|aa)*b", std::string(500, 'a'), KVBRegexpRegMatch, vlm::kRegexpPatternError},
};
} // namespace

TEST(SearchPattern, EveryCompileAndMatchFailureIsCaughtAsTheTracedError) {
    for (const FailureCase& c : kFailures) {
        auto props = FlagWordArray({{"RegexpFlags", c.word}});
        CKVBSearchPattern pattern(AsUnknown(props), "RegexpFlags", true, false);
        boost::cmatch results;
        bool matched = false;
        vlm::RegexpError error;
        const bool ran = vlm::CatchRegexpErrors(
            [&] {
                matched = pattern.CompileAndRun(c.expression.c_str(), c.text.data(),
                                                c.text.data() + c.text.size(), results);
            },
            error);
        EXPECT_FALSE(ran) << c.what;
        EXPECT_FALSE(matched) << c.what;
        EXPECT_STREQ(error.title, c.title) << c.what;
        EXPECT_FALSE(error.message.empty()) << c.what;
    }
}

TEST(SearchPattern, CatchRegexpErrorsSortsWhatIsThrown) {
    struct {
        const char* what;
        void (*fn)();
        const char* title;
        const char* message;
    } cases[] = {
        {"expression", [] { throw boost::regex_error(boost::regex_constants::error_paren); },
         vlm::kRegexpExpressionError, nullptr},
        {"run time", [] { throw std::runtime_error("limit"); }, vlm::kRegexpPatternError, "limit"},
        {"memory", [] { throw std::bad_alloc(); }, vlm::kRegexpPatternError, nullptr},
        {"not a std::exception", [] { throw 7; }, vlm::kRegexpPatternError, "unknown exception"},
    };
    for (const auto& c : cases) {
        vlm::RegexpError error;
        EXPECT_FALSE(vlm::CatchRegexpErrors(c.fn, error)) << c.what;
        EXPECT_STREQ(error.title, c.title) << c.what;
        if (c.message)
            EXPECT_EQ(error.message, c.message) << c.what;
        else
            EXPECT_FALSE(error.message.empty()) << c.what;
    }

    vlm::RegexpError untouched;
    EXPECT_TRUE(vlm::CatchRegexpErrors([] {}, untouched));
    EXPECT_EQ(untouched.title, nullptr);
}
