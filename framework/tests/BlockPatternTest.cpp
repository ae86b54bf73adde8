/*
 * Checks how CKVBBlockPattern gives the start and the end marker of a block a flag word of its
 * own. FlagWordArray builds the property array, the constructor reads the words from it, and the
 * tests look at Flags(), at matches and at the array's size, which shows whether a word was
 * created. The constructor's second and third arguments say whether the start and the end marker
 * are expressions.
 */
#include "framework/search/BlockPattern.h"

#include "framework/tests/SearchTestSupport.h"

#include <gtest/gtest.h>

#include <string_view>

TEST(BlockPattern, EachMarkerKeepsItsOwnFlagWord) {
    auto props =
        FlagWordArray({{"StartRegexpFlags", KVBRegexpRegMatch}, {"EndRegexpFlags", KVBRegexpIgnoreCase}});
    CKVBBlockPattern block(AsUnknown(props), true, true, true);
    EXPECT_EQ(block.Start().Flags(), KVBRegexpRegMatch);
    EXPECT_EQ(block.End().Flags(), KVBRegexpIgnoreCase | KVBRegexpRegSearch);

    const std::string_view text = "body text END here";
    boost::cmatch results;
    ASSERT_TRUE(block.CompileAndRunEnd("end", text.data(), text.data() + text.size(), results));
    // "body text " is ten bytes, so END starts at offset 10; the lower-case "end" finds it only
    // through IgnoreCase.
    EXPECT_EQ(results[0].first, text.data() + 10);
    EXPECT_FALSE(block.Start().CompileAndRun("end", text.data(), text.data() + text.size(), results))
        << "the start marker matches whole texts with case";
}

TEST(BlockPattern, APlainTextMarkerDoesNotReadItsWord) {
    auto props = FlagWordArray({{"StartRegexpFlags", KVBRegexpIgnoreCase}});
    CKVBBlockPattern block(AsUnknown(props), true, false, true);
    EXPECT_EQ(block.Start().Flags(), KVBRegexpIgnoreCase | KVBRegexpRegSearch);
    EXPECT_EQ(block.End().Flags(), 0);
    EXPECT_EQ(ArraySize(props), 1) << "no end word was created";

    vlm::RegexpError error;
    EXPECT_FALSE(vlm::CatchRegexpErrors(
        [&] {
            boost::cmatch results;
            // The unclosed group cannot compile, so the lambda throws and CatchRegexpErrors
            // returns false with the title filled in.
            block.CompileAndRunEnd("(", "x", "x" + 1, results);
        },
        error));
    EXPECT_STREQ(error.title, vlm::kRegexpExpressionError);
}

// The loading rule over the stored end word: the mode the pattern takes and whether it searches.
TEST(BlockPattern, LoadingRuleGivesAModeOnlyToWordsWithoutOne) {
    struct Case {
        const char* label;
        bool stored;
        LONG word;
        LONG expected;
        // True where the mode accepts END only as the whole text; the text below has more around
        // it, so that case must not match.
        bool wholeTextOnly;
    };
    const Case cases[] = {
        {"missing word", false, 0, KVBRegexpRegSearch, false},
        {"zero word", true, 0, KVBRegexpRegSearch, false},
        {"options only", true, KVBRegexpIgnoreCase, KVBRegexpIgnoreCase | KVBRegexpRegSearch, false},
        {"RegMatch kept", true, KVBRegexpRegMatch, KVBRegexpRegMatch, true},
        {"bit 30 alone", true, 0x40000000, 0x40000000, false},
        {"bit 31 alone", true, LONG(0x80000000), LONG(0x80000000), false},
    };
    const std::string_view text = "xx END yy";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto props = c.stored ? FlagWordArray({{"EndRegexpFlags", c.word}}) : FlagWordArray();
        CKVBBlockPattern block(AsUnknown(props), false, true, true);
        EXPECT_EQ(block.End().Flags(), c.expected);
        EXPECT_EQ(ArraySize(props), 1) << "a missing word is created";
        // Starts at -1, so a get that writes nothing cannot pass for a stored 0. RegSearch goes
        // into the pattern's flags only and is not written back to the word.
        vlm::Variant stored(-1);
        get_CustomProperty(static_cast<IKVBPropertyArray*>(props.Get()), "EndRegexpFlags", stored.Get());
        EXPECT_EQ(stored->lVal, c.stored ? c.word : 0) << "the stored word keeps its value";
        boost::cmatch results;
        EXPECT_EQ(block.CompileAndRunEnd("END", text.data(), text.data() + text.size(), results),
                  !c.wholeTextOnly);
    }
}

TEST(BlockPattern, PlainTextMarkersLeaveThePropertiesAlone) {
    // The block is destroyed before the array is measured, so a word added by its constructor or
    // destructor would show.
    auto props = FlagWordArray();
    { CKVBBlockPattern block(AsUnknown(props), false, false, true); }
    EXPECT_EQ(ArraySize(props), 0);
}

TEST(BlockPattern, DumpEndFlagsNamesTheEndMarkersOptions) {
    auto props =
        FlagWordArray({{"StartRegexpFlags", KVBRegexpNotBOL}, {"EndRegexpFlags", KVBRegexpIgnoreCase}});
    CKVBBlockPattern block(AsUnknown(props), true, true, true);
    CKVBTextBuffer<256> line;
    // DumpEndFlags appends to what the line already holds. NotBOL belongs to the start word and
    // must not turn up.
    line.Append("End block flags: RegExp");
    block.DumpEndFlags(line);
    EXPECT_EQ(std::string_view(line.Data(), line.Length()),
              "End block flags: RegExp NotDotNewline IgnoreCase RegSearch");
}
