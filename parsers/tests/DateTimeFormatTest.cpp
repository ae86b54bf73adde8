/*
 * Checks how a date is written as text, from the choice of pictures to the finished string. A
 * format, a second picture and a locale are first resolved into date, time and combined pictures;
 * later tests compare the text written for fixed local times with literal strings. Zone letters
 * are tried with the machine's zone, which has to be set before formatting, and with a zone handed
 * in by the caller. The last test feeds written text to the parser and expects the same local time
 * back.
 */
#include "parsers/DateTimeFormat.h"
#include "parsers/DateTimeParser.h"
#include "platform/testing/ScopedTimeZone.h"
#include "platform/testing/SystemTimeAt.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using vlm::testing::ScopedTimeZone;

using vlm::testing::At;

TEST(DateTimeFormat, ResolvesPresetsAndPictures) {
    // Preset names are matched by case: "message date format" is taken as a picture instead. With
    // a second picture, "yyyy" and "HH" become date and time; without one the whole format is the
    // combined picture.
    const struct Case {
        const char* format;
        const char* second;
        LCID locale;
        const char* resolved; // locale|date|time|combined
    } cases[] = {
        {"Message Date Format", "", 1031, "1033|ddd, d MMM yyyy|HH:mm:ss zz (ZZ)|-"},
        {"RegNow Date Format", "x", 1031, "1033|-|-|ddd MMM d hh:mm:ss yyyy ZZ"},
        {"Locale General Date", "", 1031, "1031|dd.MM.yyyy|HH:mm:ss|-"},
        {"Locale Long Date", "", 1033, "1033|dddd, MMMM d, yyyy|-|-"},
        {"Locale Short Date", "", 2057, "2057|dd/MM/yyyy|-|-"},
        {"Locale General Time", "", 1033, "1033|-|h:mm:ss tt|-"},
        {"message date format", "", 1031, "1031|-|-|message date format"},
        {"yyyy", "HH", 1031, "1031|yyyy|HH|-"},
        {"yyyy HH", "", 1031, "1031|-|-|yyyy HH"},
        {"Locale Long Date", "", 0x0436, "1078|(empty)|-|-"},
    };
    for (const Case& c : cases) {
        // The call may replace the locale, so it gets a copy of the constant row's value: 1031
        // comes back as 1033 for "Message Date Format".
        LCID locale = c.locale;
        // The dash marks an output the call left alone, which keeps it apart from one set to an
        // empty string, as the date is for locale 0x0436 (1078).
        std::string date = "-", time = "-", combined = "-";
        KVBResolveDateFormat(c.format, c.second, locale, date, time, combined);
        if (date.empty())
            date = "(empty)";
        EXPECT_EQ(std::to_string(locale) + "|" + date + "|" + time + "|" + combined, c.resolved) << c.format;
    }
}

TEST(DateTimeFormat, FormatsEveryLetterOnce) {
    ScopedTimeZone zone("America/New_York");
    const SYSTEMTIME evening = At(2004, 3, 9, 19, 5, 7);
    // Long runs of zone letters are split, not rejected: "zzz" writes the offset and a plain z,
    // "ZZZZZ" writes the name twice, and a single z or Z stands for itself.
    const struct Case {
        const char* format;
        const char* second;
        LCID locale;
        const char* expected;
    } cases[] = {
        {"Message Date Format", "", 1031, "Tue, 9 Mar 2004 19:05:07 -0500 (EST)"},
        // The "M" of "PM" stays a letter and the month name's letters are not read again.
        {"RegNow Date Format", "", 0, "Tue Mar 9 07:05:07 2004 EST"},
        {"h:mm tt, MMMM d", "", 1033, "7:05 PM, March 9"},
        {"tt MMMM zz", "", 1033, "PM March -0500"},
        {"'zz' z ZZZ Z zzz ZZZZZ", "", 1033, "zz z EST Z -0500z ESTEST"},
        {"Locale General Date", "", 1033, "3/9/2004 7:05:07 PM"},
        {"Locale General Date", "", 1031, "09.03.2004 19:05:07"},
        {"Locale Long Date", "", 1049, "9 марта 2004 г."},
        {"dddd, dd MMMM yyyy", "HH:mm", 1036, "mardi, 09 mars 2004 19:05"},
        {"", "HH:mm", 1033, "19:05"},
        {"d MMM", "", 0x0436, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KVBFormatDateTime(c.format, c.second, evening, c.locale), c.expected) << c.format;
}

TEST(DateTimeFormat, ZoneLettersTakeTheZoneAtTheTimeWritten) {
    const struct Case {
        const char* zone;
        // A wall-clock time in the row's zone. January and July lie on either side of the change
        // to summer time, so Berlin writes +0100 and then +0200.
        SYSTEMTIME local;
        const char* expected;
    } cases[] = {
        {"Europe/Berlin", At(2004, 1, 10, 12), "+0100 CET"},
        {"Europe/Berlin", At(2004, 7, 10, 12), "+0200 CEST"},
        {"America/New_York", At(2004, 1, 10, 12), "-0500 EST"},
        {"America/New_York", At(2004, 7, 10, 12), "-0400 EDT"},
        {"UTC", At(2004, 7, 10, 12), "+0000 UTC"},
        {"Asia/Kolkata", At(2004, 7, 10, 12), "+0530 IST"},
    };
    for (const Case& c : cases) {
        ScopedTimeZone zone(c.zone);
        EXPECT_EQ(KVBFormatDateTime("zz ZZ", "", c.local, 1033), c.expected) << c.zone;
    }
}

// A zone read is written whatever the machine's: its offset as read, its name when it was read as one;
// without a name the presets end before theirs.
TEST(DateTimeFormat, ZoneLettersWriteTheZoneGiven) {
    const SYSTEMTIME evening = At(2002, 9, 1, 20, 43, 51);
    const struct Case {
        const char* format;
        // The offset in minutes and the text as read. {-420, "-0700"} holds no name, so ZZ writes
        // nothing; for {0, "-0000"} the minus sign has to come from the text, as zero minutes has
        // none.
        KVBDateZone zone;
        const char* expected;
    } cases[] = {
        {"Message Date Format", {-420, "-0700"}, "Sun, 1 Sep 2002 20:43:51 -0700"},
        {"Message Date Format", {-300, "EST"}, "Sun, 1 Sep 2002 20:43:51 -0500 (EST)"},
        {"RegNow Date Format", {-420, "-0700"}, "Sun Sep 1 08:43:51 2002"},
        {"RegNow Date Format", {330, "+0530"}, "Sun Sep 1 08:43:51 2002"},
        {"RegNow Date Format", {-480, "US/Pacific"}, "Sun Sep 1 08:43:51 2002 US/Pacific"},
        {"[zz|ZZ|ZZZ|z]", {0, "-0000"}, "[-0000|||z]"},
        {"[zz|ZZ|ZZZ]", {600, "k"}, "[+1000|k|k]"},
        // A picture of the rule's own keeps its blanks and parentheses.
        {"HH:mm zz (ZZ)", {-420, "-0700"}, "20:43 -0700 ()"},
    };
    for (const char* zoneName : {"UTC", "America/New_York"}) {
        ScopedTimeZone zone(zoneName);
        for (const Case& c : cases)
            EXPECT_EQ(KVBFormatDateTime(c.format, "", evening, 1033, &c.zone), c.expected)
                << zoneName << " " << c.format << " " << c.zone.text;
    }
}

TEST(DateTimeFormat, MessageDateFormatReadsBackToTheSameInstant) {
    for (const char* zoneName : {"UTC", "Europe/Berlin", "America/New_York"}) {
        ScopedTimeZone zone(zoneName);
        for (const SYSTEMTIME& local : {At(2004, 1, 10, 12, 30, 5), At(2004, 7, 10, 23, 59, 59)}) {
            const std::string text = KVBFormatDateTime("Message Date Format", "", local, 0);
            SCOPED_TRACE(std::string(zoneName) + " " + text);
            CKVBDateTimeParser parser;
            ASSERT_EQ(parser.SetLocale(1033), S_OK);
            ASSERT_EQ(parser.Parse(text.c_str(), "ddd, d MMM yyyy HH:mm:ss zz (ZZ)"), S_OK);
            // Has to come before the conversion, as the fields still hold the time in the written
            // zone. That zone is the machine's own here, so 12:30:05 +0100 in Berlin stands for
            // 11:30:05 UTC and comes back as 12:30:05.
            ASSERT_EQ(parser.AdjustToLocalTime(), S_OK);
            SYSTEMTIME back{};
            ASSERT_EQ(parser.ToSystemTime(&back), S_OK);
            // Compared as text because SYSTEMTIME has no equality operator; weekday and
            // milliseconds are left out.
            EXPECT_EQ(KVBFormatDateTime("yyyy-MM-dd HH:mm:ss", "", back, 0),
                      KVBFormatDateTime("yyyy-MM-dd HH:mm:ss", "", local, 0));
        }
    }
}

} // namespace
