#include "framework/text/SchedulerStep.h"

#include <gtest/gtest.h>

#include <climits>

namespace {
TEST(SchedulerStepTest, NegativeStepsGiveSecondsAndAnythingElseZero) {
    const struct {
        int step;
        int seconds;
    } cases[] = {{-5, 5}, {-4, 10}, {-3, 15}, {-2, 30},     {-1, 45},    {0, 0},
                 {1, 0},  {-6, 0},  {5, 0},   {INT_MIN, 0}, {INT_MAX, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(KVBSchedulerStepSeconds(c.step), c.seconds) << c.step;
}
} // namespace
