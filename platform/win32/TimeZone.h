// The wall clock and the local time zone: the time now in UTC and local time, the zone's information
// and conversions between UTC and local time.
//
// The zone is the C library's, from TZ and the system's time-zone database, so every historical rule
// is kept. The platform's zone structure is filled from it one year at a time: Bias is the standard
// offset west of UTC, the transitions are given by month, week and weekday, and the names are the
// database's abbreviations ("CET", "CEST", "EST") rather than the platform's long names. A year
// without daylight saving has no DaylightDate (wMonth 0) and both names equal.
//
// The clock behind every call here can be pinned for tests (vlm::SetSystemClockForTesting).
#pragma once

#include "platform/com/Types.h"

#include <chrono>
#include <optional>

struct TIME_ZONE_INFORMATION {
    LONG Bias;
    OLECHAR StandardName[32];
    SYSTEMTIME StandardDate;
    LONG StandardBias;
    OLECHAR DaylightName[32];
    SYSTEMTIME DaylightDate;
    LONG DaylightBias;
};

inline constexpr DWORD TIME_ZONE_ID_UNKNOWN = 0;
inline constexpr DWORD TIME_ZONE_ID_STANDARD = 1;
inline constexpr DWORD TIME_ZONE_ID_DAYLIGHT = 2;
inline constexpr DWORD TIME_ZONE_ID_INVALID = 0xFFFFFFFF;

void GetSystemTime(SYSTEMTIME* utc);
void GetLocalTime(SYSTEMTIME* local);

// The zone's information for this year; TIME_ZONE_ID_STANDARD or _DAYLIGHT by what is in force now,
// TIME_ZONE_ID_UNKNOWN for a zone without daylight saving this year, TIME_ZONE_ID_INVALID (with
// ERROR_INVALID_PARAMETER) for a null argument or a clock the C library cannot place.
DWORD GetTimeZoneInformation(TIME_ZONE_INFORMATION* zone);
// The same for a given year. There is no dynamic zone information here: dynamicZone must be null
// (the current zone), else FALSE with ERROR_INVALID_PARAMETER.
BOOL GetTimeZoneInformationForYear(USHORT year, const void* dynamicZone, TIME_ZONE_INFORMATION* zone);

// UTC to local time and back in the current zone, by the rules in force at that instant. Only the
// current zone is known: zone must be null, else FALSE with ERROR_INVALID_PARAMETER. An invalid time
// fails with ERROR_INVALID_PARAMETER. A local time that falls twice takes the earlier instant, one
// skipped by a transition is read by the offset before it. Milliseconds are kept.
BOOL SystemTimeToTzSpecificLocalTime(const TIME_ZONE_INFORMATION* zone, const SYSTEMTIME* utc,
                                     SYSTEMTIME* local);
BOOL TzSpecificLocalTimeToSystemTime(const TIME_ZONE_INFORMATION* zone, const SYSTEMTIME* local,
                                     SYSTEMTIME* utc);

namespace vlm {
// Pins the clock of GetSystemTime, GetLocalTime and GetTimeZoneInformation to an instant, or frees it
// again with nullopt. For tests; process-wide.
void SetSystemClockForTesting(std::optional<std::chrono::system_clock::time_point> now);
} // namespace vlm
