#include "platform/win32/TimeZone.h"
#include "platform/testing/ScopedSystemClock.h"
#include "platform/testing/ScopedTimeZone.h"
#include "platform/testing/SystemTimeAt.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/LastError.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using vlm::testing::ScopedSystemClock;
using vlm::testing::ScopedTimeZone;

using vlm::testing::At;

std::string Text(const SYSTEMTIME& t) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", t.wYear, t.wMonth, t.wDay, t.wHour,
                  t.wMinute, t.wSecond);
    return buffer;
}
// Month/week/weekday hh:mm of a yearly transition rule.
std::string Rule(const SYSTEMTIME& t) {
    return std::to_string(t.wMonth) + "/" + std::to_string(t.wDay) + "/" + std::to_string(t.wDayOfWeek) +
           " " + std::to_string(t.wHour) + ":" + std::to_string(t.wMinute);
}
std::string Name(const OLECHAR* name) {
    return vlm::WideToAnsi(name);
}

// 2024-01-15 12:00 and 2024-07-15 12:00 UTC.
constexpr long long kWinter = 1705320000;
constexpr long long kSummer = 1721044800;

TEST(TimeZone, YearRulesComeFromTheZoneDatabase) {
    const struct Case {
        const char* zone;
        int year;
        LONG bias, daylightBias;
        const char *standardName, *daylightName, *daylightRule, *standardRule;
    } cases[] = {
        {"Europe/Berlin", 2024, -60, -60, "CET", "CEST", "3/5/0 2:0", "10/5/0 3:0"},
        {"America/New_York", 2024, 300, -60, "EST", "EDT", "3/2/0 2:0", "11/1/0 2:0"},
        // The rules of the year asked for, not today's: the first Sunday in April until 2006.
        {"America/New_York", 2004, 300, -60, "EST", "EDT", "4/1/0 2:0", "10/5/0 2:0"},
        {"UTC", 2024, 0, 0, "UTC", "UTC", "0/0/0 0:0", "0/0/0 0:0"},
        {"Asia/Tokyo", 2024, -540, 0, "JST", "JST", "0/0/0 0:0", "0/0/0 0:0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.year));
        ScopedTimeZone zone(c.zone);
        TIME_ZONE_INFORMATION info{};
        ASSERT_TRUE(GetTimeZoneInformationForYear(static_cast<USHORT>(c.year), nullptr, &info));
        EXPECT_EQ(info.Bias, c.bias);
        EXPECT_EQ(info.StandardBias, 0);
        EXPECT_EQ(info.DaylightBias, c.daylightBias);
        EXPECT_EQ(Name(info.StandardName), c.standardName);
        EXPECT_EQ(Name(info.DaylightName), c.daylightName);
        EXPECT_EQ(Rule(info.DaylightDate), c.daylightRule);
        EXPECT_EQ(Rule(info.StandardDate), c.standardRule);
    }
    TIME_ZONE_INFORMATION info{};
    int dynamic = 0;
    EXPECT_FALSE(GetTimeZoneInformationForYear(2024, &dynamic, &info));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(TimeZone, TheClockDecidesStandardOrDaylight) {
    ScopedTimeZone zone("Europe/Berlin");
    TIME_ZONE_INFORMATION info{};
    SYSTEMTIME local{};
    {
        ScopedSystemClock clock(kWinter);
        EXPECT_EQ(GetTimeZoneInformation(&info), TIME_ZONE_ID_STANDARD);
        GetLocalTime(&local);
        EXPECT_EQ(Text(local), "2024-01-15 13:00:00");
        GetSystemTime(&local);
        EXPECT_EQ(Text(local), "2024-01-15 12:00:00");
        EXPECT_EQ(local.wDayOfWeek, 1);
    }
    {
        ScopedSystemClock clock(kSummer);
        EXPECT_EQ(GetTimeZoneInformation(&info), TIME_ZONE_ID_DAYLIGHT);
        GetLocalTime(&local);
        EXPECT_EQ(Text(local), "2024-07-15 14:00:00");
    }
    ScopedTimeZone utc("UTC");
    ScopedSystemClock clock(kSummer);
    EXPECT_EQ(GetTimeZoneInformation(&info), TIME_ZONE_ID_UNKNOWN);
}

TEST(TimeZone, ConvertsByTheRulesAtThatInstant) {
    const struct Case {
        const char* zone;
        SYSTEMTIME utc;
        const char* local;
    } cases[] = {
        {"Europe/Berlin", At(2004, 1, 10, 12), "2004-01-10 13:00:00"},
        {"Europe/Berlin", At(2004, 7, 10, 12), "2004-07-10 14:00:00"},
        {"Europe/Berlin", At(2024, 12, 31, 23, 30), "2025-01-01 00:30:00"},
        {"America/New_York", At(2004, 3, 9, 12, 5), "2004-03-09 07:05:00"},
        {"America/New_York", At(2004, 4, 3, 12), "2004-04-03 07:00:00"}, // before 2007's rules
        {"America/New_York", At(2004, 4, 5, 12), "2004-04-05 08:00:00"},
        {"UTC", At(2004, 7, 10, 12), "2004-07-10 12:00:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.local);
        ScopedTimeZone zone(c.zone);
        SYSTEMTIME local{}, back{};
        ASSERT_TRUE(SystemTimeToTzSpecificLocalTime(nullptr, &c.utc, &local));
        EXPECT_EQ(Text(local), c.local);
        ASSERT_TRUE(TzSpecificLocalTimeToSystemTime(nullptr, &local, &back));
        EXPECT_EQ(Text(back), Text(c.utc));
    }
}

TEST(TimeZone, WallTimesAroundTransitions) {
    ScopedTimeZone zone("Europe/Berlin");
    SYSTEMTIME utc{};
    // 02:30 on 27 October 2024 happens twice: the earlier (summer time) instant.
    const SYSTEMTIME twice = At(2024, 10, 27, 2, 30);
    ASSERT_TRUE(TzSpecificLocalTimeToSystemTime(nullptr, &twice, &utc));
    EXPECT_EQ(Text(utc), "2024-10-27 00:30:00");
    // 02:30 on 31 March 2024 never happens: read with the offset before the change.
    const SYSTEMTIME skipped = At(2024, 3, 31, 2, 30);
    ASSERT_TRUE(TzSpecificLocalTimeToSystemTime(nullptr, &skipped, &utc));
    EXPECT_EQ(Text(utc), "2024-03-31 01:30:00");

    const SYSTEMTIME bad = At(2024, 2, 30);
    EXPECT_FALSE(SystemTimeToTzSpecificLocalTime(nullptr, &bad, &utc));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    TIME_ZONE_INFORMATION other{};
    EXPECT_FALSE(SystemTimeToTzSpecificLocalTime(&other, &twice, &utc));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

} // namespace
