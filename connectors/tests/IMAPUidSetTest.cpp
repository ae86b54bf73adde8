// UIDs as IMAP sequence sets: ranges, order, repeats, the largest UID and the split at a length.
#include "connectors/imap/IMAPUidSet.h"

#include <gtest/gtest.h>

namespace {

TEST(IMAPUidSet, NamesEachUidOnceInAscendingRangesSplitBeforeTheLength) {
    const struct {
        std::vector<DWORD> uids;
        std::size_t mostBytes;
        std::vector<std::string> sets;
    } kCases[] = {
        {{}, 100, {}},
        {{5}, 100, {"5"}},
        {{10, 7, 3, 5, 6, 5}, 100, {"3,5:7,10"}},
        {{4294967295u, 4294967294u, 1}, 100, {"1,4294967294:4294967295"}},
        {{1, 3, 5, 7, 9, 11}, 7, {"1,3,5,7", "9,11"}},
        // A range longer than the length still goes, alone.
        {{100, 101, 102, 1}, 3, {"1", "100:102"}},
    };
    for (const auto& test : kCases) {
        SCOPED_TRACE(testing::PrintToString(test.uids));
        EXPECT_EQ(imap::UidSets(test.uids, test.mostBytes), test.sets);
    }
}

} // namespace
