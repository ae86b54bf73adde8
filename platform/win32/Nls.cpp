#include "platform/win32/Nls.h"

#include "platform/com/OleDate.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/LastError.h"
#include "platform/win32/LocaleTable.h"
#include "platform/win32/TimeZone.h"

#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace {

int Fail(DWORD code) {
    SetLastError(code);
    return 0;
}

// The text and its NUL into the caller's buffer by the shared contract.
int WriteText(const std::string& text, LPSTR out, int size) {
    const int needed = static_cast<int>(text.size()) + 1;
    if (size == 0)
        return needed;
    if (needed > size)
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(out, text.c_str(), static_cast<std::size_t>(needed));
    return needed;
}

bool BadOutput(LPSTR out, int size) {
    return size < 0 || (size > 0 && !out);
}

bool IsValidDate(const SYSTEMTIME& t) {
    return t.wYear >= 1 && t.wYear <= 9999 && t.wMonth >= 1 && t.wMonth <= 12 && t.wDay >= 1 &&
           t.wDay <= vlm::DaysInMonth(t.wYear, t.wMonth);
}

bool IsValidTime(const SYSTEMTIME& t) {
    return t.wHour <= 23 && t.wMinute <= 59 && t.wSecond <= 59 && t.wMilliseconds <= 999;
}

// 0 for Monday through 6 for Sunday, as the locale's day names are numbered.
int MondayBasedWeekday(int year, int month, int day) {
    static constexpr int offsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    if (month < 3)
        --year;
    const int sundayBased = (year + year / 4 - year / 100 + year / 400 + offsets[month - 1] + day) % 7;
    return (sundayBased + 6) % 7;
}

void AppendNumber(std::string& out, int value, bool twoDigits) {
    if (twoDigits && value < 10)
        out += '0';
    out += std::to_string(value);
}

enum class PictureKind { Date, Time };

bool IsPictureLetter(PictureKind kind, char c) {
    if (kind == PictureKind::Date)
        return c == 'd' || c == 'M' || c == 'y' || c == 'g';
    return c == 'h' || c == 'H' || c == 'm' || c == 's' || c == 't';
}

// Whether the picture writes a day number (d or dd) outside quotes: MMMM then takes the genitive form.
bool WritesDayNumber(std::string_view picture) {
    bool quoted = false;
    for (std::size_t i = 0; i < picture.size();) {
        if (picture[i] == '\'') {
            quoted = !quoted;
            ++i;
            continue;
        }
        std::size_t run = 1;
        while (i + run < picture.size() && picture[i + run] == picture[i])
            ++run;
        if (!quoted && picture[i] == 'd' && run <= 2)
            return true;
        i += run;
    }
    return false;
}

void AppendDateRun(std::string& out, char letter, std::size_t run, const SYSTEMTIME& t,
                   const vlm::LocaleRow& row, bool genitive) {
    switch (letter) {
    case 'd':
        if (run <= 2)
            AppendNumber(out, t.wDay, run == 2);
        else {
            const int weekday = MondayBasedWeekday(t.wYear, t.wMonth, t.wDay);
            out += run == 3 ? row.abbreviatedDays[weekday] : row.days[weekday];
        }
        break;
    case 'M':
        if (run <= 2)
            AppendNumber(out, t.wMonth, run == 2);
        else if (run == 3)
            out += row.abbreviatedMonths[t.wMonth - 1];
        else
            out += genitive ? row.genitiveMonths[t.wMonth - 1] : row.months[t.wMonth - 1];
        break;
    case 'y':
        if (run <= 2)
            AppendNumber(out, t.wYear % 100, run == 2);
        else
            out += std::to_string(t.wYear);
        break;
    default: // 'g'
        out += "A.D.";
        break;
    }
}

void AppendTimeRun(std::string& out, char letter, std::size_t run, const SYSTEMTIME& t,
                   const vlm::LocaleRow& row) {
    const bool two = run >= 2;
    switch (letter) {
    case 'h':
        AppendNumber(out, t.wHour % 12 == 0 ? 12 : t.wHour % 12, two);
        break;
    case 'H':
        AppendNumber(out, t.wHour, two);
        break;
    case 'm':
        AppendNumber(out, t.wMinute, two);
        break;
    case 's':
        AppendNumber(out, t.wSecond, two);
        break;
    default: { // 't'
        const std::string_view designator = t.wHour < 12 ? row.am : row.pm;
        out += two ? designator : designator.substr(0, designator.empty() ? 0 : 1);
        break;
    }
    }
}

// Text in quotes from the quote at start, two quotes in a row (inside or outside) giving one; an open
// quote runs to the end. Answers the position after it.
std::size_t AppendQuoted(std::string_view picture, std::size_t start, std::string& out) {
    std::size_t i = start + 1;
    if (i < picture.size() && picture[i] == '\'') {
        out += '\'';
        return i + 1;
    }
    while (i < picture.size()) {
        if (picture[i] != '\'') {
            out += picture[i++];
        } else if (i + 1 < picture.size() && picture[i + 1] == '\'') {
            out += '\'';
            i += 2;
        } else {
            return i + 1;
        }
    }
    return i;
}

std::string FormatPicture(PictureKind kind, std::string_view picture, const SYSTEMTIME& t,
                          const vlm::LocaleRow& row) {
    const bool genitive = kind == PictureKind::Date && WritesDayNumber(picture);
    std::string out;
    for (std::size_t i = 0; i < picture.size();) {
        const char c = picture[i];
        if (c == '\'') {
            i = AppendQuoted(picture, i, out);
            continue;
        }
        if (!IsPictureLetter(kind, c)) {
            out += c;
            ++i;
            continue;
        }
        std::size_t run = 1;
        while (i + run < picture.size() && picture[i + run] == c)
            ++run;
        if (kind == PictureKind::Date)
            AppendDateRun(out, c, run, t, row, genitive);
        else
            AppendTimeRun(out, c, run, t, row);
        i += run;
    }
    return out;
}

int FormatByPicture(PictureKind kind, LCID locale, DWORD flags, const SYSTEMTIME* time, LPCSTR picture,
                    LPSTR text, int size) {
    const vlm::LocaleRow* row = vlm::FindLocaleRow(locale);
    if (!row || BadOutput(text, size))
        return Fail(ERROR_INVALID_PARAMETER);
    const DWORD own = flags & ~LOCALE_NOUSEROVERRIDE;
    const DWORD known = kind == PictureKind::Date ? DATE_SHORTDATE | DATE_LONGDATE : 0;
    if ((own & ~known) || (picture && own) || own == (DATE_SHORTDATE | DATE_LONGDATE))
        return Fail(ERROR_INVALID_FLAGS);
    SYSTEMTIME now;
    if (!time) {
        GetLocalTime(&now);
        time = &now;
    }
    if (kind == PictureKind::Date ? !IsValidDate(*time) : !IsValidTime(*time))
        return Fail(ERROR_INVALID_PARAMETER);
    if (!picture)
        picture = kind == PictureKind::Time ? row->timeFormats[0]
                  : own & DATE_LONGDATE     ? row->longDates[0]
                                            : row->shortDate;
    return WriteText(FormatPicture(kind, picture, *time, *row), text, size);
}

std::optional<std::string> LocaleItem(const vlm::LocaleRow& row, LCTYPE type) {
    switch (type) {
    case LOCALE_SLANGUAGE:
        return row.language;
    case LOCALE_SENGCOUNTRY:
        return row.englishCountry;
    case LOCALE_SENGLANGUAGE:
        return row.englishLanguage;
    case LOCALE_SSHORTDATE:
        return row.shortDate;
    case LOCALE_SLONGDATE:
        return row.longDates[0];
    case LOCALE_STIMEFORMAT:
        return row.timeFormats[0];
    case LOCALE_S1159:
        return row.am;
    case LOCALE_S2359:
        return row.pm;
    default:
        break;
    }
    if (type >= LOCALE_SDAYNAME1 && type < LOCALE_SDAYNAME1 + 7)
        return row.days[type - LOCALE_SDAYNAME1];
    if (type >= LOCALE_SABBREVDAYNAME1 && type < LOCALE_SABBREVDAYNAME1 + 7)
        return row.abbreviatedDays[type - LOCALE_SABBREVDAYNAME1];
    if (type >= LOCALE_SMONTHNAME1 && type < LOCALE_SMONTHNAME1 + 12)
        return row.months[type - LOCALE_SMONTHNAME1];
    if (type >= LOCALE_SABBREVMONTHNAME1 && type < LOCALE_SABBREVMONTHNAME1 + 12)
        return row.abbreviatedMonths[type - LOCALE_SABBREVMONTHNAME1];
    return std::nullopt;
}

// Pairs whose small letter follows its capital, in the blocks where they alternate.
bool InAlternatingBlock(char16_t c) {
    return (c >= 0x0100 && c <= 0x012F) || (c >= 0x0132 && c <= 0x0137) || (c >= 0x014A && c <= 0x0177) ||
           (c >= 0x0460 && c <= 0x0481) || (c >= 0x048A && c <= 0x04BF) || (c >= 0x04D0 && c <= 0x052F);
}
bool InOddCapitalBlock(char16_t c) {
    return (c >= 0x0139 && c <= 0x0148) || (c >= 0x0179 && c <= 0x017E) || (c >= 0x04C1 && c <= 0x04CE);
}

char16_t ToLower(char16_t c) {
    if ((c >= u'A' && c <= u'Z') || (c >= 0x00C0 && c <= 0x00DE && c != 0x00D7) ||
        (c >= 0x0391 && c <= 0x03AB && c != 0x03A2) || (c >= 0x0410 && c <= 0x042F))
        return static_cast<char16_t>(c + 0x20);
    if (c >= 0x0400 && c <= 0x040F)
        return static_cast<char16_t>(c + 0x50);
    if (c == 0x0178)
        return 0x00FF;
    if (c == 0x0130)
        return u'i';
    if (InAlternatingBlock(c) && c % 2 == 0)
        return static_cast<char16_t>(c + 1);
    if (InOddCapitalBlock(c) && c % 2 == 1)
        return static_cast<char16_t>(c + 1);
    return c;
}

char16_t ToUpper(char16_t c) {
    if ((c >= u'a' && c <= u'z') || (c >= 0x00E0 && c <= 0x00FE && c != 0x00F7) ||
        (c >= 0x03B1 && c <= 0x03CB && c != 0x03C2) || (c >= 0x0430 && c <= 0x044F))
        return static_cast<char16_t>(c - 0x20);
    if (c >= 0x0450 && c <= 0x045F)
        return static_cast<char16_t>(c - 0x50);
    if (c == 0x00FF)
        return 0x0178;
    if (c == 0x03C2) // final sigma
        return 0x03A3;
    if (InAlternatingBlock(c) && c % 2 == 1)
        return static_cast<char16_t>(c - 1);
    if (InOddCapitalBlock(c) && c % 2 == 0)
        return static_cast<char16_t>(c - 1);
    return c;
}

} // namespace

LCID GetSystemDefaultLCID() {
    return vlm::kDefaultLocale;
}

LCID GetUserDefaultLCID() {
    return vlm::kDefaultLocale;
}

int GetLocaleInfoA(LCID locale, LCTYPE type, LPSTR data, int size) {
    const vlm::LocaleRow* row = vlm::FindLocaleRow(locale);
    if (!row || BadOutput(data, size))
        return Fail(ERROR_INVALID_PARAMETER);
    const std::optional<std::string> item = LocaleItem(*row, type & ~LOCALE_NOUSEROVERRIDE);
    if (!item)
        return Fail(ERROR_INVALID_FLAGS);
    return WriteText(*item, data, size);
}

int GetDateFormatA(LCID locale, DWORD flags, const SYSTEMTIME* date, LPCSTR picture, LPSTR text, int size) {
    return FormatByPicture(PictureKind::Date, locale, flags, date, picture, text, size);
}

int GetTimeFormatA(LCID locale, DWORD flags, const SYSTEMTIME* time, LPCSTR picture, LPSTR text, int size) {
    return FormatByPicture(PictureKind::Time, locale, flags, time, picture, text, size);
}

int LCMapStringA(LCID locale, DWORD flags, LPCSTR source, int sourceLength, LPSTR target, int targetSize) {
    if (!vlm::FindLocaleRow(locale) || !source || sourceLength == 0 || sourceLength < -1 ||
        BadOutput(target, targetSize) || (targetSize > 0 && target == source))
        return Fail(ERROR_INVALID_PARAMETER);
    if (flags != LCMAP_LOWERCASE && flags != LCMAP_UPPERCASE)
        return Fail(ERROR_INVALID_FLAGS);
    const bool withNul = sourceLength == -1;
    const std::size_t length = withNul ? std::strlen(source) : static_cast<std::size_t>(sourceLength);
    std::u16string wide = vlm::AnsiToWide(std::string_view(source, length));
    for (char16_t& c : wide)
        c = flags == LCMAP_LOWERCASE ? ToLower(c) : ToUpper(c);
    std::string mapped = vlm::WideToAnsi(wide);
    const int needed = static_cast<int>(mapped.size()) + (withNul ? 1 : 0);
    if (targetSize == 0)
        return needed;
    if (needed > targetSize)
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(target, mapped.data(), mapped.size());
    if (withNul)
        target[mapped.size()] = '\0';
    return needed;
}
