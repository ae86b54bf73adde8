#include "platform/com/OleDate.h"

#include <cmath>

namespace {
// 12/30/1899 counted from 1/1/1970.
constexpr int64_t kEpochDay = -25569;
constexpr int64_t kSecondsPerDay = 86400;

// Day numbers of the proleptic Gregorian calendar from 1/1/1970, by whole 400-year eras.
int64_t DaysFromCivil(int64_t year, int month, int day) {
    year -= month <= 2;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;
    const int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

void CivilFromDays(int64_t days, int64_t& year, int& month, int& day) {
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t dayOfEra = days - era * 146097;
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t monthIndex = (5 * dayOfYear + 2) / 153;
    day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    year = yearOfEra + era * 400 + (month <= 2);
}

} // namespace

namespace vlm {
bool OleDateFromParts(int year, int month, int day, int hour, int minute, int second, DATE& out) {
    if (year < 100 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month))
        return false;
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
        return false;
    const int64_t days = DaysFromCivil(year, month, day) - kEpochDay;
    const double time = static_cast<double>(hour * 3600 + minute * 60 + second) / kSecondsPerDay;
    out = static_cast<double>(days) + (days >= 0 ? time : -time);
    return true;
}
} // namespace vlm

INT VariantTimeToSystemTime(DATE date, SYSTEMTIME* out) {
    if (!out || !vlm::IsOleDateInRange(date))
        return FALSE;
    const double whole = std::trunc(date);
    int64_t days = static_cast<int64_t>(whole);
    int64_t seconds = std::llround(std::fabs(date - whole) * kSecondsPerDay);
    if (seconds >= kSecondsPerDay) {
        seconds -= kSecondsPerDay;
        ++days;
    }
    int64_t year;
    int month, day;
    CivilFromDays(days + kEpochDay, year, month, day);
    if (year > 9999)
        return FALSE;
    out->wYear = static_cast<WORD>(year);
    out->wMonth = static_cast<WORD>(month);
    out->wDay = static_cast<WORD>(day);
    // 12/30/1899 was a Saturday (6).
    out->wDayOfWeek = static_cast<WORD>(((days + 6) % 7 + 7) % 7);
    out->wHour = static_cast<WORD>(seconds / 3600);
    out->wMinute = static_cast<WORD>(seconds / 60 % 60);
    out->wSecond = static_cast<WORD>(seconds % 60);
    out->wMilliseconds = 0;
    return TRUE;
}

INT SystemTimeToVariantTime(SYSTEMTIME* time, DATE* out) {
    if (!time || !out)
        return FALSE;
    return vlm::OleDateFromParts(time->wYear, time->wMonth, time->wDay, time->wHour, time->wMinute,
                                 time->wSecond, *out)
               ? TRUE
               : FALSE;
}
