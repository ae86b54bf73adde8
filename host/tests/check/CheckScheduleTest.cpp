// When `velmora check --loop` checks an account and when a check logs in again: the schedule read
// from the account's Flags and ShedTime values, the next due time, and the reconnect limits.
#include "host/check/CheckSchedule.h"
#include "platform/testing/ScopedTimeZone.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using vlm::host::CheckSchedule;
using vlm::host::CheckScheduleOf;
using vlm::host::NextCheck;
using vlm::host::ReconnectLimitsOf;
using Kind = CheckSchedule::Kind;

// Local time is UTC while a test runs, so daily times are plain offsets.
class UtcZone : public ::testing::Test {
private:
    vlm::testing::ScopedTimeZone zone_{"UTC"};
};

constexpr std::time_t kDay = 24 * 3600;
// 2026-12-15 00:00 UTC.
constexpr std::time_t kMidnight = 1797292800;
// 2000-01-01 08:00 UTC: a daily time of 08:00.
constexpr LONG kEightOClock = 946713600;

// Bit 0x8 counts minutes from the first value, 0x10 hours from the second, 0x20 is manual and 0x40
// daily. With two bits set the winner is not simply the lower one: 0x40 wins over 0x20.
TEST(CheckSchedule, TakesTheFirstModeBitAndBringsItsValueIntoRange) {
    struct Case {
        LONG flags, shed1, shed2;
        Kind kind;
        long seconds;
    };
    // Positive first values are minutes, so 500 is cut to 60 minutes, and 0 is raised to 1.
    // Negative ones are steps of seconds: -1 gives 45, -2 gives 30, -5 gives 5, and -40 is held at
    // -5. Hours run from 1 to 24, so 99 gives 24 * 3600.
    const Case cases[] = {
        {0x8, 1, 1, Kind::Interval, 60},
        {0x8, 60, 1, Kind::Interval, 3600},
        {0x8, -5, 1, Kind::Interval, 5},
        {0x8, -1, 1, Kind::Interval, 45},
        {0x8, 0, 1, Kind::Interval, 60},
        {0x8, 500, 1, Kind::Interval, 3600},
        {0x8, -40, 1, Kind::Interval, 5},
        {0x10, 1, 3, Kind::Interval, 3 * 3600},
        {0x10, 1, 0, Kind::Interval, 3600},
        {0x10, 1, 99, Kind::Interval, 24 * 3600},
        {0x20, 5, 5, Kind::Manual, 0},
        {0x8 | 0x20, -2, 1, Kind::Interval, 30},
        {0x10 | 0x40, 1, 2, Kind::Interval, 7200},
        {0x40 | 0x20, 1, 1, Kind::Daily, 0},
        // No mode bit: the minutes schedule, as the account's sheet opens it.
        {0x200, 2, 1, Kind::Interval, 120},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "flags 0x" << std::hex << c.flags << std::dec << " shed "
                                          << c.shed1 << "/" << c.shed2);
        const CheckSchedule schedule = CheckScheduleOf(c.flags, c.shed1, c.shed2, kEightOClock);
        EXPECT_EQ(schedule.kind, c.kind);
        // Manual and daily schedules carry an interval of 0, as their rows expect.
        EXPECT_EQ(schedule.intervalSeconds, c.seconds);
    }
}

TEST(CheckSchedule, IntervalIsDueOneStepAfterTheLastCheckAndNeverWaitsOnAClockSetBack) {
    const CheckSchedule schedule = CheckScheduleOf(0x8, -5, 1, 0);
    // The step is 5 seconds, counted from the last check at 1000 and not from now, which gives
    // 1005.
    EXPECT_EQ(NextCheck(schedule, 1000, 1002), 1005);
    EXPECT_EQ(NextCheck(schedule, 0, 1002), 5); // never checked: due at once
    // A last check at 90000 lies ahead of the clock at 1000. Counting from it would hold the
    // account back for about a day, so the step is counted from now.
    EXPECT_EQ(NextCheck(schedule, 90000, 1000), 1005);
    // A manual schedule has no due time at all, which differs from a due time of 0.
    EXPECT_EQ(NextCheck(CheckScheduleOf(0x20, 1, 1, 0), 0, 1000), std::nullopt);
}

TEST_F(UtcZone, DailyIsDueAtOnceAfterAMissedTimeElseAtTheNextOne) {
    const CheckSchedule schedule = CheckScheduleOf(0x40, 1, 1, kEightOClock);
    ASSERT_EQ(schedule.kind, Kind::Daily);
    // Just the time of day is taken from the stored value; its date in 2000 plays no part.
    EXPECT_EQ(schedule.dailySecond, 8 * 3600);
    const std::time_t eight = kMidnight + 8 * 3600;
    struct Case {
        const char* what;
        std::time_t last, now, due;
    };
    // What matters is the latest eight o'clock not after now. If the last check is older than
    // that, the account is due now; otherwise it is due at the next eight. At 07:00 that is
    // yesterday's eight: a check at 08:30 yesterday covers it, one at 07:59 does not. A check at
    // eight sharp counts as done.
    const Case cases[] = {
        {"checked today after eight", eight + 3600, eight + 7200, eight + kDay},
        {"checked at eight sharp", eight, eight, eight + kDay},
        {"last checked before today's eight", eight - 3600, eight + 7200, eight + 7200},
        {"never checked", 0, eight + 60, eight + 60},
        {"before eight, yesterday's done", eight - kDay + 1800, eight - 3600, eight},
        {"before eight, yesterday's missed", eight - kDay - 60, eight - 3600, eight - 3600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(NextCheck(schedule, c.last, c.now), c.due);
    }
}

TEST(CheckSchedule, ReconnectLimitsComeFromTheProcessingTablesAndOnlyWhileTheirBitIsSet) {
    struct Case {
        LONG flags, messages, time;
        int wantMessages, wantSeconds;
    };
    // Bit 0x1 turns on the message limit and 0x2 the time limit; a limit whose bit is clear is 0.
    // The values are table positions: message value 2 gives 10 and time value 9 gives 7200
    // seconds. Positions outside are brought to the nearest end, so 99 gives the same 10000 as 12,
    // and -1 the same 30 as 0.
    const Case cases[] = {
        {0, 3, 3, 0, 0},           {0x1, 2, 5, 10, 0},       {0x2, 2, 0, 0, 30},
        {0x3, 12, 9, 10000, 7200}, {0x3, 99, -1, 10000, 30}, {0x4 | 0x8, 1, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "LimitFlags " << c.flags << " " << c.messages << "/" << c.time);
        const vlm::host::ReconnectLimits limits = ReconnectLimitsOf(c.flags, c.messages, c.time);
        EXPECT_EQ(limits.messages, c.wantMessages);
        EXPECT_EQ(limits.seconds, c.wantSeconds);
    }
}

} // namespace
