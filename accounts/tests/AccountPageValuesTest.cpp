/*
 * Checks the conversions between stored account values and what the pages show, using tables of
 * inputs and expected results. The functions take plain numbers and return numbers or texts, so
 * neither a window nor an account is needed. Values outside the normal ranges are included, since
 * stored data may hold them.
 */
#include "accounts/AccountPageValues.h"

#include <limits>

#include <gtest/gtest.h>

namespace {

// Values from -5 to -1 stand for steps in seconds and sit at value + 6, so -3 is position 3, "15
// seconds". Minutes sit at value + 5, so 30 is position 35.
TEST(SchedulePosition, MapsShedTimeToTheMinutesSliderAndBack) {
    const struct Case {
        LONG shedTime;
        int position;
        // Differs from shedTime just for 0, which shares position 6 with 1 and comes back as 1.
        LONG back;
        const char* text;
    } cases[] = {
        {-5, 1, -5, "5 seconds"},   {-4, 2, -4, "10 seconds"}, {-3, 3, -3, "15 seconds"},
        {-2, 4, -2, "30 seconds"},  {-1, 5, -1, "45 seconds"}, {0, 6, 1, "1 minutes"},
        {1, 6, 1, "1 minutes"},     {2, 7, 2, "2 minutes"},    {30, 35, 30, "30 minutes"},
        {60, 65, 60, "60 minutes"},
    };
    for (const Case& c : cases) {
        const int position = KVBSchedulePositionFromShedTime(c.shedTime);
        EXPECT_EQ(position, c.position) << c.shedTime;
        EXPECT_EQ(KVBShedTimeFromSchedulePosition(position), c.back) << c.shedTime;
        EXPECT_EQ(KVBScheduleMinutesText(position), c.text) << c.shedTime;
    }
}

TEST(SchedulePosition, StoredValuesBeyondTheSliderMapOnWithoutOverflow) {
    // The slider holds these at its ends; the mapping itself must neither wrap nor fold them in.
    EXPECT_EQ(KVBSchedulePositionFromShedTime(61), 66);
    EXPECT_EQ(KVBSchedulePositionFromShedTime(-6), 0);
    EXPECT_EQ(KVBShedTimeFromSchedulePosition(0), -6);
    constexpr LONG kMax = std::numeric_limits<LONG>::max();
    constexpr LONG kMin = std::numeric_limits<LONG>::min();
    // Adding 5 would overflow, so the result stops at the maximum; likewise the way back from the
    // minimum can't subtract 6 and stays there.
    EXPECT_EQ(KVBSchedulePositionFromShedTime(kMax), kMax);
    EXPECT_EQ(KVBSchedulePositionFromShedTime(kMin), kMin + 6);
    EXPECT_EQ(KVBShedTimeFromSchedulePosition(kMin), kMin);
}

TEST(ScheduleMode, TheFirstSetBitInCheckOrderWinsAndNoneIsEveryMinutes) {
    // 0x78 is the four mode bits together. 0x30 holds the hours and manual bits and gives 1,
    // because hours are checked first; ~0x78 holds no mode bit and gives 0.
    const struct Case {
        LONG flags;
        int mode;
    } cases[] = {
        {0x8, 0},  {0x10, 1}, {0x40, 2},  {0x20, 3}, {0x20 | 0x40, 2}, {0x10 | 0x40, 1},
        {0x78, 0}, {0x0, 0},  {0x100, 0}, {0x30, 1}, {~0x78, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KVBScheduleModeFromFlags(c.flags), c.mode) << std::hex << c.flags;
    // Daily (0x40) comes before manual (0x20), so the order of modes isn't the numeric order of
    // the bits.
    const LONG bits[] = {0x8, 0x10, 0x40, 0x20};
    for (int mode = 0; mode < 4; ++mode)
        EXPECT_EQ(KVBScheduleModeBit(mode), bits[mode]);
    // A mode outside 0 to 3 falls back to the bit for every N minutes.
    EXPECT_EQ(KVBScheduleModeBit(-1), 0x8);
    EXPECT_EQ(KVBScheduleModeBit(4), 0x8);
}

TEST(LimitTexts, FollowTheTablesAndTheirSingularAndSecondRules) {
    const char* messages[] = {"1 messages",    "5 messages",    "10 messages",   "25 messages",
                              "50 messages",   "100 messages",  "250 messages",  "500 messages",
                              "1000 messages", "2500 messages", "5000 messages", "7500 messages",
                              "10000 messages"};
    for (int index = 0; index < 13; ++index)
        EXPECT_EQ(KVBLimitMessagesText(index), messages[index]) << index;
    const char* times[] = {"30 seconds", "1 minute",   "2 minutes",  "3 minutes",  "5 minutes",
                           "10 minutes", "15 minutes", "30 minutes", "60 minutes", "120 minutes"};
    for (int index = 0; index < 10; ++index)
        EXPECT_EQ(KVBLimitTimeText(index), times[index]) << index;
    // A stored index beyond a table reads as the table's nearer end, never past it.
    EXPECT_EQ(KVBLimitMessagesText(-3), "1 messages");
    EXPECT_EQ(KVBLimitMessagesText(13), "10000 messages");
    EXPECT_EQ(KVBLimitTimeText(1000), "120 minutes");
}

TEST(AccountHelpIds, AreFormedFromTheDialogAndControl) {
    // 1097 is 0x449 and 329 is 0x149: the high word is the dialog id with the top bit set, the low
    // word the control id.
    EXPECT_EQ(KVBAccountHelpId(1097, 329), 0x84490149u);
    constexpr auto map = KVBAccountHelpIdMap(1053, std::array{588, 590});
    // Pairs of control id and help id, closed by a pair of zeros.
    EXPECT_EQ(map, (std::array<DWORD, 6>{588, 0x841D024C, 590, 0x841D024E, 0, 0}));
}

} // namespace
