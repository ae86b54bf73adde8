// Locale information, date and time pictures and case mapping of the national-language calls, over
// our own locale table (LocaleTable.h). Texts are in the ANSI code page (UTF-8 keeping every byte).
//
// Shared contract of the calls that write text: the count includes the terminating NUL; an output
// size of 0 asks for the size needed and writes nothing; too small an output fails with
// ERROR_INSUFFICIENT_BUFFER. Every failure returns 0 with the last error set:
//   ERROR_INVALID_PARAMETER  a locale the table lacks, a null or invalid time, a null output with a
//                            nonzero size, a negative size;
//   ERROR_INVALID_FLAGS      flags the call does not know, or flags beside a picture.
// LOCALE_NOUSEROVERRIDE is accepted and changes nothing: there are no user overrides.
#pragma once

#include "platform/com/Types.h"

using LCTYPE = DWORD;

inline constexpr DWORD LOCALE_NOUSEROVERRIDE = 0x80000000;
inline constexpr LCTYPE LOCALE_SLANGUAGE = 0x0002;
inline constexpr LCTYPE LOCALE_SSHORTDATE = 0x001F;
inline constexpr LCTYPE LOCALE_SLONGDATE = 0x0020;
inline constexpr LCTYPE LOCALE_S1159 = 0x0028;
inline constexpr LCTYPE LOCALE_S2359 = 0x0029;
inline constexpr LCTYPE LOCALE_SDAYNAME1 = 0x002A;         // Monday; through SDAYNAME7 (Sunday)
inline constexpr LCTYPE LOCALE_SABBREVDAYNAME1 = 0x0031;   // through 0x0037
inline constexpr LCTYPE LOCALE_SMONTHNAME1 = 0x0038;       // through 0x0043
inline constexpr LCTYPE LOCALE_SABBREVMONTHNAME1 = 0x0044; // through 0x004F
inline constexpr LCTYPE LOCALE_SENGLANGUAGE = 0x1001;
inline constexpr LCTYPE LOCALE_SENGCOUNTRY = 0x1002;
inline constexpr LCTYPE LOCALE_STIMEFORMAT = 0x1003;

inline constexpr DWORD DATE_SHORTDATE = 0x00000001;
inline constexpr DWORD DATE_LONGDATE = 0x00000002;

inline constexpr DWORD LCMAP_LOWERCASE = 0x00000100;
inline constexpr DWORD LCMAP_UPPERCASE = 0x00000200;

// 1033: the locale the defaults stand for.
LCID GetSystemDefaultLCID();
LCID GetUserDefaultLCID();

// One item of the locale's information as text (the types above; others ERROR_INVALID_FLAGS).
int GetLocaleInfoA(LCID locale, LCTYPE type, LPSTR data, int size);

// A date by a picture: d, dd (day), ddd, dddd (day name), M, MM (month), MMM (abbreviated name), MMMM
// (full name; the genitive form when the picture also writes a day number), y, yy (year in the century),
// yyy and longer (the whole year), g, gg (the era, "A.D."). Text in single quotes is copied without them,
// two quotes in a row give one; every other character is copied, time letters included. A null picture
// takes the locale's short date, or its long date with DATE_LONGDATE; flags beside a picture fail. A
// null time takes the local time now. The time's day of week is not read.
int GetDateFormatA(LCID locale, DWORD flags, const SYSTEMTIME* date, LPCSTR picture, LPSTR text, int size);
// A time by a picture: h, hh (12-hour), H, HH (24-hour), m, mm, s, ss, t (the designator's first
// character), tt (the whole designator); longer runs are read as two letters. Quotes as above; date
// letters are copied. A null picture takes the locale's time format. Only the time fields are checked.
int GetTimeFormatA(LCID locale, DWORD flags, const SYSTEMTIME* time, LPCSTR picture, LPSTR text, int size);

// Lower or upper case (exactly one of the two flags) for Latin, Greek and Cyrillic letters, whatever
// the locale. A length of -1 takes the text through its NUL, which is counted; a length of 0 fails.
int LCMapStringA(LCID locale, DWORD flags, LPCSTR source, int sourceLength, LPSTR target, int targetSize);
