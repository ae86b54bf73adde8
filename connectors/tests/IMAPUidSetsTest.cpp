// The UID sets of a deletion: runs of consecutive UIDs, each UID once, cut before the set's length
// limit.
#include "connectors/imap/IMAPUidSets.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace imap_uid_sets_test {

namespace {

// A run is written with both ends even when they are equal, so 7 alone gives "7:7". The input
// 9,3,8,1,2,7,9 becomes 1,2,3,7,8,9 once sorted and rid of its second 9, which leaves the runs 1:3
// and 7:9.
TEST(IMAPUidSetsTest, JoinsConsecutiveUidsInAscendingOrderEachOnce) {
    struct Case {
        std::vector<DWORD> uids;
        std::vector<std::string> sets;
    };
    const Case cases[] = {
        {{}, {}},
        {{7}, {"7:7"}},
        {{9, 3, 8, 1, 2, 7, 9}, {"1:3,7:9"}},
        {{5, 3}, {"3:3,5:5"}},
        {{4294967295u, 4294967294u}, {"4294967294:4294967295"}},
    };
    for (const Case& test : cases)
        EXPECT_EQ(imap::UidSets(test.uids), test.sets) << ::testing::PrintToString(test.uids);
}

TEST(IMAPUidSetsTest, ALongDeletionIsCutIntoSetsWithinTheLimitThatTogetherHoldEveryUid) {
    std::vector<DWORD> uids;
    // A step of 2 leaves no two UIDs adjacent, so nothing joins: 2000 runs such as
    // "100000:100000", 13 characters apiece.
    for (DWORD uid = 100000; uid < 104000; uid += 2)
        uids.push_back(uid);
    const std::vector<std::string> sets = imap::UidSets(uids);
    ASSERT_GT(sets.size(), 1u);
    // A multiset keeps duplicates, so a UID written twice fails the final comparison just as a
    // lost one does.
    std::multiset<DWORD> seen;
    for (const std::string& set : sets) {
        EXPECT_LE(set.size(), imap::kMaxUidSetChars);
        EXPECT_FALSE(set.starts_with(',') || set.ends_with(',')) << set;
        for (std::size_t at = 0; at < set.size();) {
            // The last run has no comma after it, so the set's size stands in; at then passes the
            // end and stops the loop.
            const std::size_t comma = std::min(set.find(',', at), set.size());
            const std::string run = set.substr(at, comma - at);
            const std::size_t colon = run.find(':');
            ASSERT_NE(colon, std::string::npos) << run;
            EXPECT_EQ(run.substr(0, colon), run.substr(colon + 1)) << run;
            seen.insert(static_cast<DWORD>(std::stoul(run.substr(0, colon))));
            at = comma + 1;
        }
    }
    EXPECT_EQ(seen, std::multiset<DWORD>(uids.begin(), uids.end()));
}

} // namespace

} // namespace imap_uid_sets_test
