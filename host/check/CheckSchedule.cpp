/*
 * Turns an account's stored schedule fields into a CheckSchedule, works out from that when the
 * next check is due, and turns the reconnect settings into plain limits. NextCheck takes what
 * CheckScheduleOf returns, together with the last check's time and the current time. Nothing is
 * kept between calls, and daily times follow the local time zone.
 */
#include "host/check/CheckSchedule.h"

#include "accounts/AccountFlags.h"
#include "accounts/AccountPageValues.h"
#include "framework/text/SchedulerStep.h"

#include <algorithm>

namespace vlm::host {

namespace {

constexpr long kSecondsPerMinute = 60;
constexpr long kSecondsPerHour = 60 * kSecondsPerMinute;

long MinutesStepSeconds(LONG shedTime1) {
    if (shedTime1 < 0)
        return KVBSchedulerStepSeconds(std::max<LONG>(shedTime1, -5));
    return std::clamp<LONG>(shedTime1, 1, 60) * kSecondsPerMinute;
}

int LocalSecondOfDay(std::time_t time) {
    std::tm local{};
    localtime_r(&time, &local);
    return local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
}

// The local time `second` seconds after midnight of the day `time` falls in, `days` days on.
std::time_t AtSecondOfDay(std::time_t time, int second, int days) {
    std::tm local{};
    localtime_r(&time, &local);
    // mktime carries a day of 0 or 32 into the neighbouring month, and tm_isdst at -1 makes it
    // work out daylight saving for that date; adding 86400 seconds instead would drift an hour
    // across a clock change.
    local.tm_mday += days;
    local.tm_hour = second / 3600;
    local.tm_min = second / 60 % 60;
    local.tm_sec = second % 60;
    local.tm_isdst = -1;
    return std::mktime(&local);
}

} // namespace

CheckSchedule CheckScheduleOf(LONG flags, LONG shedTime1, LONG shedTime2, LONG shedTime3) {
    CheckSchedule schedule;
    // With several bits set, minutes win over hours and hours over daily; the manual bit alone
    // matches no branch and leaves the default kind.
    if (flags & kKVBAccountCheckMinutes || !(flags & kKVBAccountScheduleBits)) {
        schedule.kind = CheckSchedule::Kind::Interval;
        schedule.intervalSeconds = MinutesStepSeconds(shedTime1);
    } else if (flags & kKVBAccountCheckHours) {
        schedule.kind = CheckSchedule::Kind::Interval;
        schedule.intervalSeconds = std::clamp<LONG>(shedTime2, 1, 24) * kSecondsPerHour;
    } else if (flags & kKVBAccountCheckDaily) {
        schedule.kind = CheckSchedule::Kind::Daily;
        schedule.dailySecond = LocalSecondOfDay(static_cast<std::time_t>(shedTime3));
    }
    return schedule;
}

std::optional<std::time_t> NextCheck(const CheckSchedule& schedule, std::time_t lastChecked,
                                     std::time_t now) {
    switch (schedule.kind) {
    case CheckSchedule::Kind::Manual:
        return std::nullopt;
    case CheckSchedule::Kind::Interval:
        // A result in the past means the check is already due.
        return std::min(lastChecked, now) + schedule.intervalSeconds;
    case CheckSchedule::Kind::Daily: {
        const std::time_t today = AtSecondOfDay(now, schedule.dailySecond, 0);
        // With 09:00 (32400) set and now 08:00, latest is yesterday's 09:00: a last check
        // yesterday at 08:30 gives now, one at 09:05 gives today's 09:00.
        const std::time_t latest = today <= now ? today : AtSecondOfDay(now, schedule.dailySecond, -1);
        if (lastChecked < latest)
            return now;
        return today > now ? today : AtSecondOfDay(now, schedule.dailySecond, 1);
    }
    }
    return std::nullopt;
}

ReconnectLimits ReconnectLimitsOf(LONG limitFlags, LONG messagesIndex, LONG timeIndex) {
    ReconnectLimits limits;
    const auto pick = [](const auto& table, LONG index) {
        return table[static_cast<std::size_t>(
            std::clamp<LONG>(index, 0, static_cast<LONG>(table.size()) - 1))];
    };
    if (limitFlags & KVB_LIMIT_RECONNECT_MESSAGES)
        limits.messages = pick(kKVBLimitMessageCounts, messagesIndex);
    if (limitFlags & KVB_LIMIT_RECONNECT_TIME)
        limits.seconds = pick(kKVBLimitTimeSeconds, timeIndex);
    return limits;
}

} // namespace vlm::host
