// OLE dates: days since 12/30/1899 in the whole part and the time of day in the fraction. Before
// that day the whole part counts back while the fraction still counts forward, so -1.25 is
// 12/29/1899 6:00 AM and -0.5 is the same moment as 0.5. Valid from 1/1/100 through 12/31/9999,
// Gregorian throughout; times resolve to one second (the nearest one).
#pragma once

#include "platform/com/Variant.h"

#include <string>
#include <string_view>

namespace vlm {
// The Gregorian calendar, which dates, time zones and pictures all count in.
constexpr bool IsLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// month is 1 through 12.
constexpr int DaysInMonth(int year, int month) {
    constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

// Whether a value falls on a day from 1/1/100 through 12/31/9999.
constexpr bool IsOleDateInRange(double value) {
    return value > -657435.0 && value < 2958466.0;
}

// The date of a calendar day and time; false when a field is outside its range (February 30,
// hour 24, year 99 or 10000 ...).
bool OleDateFromParts(int year, int month, int day, int hour, int minute, int second, DATE& out);

// Text to date without locale. Days as M/D/YYYY, M/D/YY, M/D (this year), YYYY-MM-DD, YYYY/MM/DD,
// with "/", "-", "." or blanks between fields; D/M/Y when the first field cannot be a month;
// English month names and their abbreviations ("Jan 5 2024", "5 January 2024", "January 5, 2024");
// a leading weekday name is ignored. Times as h:mm[:ss] in 24 hours or with AM/PM, or "5 PM".
// Either part may stand alone: a time alone falls on 12/30/1899, a day alone at midnight.
// Two-digit years 00-29 are 2000-2029, 30-99 are 1930-1999. VAR_TIMEVALUEONLY keeps only the
// time, VAR_DATEVALUEONLY only the day. DISP_E_TYPEMISMATCH for any other text or an invalid day.
HRESULT ParseDateText(std::u16string_view text, ULONG flags, DATE& out);

// "M/D/YYYY h:mm:ss AM"; the day alone at midnight, the time alone on 12/30/1899 (so 0 is
// "12:00:00 AM"). VAR_TIMEVALUEONLY / VAR_DATEVALUEONLY write only that part. E_INVALIDARG
// outside the valid range.
HRESULT FormatDateText(DATE date, ULONG flags, std::u16string& out);
} // namespace vlm
