// An account's message history and pending removals during a check: what is new, what is kept, and what
// is forgotten.
#include "host/check/CheckHistory.h"
#include "host/check/PendingRemovals.h"

#include <gtest/gtest.h>

namespace {

using vlm::host::CheckHistory;
using UIDs = std::vector<std::u16string>;

// Listing c, a, d, e leaves out the stored b, so b goes. The stored ids that remain keep their
// stored order, a before c, although the server listed c first. The new ones follow in the order
// recorded, e before d, not in the order listed.
TEST(CheckHistory, KeepsTheStoredUIDsTheServerStillListsThenTheNewOnesInOrder) {
    CheckHistory history(UIDs{u"a", u"b", u"c"});
    for (const char16_t* uid : {u"c", u"a", u"d", u"e"})
        history.Listed(uid);
    EXPECT_TRUE(history.Seen(u"a"));
    // Being listed does not make an id seen; d counts as seen once Record has taken it.
    EXPECT_FALSE(history.Seen(u"d"));
    history.Record(u"e");
    history.Record(u"d");
    history.Record(u"a"); // processed again (all messages taken): kept once
    EXPECT_TRUE(history.Seen(u"d"));
    history.ListingComplete();
    EXPECT_EQ(history.Kept(), (UIDs{u"a", u"c", u"e", u"d"}));
}

// Without ListingComplete the missing a proves nothing: the listing may have broken off before
// reaching it. Dropping it here would make a later check take the message as new.
TEST(CheckHistory, ForgetsNothingUntilTheWholeSourceWasListed) {
    CheckHistory history(UIDs{u"a", u"b"});
    history.Listed(u"b");
    history.Record(u"x");
    EXPECT_EQ(history.Kept(), (UIDs{u"a", u"b", u"x"}));
}

// ListingComplete with no Listed call before it means an empty mailbox, so both stored ids go. In
// the doubled history the second a is dropped and the first keeps its place.
TEST(CheckHistory, AnEmptyListingDropsTheWholeHistoryButAHistoryWrittenTwiceKeepsEachUIDOnce) {
    CheckHistory emptied(UIDs{u"a", u"b"});
    emptied.ListingComplete();
    EXPECT_EQ(emptied.Kept(), UIDs{});

    CheckHistory doubled(UIDs{u"a", u"b", u"a"});
    EXPECT_EQ(doubled.Kept(), (UIDs{u"a", u"b"}));
}

} // namespace

namespace {

using vlm::host::PendingRemovals;

// Forget works at once, without any listing. Recording b afterwards brings it back as a new id,
// while a stays out of Kept.
TEST(CheckHistory, AForgottenUIDIsNewAndKeptOnlyWhenRecordedAgain) {
    CheckHistory history(UIDs{u"a", u"b"});
    history.Forget(u"a");
    history.Forget(u"b");
    EXPECT_FALSE(history.Seen(u"a"));
    history.Record(u"b");
    EXPECT_EQ(history.Kept(), (UIDs{u"b"}));
}

TEST(CheckHistory, IdsStoredWithoutTheFolderValidityTakeTheFirstOneListed) {
    CheckHistory history(UIDs{u"VLM109:11:5", u"VLM109:22:5", u"VLM109:11:9:6", u"other"});
    // The listed id supplies folder 11 and validity 9, so the stored VLM109:11:5 becomes
    // VLM109:11:9:5. The next call finds no id of folder 11 without a validity, so its 8 has
    // nothing to change.
    history.AdoptValidity(u"VLM109:11:9:7");
    history.AdoptValidity(u"VLM109:11:8:7"); // a later validity of the same folder changes nothing
    EXPECT_TRUE(history.Seen(u"VLM109:11:9:5"));
    EXPECT_FALSE(history.Seen(u"VLM109:11:5"));
    EXPECT_TRUE(history.Seen(u"VLM109:22:5")) << "another folder's";
    history.AdoptValidity(u"VLM109:22"); // not an id with a validity
    EXPECT_EQ(history.Kept(), (UIDs{u"VLM109:11:9:5", u"VLM109:22:5", u"VLM109:11:9:6", u"other"}));
}

TEST(PendingRemovals, ReadsWhatItWritesAndDropsWhatItCannotCarryOrTheServerNoLongerLists) {
    // The fields are UID, size, Message-ID and digest, parted by tabs. The line without tabs and
    // the one with size 2x are skipped, and reading goes on to c behind them.
    PendingRemovals pending("a\t10\t<x@y>\td1\r\nbroken line\r\nb\t2x\t\r\nc\t30\t\r\n");
    ASSERT_NE(pending.Find(u"a"), nullptr);
    EXPECT_EQ(pending.Find(u"a")->size, 10);
    EXPECT_EQ(pending.Find(u"a")->identity.messageId, "<x@y>");
    EXPECT_EQ(pending.Find(u"a")->identity.digest, "d1");
    EXPECT_EQ(pending.Find(u"b"), nullptr) << "a size that is no number";
    // A tab inside the UID would shift the fields when the text is read back, so this entry does
    // not reach Text.
    pending.Add({u"d\te", 1, {}});
    // The second entry for c replaces the first, size 30 giving way to 31. IdentityText has taken
    // out the line break, tab, blank and control character that would break the line format.
    pending.Add({u"c", 31, {vlm::host::IdentityText(" <folded\r\n\t id@z>\x01"), "d3"}});
    pending.Erase(u"a");
    pending.Add({u"a", 11, {"", "d2"}});
    EXPECT_EQ(pending.Text(), "a\t11\t\td2\r\nc\t31\t<foldedid@z>\td3\r\n");
    pending.Listed(u"a");
    pending.ListingComplete();
    EXPECT_EQ(pending.Text(), "a\t11\t\td2\r\nc\t31\t<foldedid@z>\td3\r\n") << "both added while listed";
    // Read back from text, both entries are stored ones, no longer added during this listing, so
    // a, which is not listed, is dropped.
    PendingRemovals stored(pending.Text());
    stored.Listed(u"c");
    stored.ListingComplete();
    EXPECT_EQ(stored.Text(), "c\t31\t<foldedid@z>\td3\r\n");
}

// A removal stored before the header digest was kept ends after its Message-ID: it takes the message
// by its Message-ID alone, and never one without a Message-ID, which nothing else tells apart.
TEST(PendingRemovals, TakeOnlyAMessageShownToBeTheSame) {
    using vlm::host::HeaderDigest;
    const std::string digest = HeaderDigest("Mon, 1 Jun 2026 10:00:00 +0000", "a@example.org", "Order 1");
    const vlm::host::MessageIdentity withId{"<1@x>", digest}, withoutId{"", digest};
    // The size must match in each case that passes, and 26 against 25 fails even with the right
    // identity. Without a Message-ID the digest decides: the real one matches, 0123 does not, and
    // with no digest stored there is no match.
    const struct {
        const char* stored;
        LONG size;
        vlm::host::MessageIdentity listed;
        bool same;
    } kCases[] = {
        {"u\t25\t<1@x>\tDIGEST", 25, withId, true}, {"u\t25\t<1@x>\tDIGEST", 26, withId, false},
        {"u\t25\t\tDIGEST", 25, withoutId, true},   {"u\t25\t\t0123", 25, withoutId, false},
        {"u\t25\t<1@x>", 25, withId, true},         {"u\t25\t<2@x>", 25, withId, false},
        {"u\t25\t", 25, withoutId, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.stored);
        std::string stored = c.stored;
        // DIGEST in a row is replaced by the digest computed above, since the table's literals
        // cannot hold it.
        if (const std::size_t at = stored.find("DIGEST"); at != std::string::npos)
            stored.replace(at, 6, digest);
        const PendingRemovals pending(stored);
        ASSERT_NE(pending.Find(u"u"), nullptr);
        EXPECT_EQ(vlm::host::SameMessage(*pending.Find(u"u"), c.size, c.listed), c.same);
    }
    // The subject alone must change the digest, even with the other two fields empty.
    EXPECT_NE(HeaderDigest("", "", "Order 1"), HeaderDigest("", "", "Order 2"));
    EXPECT_EQ(HeaderDigest("", "a@example.org", "Order 1"), HeaderDigest("", " a@example.org\r\n", "Order 1"))
        << "folding and blanks are not the header's";
}

} // namespace
