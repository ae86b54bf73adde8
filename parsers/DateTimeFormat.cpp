/*
 * Turns a SYSTEMTIME into text from a preset name, a pair of date and time pictures, or one
 * combined picture. KVBTryFormatDateTime resolves the format into pictures, and FormatPicture cuts
 * these into segments for the Windows locale calls. Zone letters are not part of those calls'
 * pictures, so KVBFormatTimeZone writes them, from the zone passed in or else from the system's
 * settings. A failure travels up as an empty optional, which KVBFormatDateTime turns into an empty
 * string.
 */
#include "parsers/DateTimeFormat.h"

#include "platform/com/Variant.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/LastError.h"
#include "platform/win32/Nls.h"
#include "platform/win32/TimeZone.h"

#include <cmath>
#include <cstdlib>
#include <optional>

namespace {

// Every locale call and the finished text use a buffer of this size, NUL included.
constexpr int kFormatBufferSize = 1024;
constexpr LCID kFormatEnglishUnitedStates = 1033;

// GetLocaleInfoA returns 0 for an unknown locale or a text too long for the buffer; either way the
// picture comes out empty.
std::string LocaleText(LCID locale, LCTYPE type) {
    char buffer[kFormatBufferSize];
    return GetLocaleInfoA(locale, type, buffer, kFormatBufferSize) ? std::string(buffer) : std::string();
}

enum class Picture { Date, Time, Combined };

bool IsTimeLetter(char c) {
    return c == 'h' || c == 'H' || c == 'm' || c == 's' || c == 't';
}
bool IsZoneLetter(char c) {
    return c == 'z' || c == 'Z';
}
// A zone read as a name, not as an offset.
bool IsZoneName(std::string_view text) {
    // An empty text is no name either, so the presets then drop their name letters.
    return !text.empty() && text.front() != '+' && text.front() != '-';
}

// One segment of a picture handed to one locale call, or a run of zone letters.
std::optional<std::string> FormatSegment(bool timeCall, std::string_view segment, const SYSTEMTIME& time,
                                         LCID locale) {
    // The locale calls need a NUL at the end, which a view into a longer picture lacks.
    const std::string picture(segment);
    char buffer[kFormatBufferSize];
    const int written = timeCall
                            ? GetTimeFormatA(locale, 0, &time, picture.c_str(), buffer, kFormatBufferSize)
                            : GetDateFormatA(locale, 0, &time, picture.c_str(), buffer, kFormatBufferSize);
    if (written == 0)
        return std::nullopt;
    return std::string(buffer);
}

// Walks the picture once. Zone runs are written here; in a combined picture each run of time letters
// goes to the time call and everything between to the date call (quotes kept whole); a date or time
// picture goes to its own call between zone runs. Empty on any failure.
std::optional<std::string> FormatPicture(Picture kind, std::string_view picture, const SYSTEMTIME& time,
                                         LCID locale, const KVBDateZone* readZone) {
    std::string out;
    std::size_t segmentStart = 0;
    bool quoted = false;
    // Writes the pending text from segmentStart up to end, through the date call unless the whole
    // picture is a time picture. An empty segment succeeds without a call, so neighbouring runs
    // and an empty picture add nothing.
    auto flush = [&](std::size_t end) {
        if (end == segmentStart)
            return true;
        const std::optional<std::string> text = FormatSegment(
            kind == Picture::Time, picture.substr(segmentStart, end - segmentStart), time, locale);
        if (text)
            out += *text;
        return text.has_value();
    };
    for (std::size_t i = 0; i < picture.size();) {
        const char c = picture[i];
        if (c == '\'') {
            // A doubled quote inside quoted text toggles twice and leaves the state as it was.
            quoted = !quoted;
            ++i;
            continue;
        }
        const bool zone = IsZoneLetter(c);
        const bool timeRun = kind == Picture::Combined && IsTimeLetter(c);
        if (quoted || (!zone && !timeRun)) {
            ++i;
            continue;
        }
        // A run is one repeated letter: a combined "hh:mm" gives hh to the time call, ":" to the
        // date call and mm to the time call.
        std::size_t run = 1;
        while (i + run < picture.size() && picture[i + run] == c)
            ++run;
        // The text before the run must go out first to keep the picture's order.
        if (!flush(i))
            return std::nullopt;
        if (zone) {
            if (!KVBFormatTimeZone(picture.substr(i, run), time, out, readZone))
                return std::nullopt;
        } else {
            const std::optional<std::string> text = FormatSegment(true, picture.substr(i, run), time, locale);
            if (!text)
                return std::nullopt;
            out += *text;
        }
        i += run;
        segmentStart = i;
    }
    if (!flush(picture.size()))
        return std::nullopt;
    return out;
}

// The preset's picture without its zone name and the blank before it.
void DropZoneName(std::string& picture, std::string_view ending) {
    if (picture.ends_with(ending))
        picture.resize(picture.size() - ending.size());
}

// Minutes east of UTC of the local time given, and its zone's name.
bool ZoneAt(const SYSTEMTIME& local, int& offset, std::string& name) {
    SYSTEMTIME utc{};
    TIME_ZONE_INFORMATION zone{};
    DATE localDate = 0;
    DATE utcDate = 0;
    SYSTEMTIME whole = local;
    // Milliseconds have no part in an offset, so they are cleared before both conversions.
    whole.wMilliseconds = 0;
    if (!TzSpecificLocalTimeToSystemTime(nullptr, &whole, &utc) ||
        !GetTimeZoneInformationForYear(local.wYear, nullptr, &zone) ||
        !SystemTimeToVariantTime(&whole, &localDate) || !SystemTimeToVariantTime(&utc, &utcDate)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    // A DATE counts days, so the difference times 1440 is minutes; rounding removes the binary
    // fraction's error. Two hours ahead is 0.08333 days, hence 120.
    offset = static_cast<int>(std::lround((localDate - utcDate) * 1440.0));
    // The biases are UTC minus local time, hence the sign: Bias -60 with DaylightBias -60 means
    // daylight time at offset 120.
    const bool daylight =
        zone.DaylightDate.wMonth != 0 && zone.DaylightBias != 0 && offset == -(zone.Bias + zone.DaylightBias);
    name = vlm::WideToAnsi(daylight ? zone.DaylightName : zone.StandardName);
    return true;
}

} // namespace

// Fills only the pictures its branch needs, so the caller passes all three strings empty. The
// locale is changed too: two presets force United States English whatever language was asked for.
// Preset names are tested before second, which therefore counts only for a format of one's own;
// when it is empty, the format is taken as a combined picture.
void KVBResolveDateFormat(std::string_view format, std::string_view second, LCID& locale, std::string& date,
                          std::string& time, std::string& combined) {
    if (format == kKVBMessageDateFormat) {
        date = "ddd, d MMM yyyy";
        time = "HH:mm:ss zz (ZZ)";
        locale = kFormatEnglishUnitedStates;
    } else if (format == kKVBRegNowDateFormat) {
        combined = "ddd MMM d hh:mm:ss yyyy ZZ";
        locale = kFormatEnglishUnitedStates;
    } else if (format == "Locale General Date") {
        date = LocaleText(locale, LOCALE_SSHORTDATE);
        time = LocaleText(locale, LOCALE_STIMEFORMAT);
    } else if (format == "Locale Long Date") {
        date = LocaleText(locale, LOCALE_SLONGDATE);
    } else if (format == "Locale Short Date") {
        date = LocaleText(locale, LOCALE_SSHORTDATE);
    } else if (format == "Locale General Time") {
        time = LocaleText(locale, LOCALE_STIMEFORMAT);
    } else if (!second.empty()) {
        date = format;
        time = second;
    } else {
        combined = format;
    }
}

std::optional<std::string> KVBTryFormatDateTime(std::string_view format, std::string_view second,
                                                const SYSTEMTIME& time, LCID locale,
                                                const KVBDateZone* zone) {
    std::string datePicture, timePicture, combinedPicture;
    KVBResolveDateFormat(format, second, locale, datePicture, timePicture, combinedPicture);
    // A zone read as an offset, or with no text, has no name to print. "HH:mm:ss zz (ZZ)" is
    // therefore cut to "HH:mm:ss zz", which would otherwise end in "()".
    if (zone && !IsZoneName(zone->text)) {
        if (format == kKVBMessageDateFormat)
            DropZoneName(timePicture, " (ZZ)");
        else if (format == kKVBRegNowDateFormat)
            DropZoneName(combinedPicture, " ZZ");
    }
    std::optional<std::string> text;
    if (!combinedPicture.empty()) {
        text = FormatPicture(Picture::Combined, combinedPicture, time, locale, zone);
    } else {
        // An empty format also lands here and yields an empty text, not a failure.
        text = FormatPicture(Picture::Date, datePicture, time, locale, zone);
        const std::optional<std::string> timeText =
            FormatPicture(Picture::Time, timePicture, time, locale, zone);
        if (!text || !timeText)
            return std::nullopt;
        // The blank goes only between two texts that are both present, as presets may fill just
        // one picture.
        if (!timeText->empty()) {
            if (!text->empty())
                *text += ' ';
            *text += *timeText;
        }
    }
    // The finished text may have at most 1023 characters, leaving room for the NUL.
    if (!text || text->size() >= static_cast<std::size_t>(kFormatBufferSize))
        return std::nullopt;
    return text;
}

std::string KVBFormatDateTime(std::string_view format, std::string_view second, const SYSTEMTIME& time,
                              LCID locale, const KVBDateZone* zone) {
    // Failure and an empty result look alike here; a caller that must tell them apart needs
    // KVBTryFormatDateTime.
    return KVBTryFormatDateTime(format, second, time, locale, zone).value_or("");
}

// Appends to out and returns false only when the system's zone cannot be found. The letters must
// be a non-empty run of one letter, since the first decides for all of them; FormatPicture passes
// such runs.
bool KVBFormatTimeZone(std::string_view letters, const SYSTEMTIME& local, std::string& out,
                       const KVBDateZone* zone) {
    int offset = 0;
    std::string name;
    if (zone) {
        offset = zone->minutes;
        if (IsZoneName(zone->text))
            name = zone->text;
    } else if (!ZoneAt(local, offset, name)) {
        return false;
    }
    // An offset that was read is repeated as written: "-0000" keeps its minus, where 0 minutes
    // would give "+0000".
    const bool offsetAsRead = zone && !zone->text.empty() && !IsZoneName(zone->text);
    const char letter = letters.front();
    std::size_t left = letters.size();
    // Takes the run apart from the left: "zzz" gives the offset and a plain z, "ZZZZZ" the full
    // name and then its first word.
    while (left > 0) {
        if (letter == 'z' && left >= 2 && offsetAsRead) {
            out += zone->text;
            left -= 2;
        } else if (letter == 'z' && left >= 2) {
            const int magnitude = std::abs(offset);
            char written[8];
            // For -210 minutes this writes "-0330". The remainder by 100 keeps the hours to two
            // digits, so the text fits the buffer.
            std::snprintf(written, sizeof written, "%c%02d%02d", offset < 0 ? '-' : '+', magnitude / 60 % 100,
                          magnitude % 60);
            out += written;
            left -= 2;
        } else if (letter == 'Z' && left >= 3) {
            out += name;
            left -= 3;
        } else if (letter == 'Z' && left == 2) {
            // Up to the first blank, or the whole name without one: "Pacific Standard Time" gives
            // "Pacific".
            out += name.substr(0, name.find(' '));
            left -= 2;
        } else {
            // A single letter left over stands for itself.
            out += letter;
            --left;
        }
    }
    return true;
}
