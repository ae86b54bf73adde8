/*
 * Converts between an account's stored schedule and limit numbers and what the pages show: a radio
 * button, slider positions and texts. Nothing is kept between calls, and numbers out of range are
 * mostly mapped to a default or a nearest end, not refused. Over the slider's range the two
 * position conversions undo each other.
 */
#include "accounts/AccountPageValues.h"

#include "framework/text/SchedulerStep.h"

#include <algorithm>
#include <limits>

namespace {
// Positions up to this one are the second steps.
constexpr int kLastStepPosition = 5;
constexpr int kSecondsPerMinute = 60;

LONG ClampToLong(long long value) {
    return static_cast<LONG>(
        std::clamp<long long>(value, std::numeric_limits<LONG>::min(), std::numeric_limits<LONG>::max()));
}

// Clamped before the cast, since a negative index would turn into a huge one.
template <std::size_t N> int TableEntry(const std::array<int, N>& table, int index) {
    return table[static_cast<std::size_t>(std::clamp(index, 0, static_cast<int>(N) - 1))];
}
} // namespace

int KVBScheduleModeFromFlags(LONG flags) {
    // With several bits set the table's order decides: 0x30 gives mode 1, as 0x10 is tested before
    // 0x20.
    for (int mode = 0; mode < static_cast<int>(kKVBScheduleModeBits.size()); ++mode)
        if (flags & kKVBScheduleModeBits[static_cast<std::size_t>(mode)])
            return mode;
    return KVB_SCHEDULE_EVERY_MINUTES;
}

LONG KVBScheduleModeBit(int mode) {
    if (mode < 0 || mode >= static_cast<int>(kKVBScheduleModeBits.size()))
        mode = KVB_SCHEDULE_EVERY_MINUTES;
    return kKVBScheduleModeBits[static_cast<std::size_t>(mode)];
}

int KVBSchedulePositionFromShedTime(LONG shedTime1) {
    if (shedTime1 == 0)
        shedTime1 = 1;
    // Computed in 64 bits: the stored value is outside input and may lie at either end of LONG.
    const long long position = shedTime1 > 0 ? shedTime1 + 5LL : shedTime1 + 6LL;
    return ClampToLong(position);
}

LONG KVBShedTimeFromSchedulePosition(int position) {
    // The offset changes so that 0 is skipped: position 5 gives -1 and position 6 gives 1.
    const long long shedTime = position <= kLastStepPosition ? position - 6LL : position - 5LL;
    return ClampToLong(shedTime);
}

std::string KVBScheduleMinutesText(int position) {
    if (position <= kLastStepPosition)
        return std::to_string(KVBSchedulerStepSeconds(position - 6)) + " seconds";
    return std::to_string(position - 5) + " minutes";
}

std::string KVBScheduleHoursText(int hours) {
    return std::to_string(hours) + " hours";
}

std::string KVBLimitMessagesText(int index) {
    return std::to_string(TableEntry(kKVBLimitMessageCounts, index)) + " messages";
}

std::string KVBLimitTimeText(int index) {
    const int seconds = TableEntry(kKVBLimitTimeSeconds, index);
    // Only the remainder is shown, so a table entry should be below a minute or a multiple of one.
    if (seconds % kSecondsPerMinute != 0)
        return std::to_string(seconds % kSecondsPerMinute) + " seconds";
    const int minutes = seconds / kSecondsPerMinute;
    return std::to_string(minutes) + (minutes == 1 ? " minute" : " minutes");
}
