// An account's message history during a check: what is new, what is kept, and what is forgotten.
#include "host/check/CheckHistory.h"

#include <gtest/gtest.h>

namespace {

using vlm::host::CheckHistory;
using UIDs = std::vector<std::u16string>;

TEST(CheckHistory, KeepsTheStoredUIDsTheServerStillListsThenTheNewOnesInOrder) {
    CheckHistory history(UIDs{u"a", u"b", u"c"});
    for (const char16_t* uid : {u"c", u"a", u"d", u"e"})
        history.Listed(uid);
    EXPECT_TRUE(history.Seen(u"a"));
    EXPECT_FALSE(history.Seen(u"d"));
    history.Record(u"e");
    history.Record(u"d");
    history.Record(u"a"); // processed again (all messages taken): kept once
    EXPECT_TRUE(history.Seen(u"d"));
    history.ListingComplete();
    EXPECT_EQ(history.Kept(), (UIDs{u"a", u"c", u"e", u"d"}));
}

TEST(CheckHistory, ForgetsNothingUntilTheWholeSourceWasListed) {
    CheckHistory history(UIDs{u"a", u"b"});
    history.Listed(u"b");
    history.Record(u"x");
    EXPECT_EQ(history.Kept(), (UIDs{u"a", u"b", u"x"}));
}

TEST(CheckHistory, AnEmptyListingDropsTheWholeHistoryButAHistoryWrittenTwiceKeepsEachUIDOnce) {
    CheckHistory emptied(UIDs{u"a", u"b"});
    emptied.ListingComplete();
    EXPECT_EQ(emptied.Kept(), UIDs{});

    CheckHistory doubled(UIDs{u"a", u"b", u"a"});
    EXPECT_EQ(doubled.Kept(), (UIDs{u"a", u"b"}));
}

} // namespace
