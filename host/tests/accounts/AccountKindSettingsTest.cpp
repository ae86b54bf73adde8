// The kinds' Flags bits that `velmora accounts` takes and explains are the ones each kind's sheet owns.
#include "host/accounts/AccountKindSettings.h"
#include "accounts/AccountFlags.h"
#include "accounts/AccountKinds.h"
#include "host/check/PendingRemovals.h"

#include <gtest/gtest.h>

namespace {

// The comparison goes by position: the settings table, the cases below and kKVBAccountKinds must
// list the kinds in the same order. A new kind needs its row here at the same index.
TEST(AccountKindSettings, EachKindKnowsTheBitsItsSheetOwnsAndNoOther) {
    // 0x4 is cleared by some sheets but set by nothing: no setting takes it.
    const struct {
        const char* kind;
        LONG sheetMask;
    } kCases[] = {
        {"pop3", kKVBPop3SheetMask},     {"imap", kKVBImapSheetMask},
        {"unix", kKVBUnixSheetMask},     {"rfc822", kKVBRfc822SheetMask},
        {"eudora", kKVBEudoraSheetMask}, {"oe", kKVBOutlookExpressSheetMask},
        {"mapi", kKVBMapiSheetMask},     {"simplemapi", kKVBSimpleMapiSheetMask},
    };
    const auto table = vlm::host::AccountKindSettingsTable();
    // Fatal because the loop runs to the table's size and indexes kCases with it, so a longer
    // table would read past the end of the cases.
    ASSERT_EQ(table.size(), std::size(kCases));
    for (std::size_t i = 0; i < table.size(); ++i) {
        SCOPED_TRACE(kCases[i].kind);
        EXPECT_STREQ(table[i].shortName, kCases[i].kind);
        EXPECT_STREQ(table[i].shortName, kKVBAccountKinds[i].shortName);
        EXPECT_EQ(*table[i].kind, *kKVBAccountKinds[i].clsid);
        // The reserved bit is taken out of the expected mask only. A sheet mask of 0x14 is
        // therefore expected as 0x10, and a setting that took 0x4 would fail here.
        EXPECT_EQ(vlm::host::KnownFlagBits(table[i]), kCases[i].sheetMask & ~kKVBAccountReserved4);
    }
}

TEST(AccountKindSettings, TheKindsThatAreCheckedKeepTheChecksPendingRemovals) {
    for (const vlm::host::AccountKindSettings& kind : vlm::host::AccountKindSettingsTable()) {
        SCOPED_TRACE(kind.shortName);
        bool kept = false;
        for (const vlm::host::AccountKey& key : kind.keys)
            kept = kept || std::string_view(key.name) == vlm::host::kPendingRemovalsProperty;
        // The comparison works both ways: pop3 and imap must have the key, and a kind other than
        // these two must not.
        EXPECT_EQ(kept,
                  std::string_view(kind.shortName) == "pop3" || std::string_view(kind.shortName) == "imap");
    }
}

} // namespace
