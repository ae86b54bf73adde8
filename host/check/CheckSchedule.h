// When `velmora check --loop` checks an account, and when a check signs off and logs in again.
//
// The schedule is the first of the account's Flags bits "every ShedTime1 minutes" (0x8), "every
// ShedTime2 hours" (0x10), "daily at ShedTime3" (0x40) and "manual" (0x20) that is set, read as the
// account's sheet reads it: with none set, the minutes schedule. ShedTime1 is 1 to 60 minutes or -5
// to -1 for the steps of 5 to 45 seconds (0 reads as 1 minute); ShedTime2 is 1 to 24 hours; ShedTime3
// is a time value whose local time of day is the daily check time. Values outside these ranges are
// brought to the nearest end, so a damaged file never makes a schedule that never or always fires.
#pragma once

#include "platform/com/Types.h"

#include <ctime>
#include <optional>

namespace vlm::host {

struct CheckSchedule {
    enum class Kind { Manual, Interval, Daily };
    Kind kind = Kind::Manual;
    long intervalSeconds = 0; // Interval
    int dailySecond = 0;      // Daily: seconds after local midnight
};

CheckSchedule CheckScheduleOf(LONG flags, LONG shedTime1, LONG shedTime2, LONG shedTime3);

// When the account is next due, given the time of its last check (0: never); null for a manual one.
// An interval account is due one interval after its last check (a last check in the future counts
// as now, so a clock set back does not stop the checks). A daily account is due at once when its
// last check came before the latest passing of its time of day, else at the next one.
std::optional<std::time_t> NextCheck(const CheckSchedule& schedule, std::time_t lastChecked, std::time_t now);

// When a check signs off and logs in again: after this many messages, or this many seconds after
// logging in; 0 for no such limit. From the custom properties LimitFlags, LimitMessages and LimitTime
// (indexes into the processing page's tables, brought into range).
struct ReconnectLimits {
    int messages = 0;
    int seconds = 0;
};

ReconnectLimits ReconnectLimitsOf(LONG limitFlags, LONG messagesIndex, LONG timeIndex);

} // namespace vlm::host
