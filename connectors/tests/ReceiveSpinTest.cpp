// When a receive polls before it sleeps: always at first, then ever more rarely while polls miss.
#include "connectors/ReceiveSpin.h"

#include <gtest/gtest.h>

#include <vector>

namespace receive_spin_test {

// The receives that do not spin before the next one that does (which is taken).
unsigned SkippedBeforeTheNextSpin(KVBReceiveSpin& spin) {
    unsigned skipped = 0;
    while (!spin.Due())
        ++skipped;
    return skipped;
}

TEST(ReceiveSpin, EachMissDoublesTheReceivesSkippedUpToTheCapAndAHitStartsOver) {
    KVBReceiveSpin spin;
    EXPECT_EQ(SkippedBeforeTheNextSpin(spin), 0u);
    spin.Hit();
    EXPECT_EQ(SkippedBeforeTheNextSpin(spin), 0u);

    std::vector<unsigned> skips;
    for (int miss = 0; miss < 11; ++miss) {
        spin.Miss();
        skips.push_back(SkippedBeforeTheNextSpin(spin));
    }
    const std::vector<unsigned> doubling{1,
                                         2,
                                         4,
                                         8,
                                         16,
                                         32,
                                         64,
                                         128,
                                         KVBReceiveSpin::kMaxSkipped,
                                         KVBReceiveSpin::kMaxSkipped,
                                         KVBReceiveSpin::kMaxSkipped};
    EXPECT_EQ(skips, doubling);

    spin.Hit();
    EXPECT_EQ(SkippedBeforeTheNextSpin(spin), 0u);
    spin.Miss();
    EXPECT_EQ(SkippedBeforeTheNextSpin(spin), 1u);
}

} // namespace receive_spin_test
