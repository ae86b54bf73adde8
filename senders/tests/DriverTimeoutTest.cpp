// The drivers' time-limit slider: the position a stored limit shows and the text beside each position.
#include "senders/DriverTimeout.h"

#include <gtest/gtest.h>

#include <climits>

namespace driver_timeout_test {

TEST(DriverTimeout, StoredLimitsShowTheStepBelowWithinTheSlider) {
    // One position stands for 30000 ms and the remainder is dropped: 95000 shows 3, 59999 still
    // shows 1. What falls outside 1 to 10 is held at the nearer end, so 0 and negative limits show
    // 1 and 330000 would show 10.
    const std::pair<LONG, int> cases[] = {
        {0, 1},     {-1, 1},    {LONG{INT_MIN}, 1}, {29999, 1},   {30000, 1},          {59999, 1},
        {60000, 2}, {95000, 3}, {300000, 10},       {329999, 10}, {LONG{INT_MAX}, 10},
    };
    for (const auto& [milliseconds, position] : cases)
        EXPECT_EQ(KVBDriverTimeoutPosition(milliseconds), position) << milliseconds;
}

TEST(DriverTimeout, EachPositionSaysItsTime) {
    const char* const texts[] = {"30 seconds",           "1 minute",  "1 minute 30 seconds",  "2 minutes",
                                 "2 minutes 30 seconds", "3 minutes", "3 minutes 30 seconds", "4 minutes",
                                 "4 minutes 30 seconds", "5 minutes"};
    // Positions start at 1, hence the minus one. The table needs a text for each position up to
    // the maximum, or the index runs past its end.
    for (int position = kKVBDriverTimeoutMinPosition; position <= kKVBDriverTimeoutMaxPosition; ++position)
        EXPECT_EQ(KVBDriverTimeoutText(position), texts[position - 1]) << position;
}

} // namespace driver_timeout_test
