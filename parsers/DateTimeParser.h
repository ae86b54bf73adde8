// CKVBDateTimeParser: reads a date-and-time text against a layout written in the letters of the date and
// time pictures, in one locale's month names and designators, and gives the result as a SYSTEMTIME.
//
// Layout letters (case matters): y (1-2: two digits, 4: four), M (1-2: digits, 3: abbreviated name, 4:
// full or genitive name), d (1-2: digits, 3-4: a day name, skipped), h and H (digits, the same field), m,
// s, t (1: the one-letter designator, 2: the whole one), z and Z (a zone: "+hhmm", "-hhmm" or a name
// from the zone table, read only while no zone is known). Any other layout character is matched against
// the input and skipped over there when equal; a mismatch is not an error and leaves the input. A run
// ends at the next other character; before it is read, blanks and tabs are skipped, and at the end of
// the input it reads nothing. Numeric runs skip any non-digits before their digits, but read nothing
// when a numeric zone ("-0400", its sign not right after a digit) comes first, so that a missing field
// never takes the zone's digits.
//
// Broken input: a run that finds no digits, a number that goes on past the digits its run takes ("2002"
// under "yy") unless the next layout letter starts another run ("HHmm"), an unknown name or designator,
// or a run of too many letters fails the parse with E_FAIL; fields read before it keep their values. No
// range is checked while reading; ToSystemTime rejects what is not a date (month 13, hour 24). An unknown
// zone name leaves the zone unset (a name in parentheses keeps its ")" and is never found).
//
// Years: two digits as RFC 5322 (4.3) reads them, 00 to 49 in 2000-2049 and 50 to 99 in 1950-1999. Four
// digits from 1900 on stand as written; below, a mail client's year counted from 1900 ("0102" for 2002)
// is moved into a century: 0001 to 0099 as two digits are, 0100 to 1899 gain 1900, and 0000 stays 0,
// which ToSystemTime rejects. Designators:
// 12 with the morning designator is hour 0, 12 with the afternoon one stays 12, 1-11 afternoon gain 12 and
// 13-23 with the afternoon designator fail; a designator before any hour changes nothing.
//
// Apartment-threaded: one instance per component, no locking.
#pragma once

#include "platform/com/HResult.h"

#include <array>
#include <string>
#include <vector>

// The first two-digit year read in the 1900s (RFC 5322, 4.3).
inline constexpr int kFirstTwoDigitYearOfLastCentury = 50;
// The first four-digit year that stands as written.
inline constexpr int kFirstYearAsWritten = 1900;

class CKVBDateTimeParser {
public:
    // Rebuilds the month names and designators (lower case) from the locale's formatting; E_FAIL when
    // the locale cannot format them, with the lists partly filled. Until then no name run matches.
    HRESULT SetLocale(LCID locale);

    // Reads text against layout; S_OK, or E_FAIL from the run that failed.
    HRESULT Parse(const char* text, const char* layout);

    // Moves the time read from its zone into local time, at the offset local time has at that instant.
    // S_OK when moved; S_FALSE and nothing changed when the zone or any of the six fields is missing;
    // E_FAIL (fields kept) when they are not a date or local time cannot be found.
    HRESULT AdjustToLocalTime();

    // The fields as a SYSTEMTIME, a missing one taken from 12/30/1899 00:00:00; E_FAIL when they are not
    // a date.
    HRESULT ToSystemTime(SYSTEMTIME* time) const;

    // The fields of the last parse, -1 when not read. Zone: minutes east of UTC.
    struct Fields {
        int year = -1, month = -1, day = -1, hour = -1, minute = -1, second = -1, zone = -1;
    };
    const Fields& Result() const { return fields_; }
    // The zone of the last parse as written: an offset, its sign "+" when none was written ("-0700",
    // "+0100"), or the name found in the table ("EST"); empty when no zone was read.
    const std::string& ZoneText() const { return zoneText_; }

    enum DayHalf { Morning, Afternoon };
    // Whether text holds the locale's full designator ("am", "pm") as a word, case ignored; a shorter
    // one ("a", "p") is not looked for, since it is also a letter of zone names.
    bool HoldsDesignator(const std::string& text, DayHalf which) const;

private:
    enum Run {
        None,
        Year,
        Month,
        Day,
        Hour12,
        Hour24,
        Minute,
        Second,
        Designator,
        ZoneLower,
        ZoneUpper,
        RunCount
    };
    static Run RunOf(char letter);

    // runFollows: the layout letter that closes the run starts another run.
    HRESULT CloseRun(bool runFollows);
    HRESULT ReadRun(Run run, int count, bool runFollows);
    // width 0: one or two digits, else exactly width. Sets field from digits after any non-digits; true
    // without reading when a numeric zone comes first.
    bool ReadNumber(int width, bool runFollows, int& field);
    bool AtZoneOffset() const;
    bool ReadWord(std::string& word);
    void SkipDayName();
    void ReadZone();
    HRESULT ApplyDesignator(const std::array<std::string, 2>& designators);
    bool AtWordEnd(char c) const;

    const char* text_ = nullptr;
    const char* input_ = nullptr;
    const char* layout_ = nullptr;
    std::vector<std::string> abbreviatedMonths_;
    std::vector<std::string> months_;
    std::vector<std::string> genitiveMonths_;
    std::array<std::string, 2> shortDesignators_;
    std::array<std::string, 2> designators_;
    std::array<int, RunCount> counts_{};
    Run pending_ = None;
    Fields fields_;
    std::string zoneText_;
    LCID locale_ = 0;
};

// The minutes east of UTC of a zone name ("EST", "cet", "Z"), case ignored; false for a name the
// table lacks.
bool KVBFindZoneOffset(const std::string& name, int& minutes);
