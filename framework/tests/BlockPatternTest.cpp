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
            block.CompileAndRunEnd("(", "x", "x" + 1, results);
        },
        error));
    EXPECT_STREQ(error.title, vlm::kRegexpExpressionError);
}
