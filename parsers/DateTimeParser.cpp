/*
 * Reads a date text by walking the layout once, gathering equal letters into a run and reading
 * that run's field when another character closes it. The cursor into the text, the pending run
 * with its count and the fields are shared by the reading methods, so they depend on the order in
 * which Parse drives them. SetLocale has to succeed first for month names and designators, which
 * are compared lower-cased in that same locale. After a parse, AdjustToLocalTime may shift the
 * fields by the zone read, and ToSystemTime then turns them into a date.
 */
#include "parsers/DateTimeParser.h"

#include "platform/com/Variant.h"
#include "platform/win32/Nls.h"
#include "platform/win32/TimeZone.h"

#include <climits>
#include <strings.h>

namespace {

// Every format and lower-casing call writes into a buffer of this size; a longer name fails.
constexpr int kNameBufferSize = 1024;
// The word a name run compares, lower-cased.
constexpr int kWordBufferSize = 256;
// Floating point on purpose: a zone of -420 minutes divided by an integer 1440 would give 0
// instead of a fraction of a day.
constexpr double kMinutesPerDay = 1440.0;

// One row of the zone table. Minutes count east of UTC, so zones west of it are negative.
struct ZoneName {
    const char* name;
    int minutes;
};

// Searched from the top, case ignored; the first equal name wins.
constexpr ZoneName kZones[] = {
    {"US/Pacific", -480},
    {"acsst", 630},
    {"acdt", 630},
    {"acst", 570},
    {"adt", -180},
    {"aesst", 660},
    {"aest", 600},
    {"akdt", -480},
    {"akst", -540},
    {"ast", -240},
    {"awst", 480},
    {"bst", 60},
    {"cadt", 630},
    {"cast", 570},
    {"cct", 480},
    {"cdt", -300},
    {"cest", 120},
    {"cet", 60},
    {"cetdst", 120},
    {"cst", -360},
    {"dnt", 60},
    {"eadt", 660},
    {"east", 600},
    {"edt", -240},
    {"eest", 180},
    {"eet", 120},
    {"eetdst", 180},
    {"est", -300},
    {"fst", 120},
    {"fwt", 60},
    {"gmt", 0},
    {"gst", 600},
    {"hadt", -540},
    {"hast", -600},
    {"hkt", 480},
    {"hst", -600},
    {"idle", 720},
    {"idlw", -720},
    {"idt", 180},
    {"ist", 120},
    {"jst", 540},
    {"kdt", 600},
    {"kst", 540},
    {"ligt", 600},
    {"mdt", -360},
    {"mest", 120},
    {"mesz", 120},
    {"met", 60},
    {"metdst", 120},
    {"mewt", 60},
    {"mez", 60},
    {"msd", 240},
    {"msk", 180},
    {"mst", -420},
    {"ndt", -150},
    {"nft", -210},
    {"nor", 60},
    {"nst", -210},
    {"nzdt", 780},
    {"nzst", 720},
    {"nzt", 720},
    {"pdt", -420},
    {"pst", -480},
    {"sadt", 630},
    {"sast", 570},
    {"sst", 120},
    {"swt", 60},
    {"ut", 0},
    {"utc", 0},
    {"wast", 480},
    {"wat", -60},
    {"west", 60},
    {"wet", 0},
    {"wetdst", 60},
    {"wst", 480},
    {"ydt", -480},
    {"yst", -540},
    {"aedt", 660},
    {"fdt", -60},
    {"wdt", -180},
    // The military letters; there is no "j".
    {"a", 60},
    {"b", 120},
    {"c", 180},
    {"d", 240},
    {"e", 300},
    {"f", 360},
    {"g", 420},
    {"h", 480},
    {"i", 540},
    {"k", 600},
    {"l", 660},
    {"m", 720},
    {"n", -60},
    {"o", -120},
    {"p", -180},
    {"q", -240},
    {"r", -300},
    {"s", -360},
    {"t", -420},
    {"u", -480},
    {"v", -540},
    {"w", -600},
    {"x", -660},
    {"y", -720},
    {"z", 0},
};

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}
// Bytes above 127 count as letters: they are parts of the locale's own letters.
bool IsLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || static_cast<unsigned char>(c) > 127;
}

// The locale's text for one picture, lower-cased; false when either call fails.
bool LowerPicture(LCID locale, bool time, const SYSTEMTIME& when, const char* picture, std::string& out) {
    // The length -1 below makes the mapping include the terminator, so lower can be assigned as a
    // C string. out is written only once both calls have succeeded.
    char formatted[kNameBufferSize];
    const int written = time ? GetTimeFormatA(locale, 0, &when, picture, formatted, kNameBufferSize)
                             : GetDateFormatA(locale, 0, &when, picture, formatted, kNameBufferSize);
    if (written == 0)
        return false;
    char lower[kNameBufferSize];
    if (LCMapStringA(locale, LCMAP_LOWERCASE, formatted, -1, lower, kNameBufferSize) == 0)
        return false;
    out = lower;
    return true;
}

// A sample time for formatting names. The day must be set because a zeroed one is no date, and the
// 1st exists in each month.
SYSTEMTIME Day2000(int month, int hour) {
    SYSTEMTIME t{};
    t.wYear = 2000;
    t.wMonth = static_cast<WORD>(month);
    t.wDay = 1;
    t.wHour = static_cast<WORD>(hour);
    return t;
}

// With the limit at 50, 49 gives 2049 and 50 gives 1950.
int InTwoDigitCentury(int year) {
    return year + (year < kFirstTwoDigitYearOfLastCentury ? 2000 : 1900);
}

// Takes the value of a four-digit run: 4 becomes 2004, 99 becomes 1999, 102 becomes 2002, and 1900
// or later is returned unchanged.
int InCentury(int year) {
    if (year == 0 || year >= kFirstYearAsWritten)
        return year;
    return year < 100 ? InTwoDigitCentury(year) : year + 1900;
}

} // namespace

// A linear search over whole names. minutes is written only on a match, so a caller's value
// survives a failed lookup.
bool KVBFindZoneOffset(const std::string& name, int& minutes) {
    for (const ZoneName& zone : kZones) {
        if (strcasecmp(zone.name, name.c_str()) == 0) {
            minutes = zone.minutes;
            return true;
        }
    }
    return false;
}

// The lists are emptied first because a month's number is its index plus one; names appended to an
// earlier locale's twelve would give months above 12.
HRESULT CKVBDateTimeParser::SetLocale(LCID locale) {
    locale_ = locale;
    abbreviatedMonths_.clear();
    months_.clear();
    genitiveMonths_.clear();
    shortDesignators_ = {};
    designators_ = {};
    for (int month = 1; month <= 12; ++month) {
        const SYSTEMTIME first = Day2000(month, 0);
        std::string abbreviated, full, genitive;
        // A day picture beside "MMMM" makes the formatting use the genitive month name where the
        // locale has one. The day and hyphen take three characters, "01-", and are cut off below;
        // the bound keeps substr from throwing on a shorter text.
        if (!LowerPicture(locale, false, first, "MMM", abbreviated) ||
            !LowerPicture(locale, false, first, "MMMM", full) ||
            !LowerPicture(locale, false, first, "dd-MMMM", genitive))
            return E_FAIL;
        abbreviatedMonths_.push_back(std::move(abbreviated));
        months_.push_back(std::move(full));
        genitiveMonths_.push_back(genitive.substr(std::min<std::size_t>(3, genitive.size())));
    }
    // Hours 10 and 22 fall in different halves of the day, so index 0 gets the morning text and
    // index 1 the afternoon text, matching DayHalf.
    const SYSTEMTIME morning = Day2000(1, 10);
    const SYSTEMTIME afternoon = Day2000(1, 22);
    if (!LowerPicture(locale, true, morning, "t", shortDesignators_[0]) ||
        !LowerPicture(locale, true, afternoon, "t", shortDesignators_[1]) ||
        !LowerPicture(locale, true, morning, "tt", designators_[0]) ||
        !LowerPicture(locale, true, afternoon, "tt", designators_[1]))
        return E_FAIL;
    return S_OK;
}

CKVBDateTimeParser::Run CKVBDateTimeParser::RunOf(char letter) {
    switch (letter) {
    case 'y':
        return Year;
    case 'M':
        return Month;
    case 'd':
        return Day;
    case 'h':
        return Hour12;
    case 'H':
        return Hour24;
    case 'm':
        return Minute;
    case 's':
        return Second;
    case 't':
        return Designator;
    case 'z':
        return ZoneLower;
    case 'Z':
        return ZoneUpper;
    default:
        return None;
    }
}

// Keeps pointers into the caller's text and layout rather than copies, so both must stay alive
// until the call returns. Everything left by the previous parse is reset first; null counts as an
// empty string.
HRESULT CKVBDateTimeParser::Parse(const char* text, const char* layout) {
    text_ = input_ = text ? text : "";
    counts_ = {};
    pending_ = None;
    fields_ = {};
    zoneText_.clear();
    for (layout_ = layout ? layout : ""; *layout_; ++layout_) {
        const Run run = RunOf(*layout_);
        if (run != None) {
            // A letter of another kind ends the pending run and starts its own.
            if (pending_ != None && pending_ != run) {
                // layout_ already stands on the first letter of the next run here. The flag lets
                // "HHmm" split "1230" into 12 and 30.
                const HRESULT hr = CloseRun(true);
                if (FAILED(hr))
                    return hr;
            }
            ++counts_[run];
            pending_ = run;
            continue;
        }
        // The run is read before the separator is matched, because its text comes before the
        // separator in the input. With "d/M" and "5/3", the 5 is consumed first and then the slash
        // matches.
        const HRESULT hr = CloseRun(false);
        if (FAILED(hr))
            return hr;
        if (*input_ == *layout_)
            ++input_;
    }
    // The layout's end closes the last run; no further run can take leftover digits, so the flag
    // is false.
    return CloseRun(false);
}

// Takes the pending run out of the shared state before reading it, so a repeated letter starts
// afresh. In "ddd, d" the first run has count 3 and the second count 1; without the reset the
// second would count 4 and be skipped as a day name.
HRESULT CKVBDateTimeParser::CloseRun(bool runFollows) {
    if (pending_ == None)
        return S_OK;
    const Run run = pending_;
    const int count = counts_[run];
    counts_[run] = 0;
    pending_ = None;
    while (IsBlank(*input_))
        ++input_;
    if (!*input_)
        return S_OK;
    return ReadRun(run, count, runFollows);
}

HRESULT CKVBDateTimeParser::ReadRun(Run run, int count, bool runFollows) {
    switch (run) {
    case Year: {
        if (count == 3 || count > 4)
            return E_FAIL;
        // ReadNumber can succeed without storing anything when a zone offset comes first. The -1
        // shows that case, and the century rules must not be applied to it.
        int year = -1;
        if (!ReadNumber(count == 4 ? 4 : 2, runFollows, year))
            return E_FAIL;
        if (year != -1)
            fields_.year = count == 4 ? InCentury(year) : InTwoDigitCentury(year);
        return S_OK;
    }
    case Day:
        if (count <= 2)
            return ReadNumber(0, runFollows, fields_.day) ? S_OK : E_FAIL;
        if (count > 4)
            return E_FAIL;
        SkipDayName();
        return S_OK;
    case Month: {
        if (count <= 2)
            return ReadNumber(0, runFollows, fields_.month) ? S_OK : E_FAIL;
        if (count > 4)
            return E_FAIL;
        std::string word;
        if (!ReadWord(word))
            return E_FAIL;
        // Three letters search only the abbreviated names, four the full names and then the
        // genitive ones. The null second list is skipped by the test in the inner loop.
        const std::vector<std::string>* lists[] = {count == 3 ? &abbreviatedMonths_ : &months_,
                                                   count == 3 ? nullptr : &genitiveMonths_};
        for (const std::vector<std::string>* names : lists) {
            for (std::size_t i = 0; names && i < names->size(); ++i) {
                if ((*names)[i] == word) {
                    fields_.month = static_cast<int>(i) + 1;
                    return S_OK;
                }
            }
        }
        return E_FAIL;
    }
    case Hour12:
    case Hour24:
        return count <= 2 && ReadNumber(0, runFollows, fields_.hour) ? S_OK : E_FAIL;
    case Minute:
        return count <= 2 && ReadNumber(0, runFollows, fields_.minute) ? S_OK : E_FAIL;
    case Second:
        return count <= 2 && ReadNumber(0, runFollows, fields_.second) ? S_OK : E_FAIL;
    case Designator:
        if (count > 2)
            return E_FAIL;
        return ApplyDesignator(count == 1 ? shortDesignators_ : designators_);
    case ZoneLower:
    case ZoneUpper:
        // The first zone found wins. With "zz (ZZ)" and "-0400 (EDT)", the first run stores -240
        // and the second consumes nothing.
        if (fields_.zone == -1)
            ReadZone();
        return S_OK;
    default:
        return S_OK;
    }
}

// Changes the hour already read, so the layout needs its hour run before the designator. The word
// is consumed and must be one of the two given texts even when there is no hour to change.
HRESULT CKVBDateTimeParser::ApplyDesignator(const std::array<std::string, 2>& designators) {
    std::string word;
    if (!ReadWord(word))
        return E_FAIL;
    const bool morning = !designators[0].empty() && word == designators[0];
    const bool afternoon = !designators[1].empty() && word == designators[1];
    if (!morning && !afternoon)
        return E_FAIL;
    if (fields_.hour == -1)
        return S_OK;
    // Only 12 changes in the morning; an hour such as 15 stays as it is.
    if (morning) {
        if (fields_.hour == 12)
            fields_.hour = 0;
        return S_OK;
    }
    if (fields_.hour > 12)
        return E_FAIL;
    if (fields_.hour < 12)
        fields_.hour += 12;
    return S_OK;
}

// Leaves field untouched unless it returns true after reading digits. Running out of text while
// looking for a digit is a failure, unlike a run that starts at the end of the text, which
// CloseRun accepts.
bool CKVBDateTimeParser::ReadNumber(int width, bool runFollows, int& field) {
    while (*input_ && !IsDigit(*input_)) {
        if (AtZoneOffset())
            return true;
        ++input_;
    }
    const int wanted = width == 0 ? 2 : width;
    int value = 0;
    int read = 0;
    // A width of 0 accepts "5" or "05". A fixed width needs all its digits, so "204" fails under
    // "yyyy".
    for (; read < wanted && IsDigit(input_[read]); ++read)
        value = value * 10 + (input_[read] - '0');
    if (read == 0 || (width != 0 && read < width))
        return false;
    // Digits that go on belong to a longer number ("2002" under "yy"), not to this field; only a run
    // written right after this one ("HHmm") takes the rest.
    if (IsDigit(input_[read]) && !runFollows)
        return false;
    input_ += read;
    field = value;
    return true;
}

// A numeric zone ("-0400") standing where a number was looked for; a sign right after a digit
// separates two numbers ("09-2004") instead.
bool CKVBDateTimeParser::AtZoneOffset() const {
    // The tests run left to right and stop at the terminator, so nothing beyond the text is read.
    // The comparison with text_ guards the look back at the previous character.
    return (*input_ == '+' || *input_ == '-') && IsDigit(input_[1]) && IsDigit(input_[2]) &&
           IsDigit(input_[3]) && IsDigit(input_[4]) && !(input_ > text_ && IsDigit(input_[-1]));
}

// The layout character that closed the run also ends a word, so under "d-MMM-yyyy" the month in
// "5-mar-2004" stops at the second hyphen. At the layout's end that character is the terminator
// and is left out.
bool CKVBDateTimeParser::AtWordEnd(char c) const {
    return !c || IsDigit(c) || IsBlank(c) || (*layout_ && c == *layout_);
}

// Moves past one word without checking it; ReadWord uses the same scan to find where its word
// ends.
void CKVBDateTimeParser::SkipDayName() {
    while (!AtWordEnd(*input_))
        ++input_;
}

// The characters up to the word's end, lower-cased in the locale; false for none or what cannot be
// mapped.
bool CKVBDateTimeParser::ReadWord(std::string& word) {
    const char* begin = input_;
    SkipDayName();
    const int length = static_cast<int>(input_ - begin);
    if (length == 0)
        return false;
    char lower[kWordBufferSize];
    // With an explicit length the result has no terminator, so the returned count sets the word's
    // size. A word that does not fit the buffer makes the call return 0 and the run fail.
    const int written = LCMapStringA(locale_, LCMAP_LOWERCASE, begin, length, lower, kWordBufferSize);
    if (written == 0)
        return false;
    word.assign(lower, static_cast<std::size_t>(written));
    return true;
}

void CKVBDateTimeParser::ReadZone() {
    while (IsBlank(*input_))
        ++input_;
    if (!*input_)
        return;
    int sign = 1;
    if (*input_ == '+' || *input_ == '-')
        sign = *input_++ == '-' ? -1 : 1;
    // Four digits in a row make an offset: "-0730" gives 7 hours and 30 minutes, stored as -450.
    // The tests stop at the terminator.
    if (IsDigit(input_[0]) && IsDigit(input_[1]) && IsDigit(input_[2]) && IsDigit(input_[3])) {
        const int hours = (input_[0] - '0') * 10 + (input_[1] - '0');
        const int minutes = (input_[2] - '0') * 10 + (input_[3] - '0');
        zoneText_.assign(1, sign < 0 ? '-' : '+').append(input_, 4);
        input_ += 4;
        fields_.zone = sign * (hours * 60 + minutes);
        return;
    }
    // A name runs to the next digit or blank, whatever the layout holds. The input moves past it
    // even when the table lacks it, and the zone then stays unset for a later zone run to try.
    const char* begin = input_;
    while (*input_ && !IsDigit(*input_) && !IsBlank(*input_))
        ++input_;
    const std::string name(begin, input_);
    int minutes = 0;
    if (KVBFindZoneOffset(name, minutes)) {
        fields_.zone = minutes;
        zoneText_ = name;
    }
}

// Maps the whole text in two calls, the first asking for the size, since lower-casing may change
// the length. The INT_MAX test is there because the mapping takes its length as an int.
bool CKVBDateTimeParser::HoldsDesignator(const std::string& text, DayHalf which) const {
    const std::string& designator = designators_[which];
    if (designator.empty() || text.empty() || text.size() > static_cast<std::size_t>(INT_MAX))
        return false;
    const int length = static_cast<int>(text.size());
    const int needed = LCMapStringA(locale_, LCMAP_LOWERCASE, text.data(), length, nullptr, 0);
    if (needed <= 0)
        return false;
    std::string lower(static_cast<std::size_t>(needed), '\0');
    if (LCMapStringA(locale_, LCMAP_LOWERCASE, text.data(), length, lower.data(), needed) != needed)
        return false;
    // A hit inside a longer word is passed over and the search goes on one character later. In
    // "camp am" the "am" at 1 follows a letter and is rejected, while the one at 5 counts. Digits
    // do not block a match, so "10am" holds "am".
    for (std::size_t at = lower.find(designator); at != std::string::npos;
         at = lower.find(designator, at + 1)) {
        const std::size_t end = at + designator.size();
        if ((at == 0 || !IsLetter(lower[at - 1])) && (end == lower.size() || !IsLetter(lower[end])))
            return true;
    }
    return false;
}

// The fields are replaced only after each conversion has succeeded. The zone keeps the value read,
// so this must run once per parse; a second call would shift the time again.
HRESULT CKVBDateTimeParser::AdjustToLocalTime() {
    const Fields& f = fields_;
    if (f.zone == -1 || f.year == -1 || f.month == -1 || f.day == -1 || f.hour == -1 || f.minute == -1 ||
        f.second == -1)
        return S_FALSE;
    SYSTEMTIME read{};
    read.wYear = static_cast<WORD>(f.year);
    read.wMonth = static_cast<WORD>(f.month);
    read.wDay = static_cast<WORD>(f.day);
    read.wHour = static_cast<WORD>(f.hour);
    read.wMinute = static_cast<WORD>(f.minute);
    read.wSecond = static_cast<WORD>(f.second);
    DATE date = 0;
    if (!SystemTimeToVariantTime(&read, &date))
        return E_FAIL;
    SYSTEMTIME utc{};
    SYSTEMTIME local{};
    // Subtracting the offset gives UTC: 10:00 at -420 minutes becomes 17:00. The null zone stands
    // for the machine's own, whose summer time rule is applied to that instant.
    if (!VariantTimeToSystemTime(date - f.zone / kMinutesPerDay, &utc) ||
        !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local))
        return E_FAIL;
    fields_.year = local.wYear;
    fields_.month = local.wMonth;
    fields_.day = local.wDay;
    fields_.hour = local.wHour;
    fields_.minute = local.wMinute;
    fields_.second = local.wSecond;
    return S_OK;
}

HRESULT CKVBDateTimeParser::ToSystemTime(SYSTEMTIME* time) const {
    if (!time)
        return E_POINTER;
    // Only -1 is replaced; a 0 that was read stays and is left for the conversion to judge.
    auto or_ = [](int value, int fallback) { return static_cast<WORD>(value == -1 ? fallback : value); };
    SYSTEMTIME built{};
    built.wYear = or_(fields_.year, 1899);
    built.wMonth = or_(fields_.month, 12);
    built.wDay = or_(fields_.day, 30);
    built.wHour = or_(fields_.hour, 0);
    built.wMinute = or_(fields_.minute, 0);
    built.wSecond = or_(fields_.second, 0);
    // The defaults are day zero of DATE, so a time alone becomes a pure fraction: 10:30 gives
    // 0.4375. Going to DATE and back is what checks the fields, and time is not passed to any call
    // until the first conversion has succeeded.
    DATE date = 0;
    if (!SystemTimeToVariantTime(&built, &date) || !VariantTimeToSystemTime(date, time))
        return E_FAIL;
    return S_OK;
}
