// Date and time settings to text: a format setting (a preset name or a picture) resolved into pictures,
// and a SYSTEMTIME written with them.
//
// Pictures are those of the locale's date and time formatting (platform/win32/Nls.h) plus the zone
// letters: "zz" is the offset as "+hhmm" or "-hhmm", "ZZZ" the zone's name, "ZZ" the name up to its
// first blank; a lone "z" or "Z" is copied. The zone is the machine's, taken at the time being written
// (so a summer date in a winter run still shows summer time), unless a zone read with the time is given:
// then "zz" writes its offset and "ZZ" and "ZZZ" its name, nothing when only an offset was read. Every
// letter is read once: what one letter writes (the "M" of "PM", a month name holding "zz") is never read
// as a picture again.
#pragma once

#include "platform/com/Types.h"

#include <optional>
#include <string>
#include <string_view>

inline constexpr const char* kKVBMessageDateFormat = "Message Date Format";
inline constexpr const char* kKVBRegNowDateFormat = "RegNow Date Format";

// A zone read with a time that stays as written: text is what was read, an offset with its sign
// ("-0700", written as read) or a name ("EST"); minutes east of UTC.
struct KVBDateZone {
    int minutes = 0;
    std::string text;
};

// Resolves a format setting. Presets (case matters):
//   "Message Date Format"  date "ddd, d MMM yyyy", time "HH:mm:ss zz (ZZ)", locale 1033
//   "RegNow Date Format"   combined "ddd MMM d hh:mm:ss yyyy ZZ", locale 1033
//   "Locale General Date"  the locale's short date and time format
//   "Locale Long Date", "Locale Short Date", "Locale General Time"  that one picture of the locale
// Any other format is the date picture with second as the time picture when second is not empty, else
// the combined picture. Outputs a case does not name are left as they are.
void KVBResolveDateFormat(std::string_view format, std::string_view second, LCID& locale, std::string& date,
                          std::string& time, std::string& combined);

// The time written by the resolved format: a combined picture alone, else the date picture, a blank
// and the time picture (each when it writes something). Nothing when the locale cannot apply a picture
// or the text is too long for the formatting buffer. With a zone read (null: the machine's) that has
// no name, "Message Date Format" ends at the offset and "RegNow Date Format" at the year.
std::optional<std::string> KVBTryFormatDateTime(std::string_view format, std::string_view second,
                                                const SYSTEMTIME& time, LCID locale,
                                                const KVBDateZone* zone = nullptr);
// The same with an empty text for nothing, as an example shows it.
std::string KVBFormatDateTime(std::string_view format, std::string_view second, const SYSTEMTIME& time,
                              LCID locale, const KVBDateZone* zone = nullptr);

// Appends the text of one run of zone letters ("zz", "ZZZZ", ...) of the zone read, or without one of
// the machine's zone at the local time given; false when that cannot be found (with the last error set).
bool KVBFormatTimeZone(std::string_view letters, const SYSTEMTIME& local, std::string& out,
                       const KVBDateZone* zone = nullptr);
