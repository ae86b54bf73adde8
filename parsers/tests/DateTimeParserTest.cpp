/*
 * Checks how text is read against a layout into separate date, time and zone fields, and what is
 * then made of those fields. Parse fills them, AdjustToLocalTime rewrites them for the machine's
 * zone and ToSystemTime turns them into a complete date, so the tests call them in that order.
 * Month names and day-half designators come from the locale, which the fixture sets to 1033 before
 * each test. Results are flattened into one string, so a single comparison covers every field and
 * a mismatch shows them together.
 */
#include "parsers/DateTimeParser.h"
#include "platform/testing/ScopedTimeZone.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using vlm::testing::ScopedTimeZone;

// "year-month-day hour:minute:second zone" of the fields read, -1 where not read.
std::string FieldsOf(const CKVBDateTimeParser& parser) {
    const CKVBDateTimeParser::Fields& f = parser.Result();
    // A double dash is a separator followed by the sign of an unread field: "-1--1-9" is year -1,
    // month -1, day 9.
    return std::to_string(f.year) + "-" + std::to_string(f.month) + "-" + std::to_string(f.day) + " " +
           std::to_string(f.hour) + ":" + std::to_string(f.minute) + ":" + std::to_string(f.second) + " " +
           std::to_string(f.zone);
}

std::string Text(const SYSTEMTIME& t) {
    char buffer[64];
    // The padding gives each field a fixed width, so 7:05 prints as "07:05:00" here but as "7:5:0"
    // from FieldsOf.
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", t.wYear, t.wMonth, t.wDay, t.wHour,
                  t.wMinute, t.wSecond);
    return buffer;
}

class DateTimeParser : public testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so a test that switches the locale does not
    // affect the next one. A fatal failure here keeps the test body from running without names.
    void SetUp() override { ASSERT_EQ(parser.SetLocale(1033), S_OK); }
    // "fields" after a successful parse, else "failed: fields".
    std::string Read(const char* text, const char* layout) {
        // The fields are printed after a failure too, which shows how far reading got: "9 March
        // 2004" against "d MMM yyyy" fails at the month with day 9 already stored.
        const HRESULT hr = parser.Parse(text, layout);
        return (SUCCEEDED(hr) ? "" : "failed: ") + FieldsOf(parser);
    }
    CKVBDateTimeParser parser;
};

TEST_F(DateTimeParser, ReadsTextAgainstLayouts) {
    // The rows share one parser, so each -1 also shows that Parse clears the previous row's
    // fields: "9 MAR 2004" follows a row that read 7:5:0 and zone -300.
    const struct Case {
        const char* text;
        // The layout decides where digits go. "HHmm" splits "0705" into 7 and 5 because the runs
        // touch, while "HH:mm" fails on it. For "07:26 -0400" the ss run stops at the signed four
        // digits and zz reads them; in "10:00 +01" there are only two digits, so ss takes 1 and no
        // zone is left.
        const char* layout;
        // The zone is in minutes from UTC: +0130 gives 60 + 30 = 90 and -0500 gives -300. A zone
        // of -1 means none was read.
        const char* expected;
    } cases[] = {
        {"Tue, 9 Mar 2004 07:05:00 -0500", "ddd, d MMM yyyy HH:mm:ss zz", "2004-3-9 7:5:0 -300"},
        {"9 MAR 2004", "d MMM yyyy", "2004-3-9 -1:-1:-1 -1"},
        {"9 mar 2004", "d MMM yyyy", "2004-3-9 -1:-1:-1 -1"},
        {"9 March 2004", "d MMMM yyyy", "2004-3-9 -1:-1:-1 -1"},
        {"9 March 2004", "d MMM yyyy", "failed: -1--1-9 -1:-1:-1 -1"},
        {"9 Mar 2004", "d MMMM yyyy", "failed: -1--1-9 -1:-1:-1 -1"},
        // Two-digit years: 00 to 49 in this century, 50 to 99 in the last. Four digits stand as written
        // from 1900; below, 0001 to 0099 as two digits, 0100 to 1899 gain 1900, 0000 stays.
        {"1.1.49", "d.M.yy", "2049-1-1 -1:-1:-1 -1"},
        {"1.1.50", "d.M.yy", "1950-1-1 -1:-1:-1 -1"},
        {"1.1.70", "d.M.yy", "1970-1-1 -1:-1:-1 -1"},
        {"1.1.00", "d.M.yy", "2000-1-1 -1:-1:-1 -1"},
        {"1.1.0001", "d.M.yyyy", "2001-1-1 -1:-1:-1 -1"},
        {"1.1.0049", "d.M.yyyy", "2049-1-1 -1:-1:-1 -1"},
        {"1.1.0070", "d.M.yyyy", "1970-1-1 -1:-1:-1 -1"},
        {"1.1.0099", "d.M.yyyy", "1999-1-1 -1:-1:-1 -1"},
        {"1.1.0100", "d.M.yyyy", "2000-1-1 -1:-1:-1 -1"},
        {"1.1.0102", "d.M.yyyy", "2002-1-1 -1:-1:-1 -1"},
        {"1.1.1066", "d.M.yyyy", "2966-1-1 -1:-1:-1 -1"},
        {"1.1.1899", "d.M.yyyy", "3799-1-1 -1:-1:-1 -1"},
        {"1.1.1900", "d.M.yyyy", "1900-1-1 -1:-1:-1 -1"},
        {"1.1.0000", "d.M.yyyy", "0-1-1 -1:-1:-1 -1"},
        {"1.1.7", "d.M.yy", "failed: -1-1-1 -1:-1:-1 -1"},
        // Designators: 12 AM is midnight, 12 PM noon, 1-11 PM gain 12.
        {"12 AM", "hh tt", "-1--1--1 0:-1:-1 -1"},
        {"12 PM", "hh tt", "-1--1--1 12:-1:-1 -1"},
        {"1 PM", "hh tt", "-1--1--1 13:-1:-1 -1"},
        {"11 am", "hh tt", "-1--1--1 11:-1:-1 -1"},
        {"1 P", "h t", "-1--1--1 13:-1:-1 -1"},
        {"13 PM", "hh tt", "failed: -1--1--1 13:-1:-1 -1"},
        {"1 XM", "hh tt", "failed: -1--1--1 1:-1:-1 -1"},
        // Zones: numbers, the table, a name in parentheses never found, the first zone kept.
        {"10:00 +0130", "HH:mm zz", "-1--1--1 10:0:-1 90"},
        {"10:00 -0000", "HH:mm zz", "-1--1--1 10:0:-1 0"},
        {"10:00 cest", "HH:mm ZZ", "-1--1--1 10:0:-1 120"},
        {"10:00 -EST", "HH:mm ZZ", "-1--1--1 10:0:-1 -300"},
        {"10:00 US/Pacific", "HH:mm ZZ", "-1--1--1 10:0:-1 -480"},
        {"10:00 Z", "HH:mm ZZ", "-1--1--1 10:0:-1 0"},
        {"10:00 J", "HH:mm ZZ", "-1--1--1 10:0:-1 -1"},
        {"10:00 (PST)", "HH:mm (ZZ)", "-1--1--1 10:0:-1 -1"},
        {"10:00 +0100 (EST)", "HH:mm zz (ZZ)", "-1--1--1 10:0:-1 60"},
        // Literals that do not match neither fail nor move; digit runs skip what is not a digit.
        {"2004/03/09", "yyyy-MM-dd", "2004-3-9 -1:-1:-1 -1"},
        {"  x17", "d", "-1--1-17 -1:-1:-1 -1"},
        {"0705", "HHmm", "-1--1--1 7:5:-1 -1"},
        // A number is taken whole: digits left over fail the run, unless a run written right after it
        // takes them.
        {"0705", "HH:mm", "failed: -1--1--1 -1:-1:-1 -1"},
        {"1.1.2004", "d.M.yy", "failed: -1-1-1 -1:-1:-1 -1"},
        {"1.1.20041", "d.M.yyyy", "failed: -1-1-1 -1:-1:-1 -1"},
        {"123.1.2004", "d.M.yyyy", "failed: -1--1--1 -1:-1:-1 -1"},
        {"2002/09/14 Sat 02:29:32 CDT", "dd.MM.yy HH:mm", "failed: -1--1--1 -1:-1:-1 -1"},
        // A numeric zone is never a time field: a run that meets it first reads nothing and leaves it to
        // the zone run. A sign right after a digit separates numbers instead.
        {"Fri, 23 Aug 2002 07:26 -0400", "ddd, d MMM yyyy HH:mm:ss zz (ZZ)", "2002-8-23 7:26:-1 -240"},
        {"23 Aug 07:26:00 -0400", "d MMM HH:mm:ss yyyy zz", "-1-8-23 7:26:0 -240"},
        {"10 +0100", "HH:mm zz", "-1--1--1 10:-1:-1 60"},
        {"10:00 x+0100", "HH:mm:ss zz", "-1--1--1 10:0:-1 60"},
        {"09-03-2004", "dd.MM.yyyy", "2004-3-9 -1:-1:-1 -1"},
        {"09 03 -2004", "dd MM yyyy", "-1-3-9 -1:-1:-1 -1"},
        {"10:00 +01", "HH:mm:ss zz", "-1--1--1 10:0:1 -1"},
        {"Tuesday, 9", "dddd, d", "-1--1-9 -1:-1:-1 -1"},
        // The input ending early drops the runs left.
        {"9 Mar", "d MMM yyyy HH:mm", "-1-3-9 -1:-1:-1 -1"},
        // Runs of too many letters.
        {"2004", "yyy", "failed: -1--1--1 -1:-1:-1 -1"},
        {"Tuesday", "ddddd", "failed: -1--1--1 -1:-1:-1 -1"},
        {"10", "hhh", "failed: -1--1--1 -1:-1:-1 -1"},
        {"March", "MMMMM", "failed: -1--1--1 -1:-1:-1 -1"},
        {"x", "d", "failed: -1--1--1 -1:-1:-1 -1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Read(c.text, c.layout), c.expected) << c.text << " | " << c.layout;
}

TEST_F(DateTimeParser, KeepsTheZoneAsWritten) {
    // The text kept is what the zone run matched, not a form rebuilt from the offset. A number
    // without a sign gains a plus, and "-0000" keeps a minus that an offset of 0 could not hold. A
    // name keeps its case but loses a sign before it, "EST5EDT" is read up to EST, and an unknown
    // name leaves the text empty.
    const struct Case {
        const char* text;
        const char* layout;
        const char* zone;
    } cases[] = {
        {"10:00 -0700", "HH:mm zz", "-0700"},
        {"10:00 0130", "HH:mm zz", "+0130"},
        {"10:00 -0000", "HH:mm zz", "-0000"},
        {"10:00 EST5EDT", "HH:mm ZZ", "EST"},
        {"10:00 -cest", "HH:mm ZZ", "cest"},
        {"10:00 +0100 (EST)", "HH:mm zz (ZZ)", "+0100"},
        {"10:00 (PST)", "HH:mm (ZZ)", ""},
        {"10:00 XYZ", "HH:mm ZZ", ""},
        {"10:00", "HH:mm", ""},
    };
    for (const Case& c : cases) {
        // Leaves "-0200" behind on purpose: the rows that expect an empty text would fail if Parse
        // did not clear the earlier zone.
        ASSERT_EQ(parser.Parse("9:00 -0200", "HH:mm zz"), S_OK);
        ASSERT_EQ(parser.Parse(c.text, c.layout), S_OK) << c.text;
        EXPECT_EQ(parser.ZoneText(), c.zone) << c.text;
    }
}

TEST_F(DateTimeParser, FindsTheWholeDesignatorAsAWord) {
    using enum CKVBDateTimeParser::DayHalf;
    // The search uses the text alone, with no layout and no earlier Parse. A letter next to the
    // designator rules it out, a digit does not: "54PM" counts, "AMT" and "ampm" do not. A lone
    // "P" is refused here although Parse takes it for a "t" run.
    const struct Case {
        const char* text;
        bool afternoon, morning;
    } cases[] = {
        {"06 Jul 01 8:04:54 PM", true, false},
        {"8:04:54 pm GMT", true, false},
        {"8:04:54PM -0700", true, false},
        {"12:00 (Pm)", true, false},
        {"PM", true, false},
        {"Fri, 9 Jul 2004 12:00:00 PST", false, false},
        {"12:00 P", false, false},
        {"12:00 P.M.", false, false},
        {"12:00 AM", false, true},
        {"12:30 am -0700", false, true},
        {"Sat, 9 Jul 2004 12:00:00 AMT", false, false},
        {"12:00 pmt", false, false},
        {"12:00 ampm", false, false},
        {"", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parser.HoldsDesignator(c.text, Afternoon), c.afternoon) << c.text;
        EXPECT_EQ(parser.HoldsDesignator(c.text, Morning), c.morning) << c.text;
    }
    // Designators follow the locale: once it is German, "NACHM." with its full stop is found and
    // "PM" no longer is.
    ASSERT_EQ(parser.SetLocale(1031), S_OK);
    EXPECT_TRUE(parser.HoldsDesignator("9. März 2004 1:00 NACHM.", Afternoon));
    EXPECT_FALSE(parser.HoldsDesignator("9. März 2004 1:00 PM", Afternoon));
    // A failed SetLocale does not fall back to the English designators set before the test.
    EXPECT_EQ(parser.SetLocale(0x0436), E_FAIL);
    EXPECT_FALSE(parser.HoldsDesignator("1:00 PM", Afternoon)) << "no designators without a locale";
}

TEST_F(DateTimeParser, LocalesGiveTheirNamesIncludingGenitiveMonths) {
    // Russian writes the month in the genitive after a day, "марта", and as "МАРТ" when it stands
    // alone. MMMM has to take both forms, and ignoring case has to work beyond ASCII.
    ASSERT_EQ(parser.SetLocale(1049), S_OK);
    EXPECT_EQ(Read("9 марта 2004", "d MMMM yyyy"), "2004-3-9 -1:-1:-1 -1");
    EXPECT_EQ(Read("9 МАРТ 2004", "d MMMM yyyy"), "2004-3-9 -1:-1:-1 -1");
    EXPECT_EQ(Read("9 мар 2004", "d MMM yyyy"), "2004-3-9 -1:-1:-1 -1");
    ASSERT_EQ(parser.SetLocale(1031), S_OK);
    // The designator is applied to the hour: 1 with "nachm." becomes 13.
    EXPECT_EQ(Read("9. März 2004 1 nachm.", "d. MMMM yyyy h tt"), "2004-3-9 13:-1:-1 -1");
    EXPECT_EQ(parser.SetLocale(0x0436), E_FAIL);
    EXPECT_EQ(Read("9 Mar 2004", "d MMM yyyy"), "failed: -1--1-9 -1:-1:-1 -1") << "no names without a locale";
}

TEST_F(DateTimeParser, ToSystemTimeFillsDefaultsAndRejectsWhatIsNoDate) {
    SYSTEMTIME t{};
    // With no date read, the day is 30 December 1899, day zero of the OLE automation DATE. It was
    // a Saturday, hence weekday 6 counted from Sunday as 0.
    ASSERT_EQ(parser.Parse("07:05", "HH:mm"), S_OK);
    ASSERT_EQ(parser.ToSystemTime(&t), S_OK);
    EXPECT_EQ(Text(t), "1899-12-30 07:05:00");
    EXPECT_EQ(t.wDayOfWeek, 6);
    // With no time read, the fields become midnight; the weekday is worked out from the date, as
    // the text names none.
    ASSERT_EQ(parser.Parse("9 Mar 04", "d MMM yy"), S_OK);
    ASSERT_EQ(parser.ToSystemTime(&t), S_OK);
    EXPECT_EQ(Text(t), "2004-03-09 00:00:00");
    EXPECT_EQ(t.wDayOfWeek, 2);
    // Parse accepts these numbers as they stand, and the conversion is where they are refused:
    // month 13, day 32, 30 February even in a leap year, hour 24 and minute 60.
    for (const char* text : {"13/09/2004 10:00", "12/32/2004 10:00", "2/30/2004 10:00", "12/09/2004 24:00",
                             "12/09/2004 10:60"}) {
        ASSERT_EQ(parser.Parse(text, "M/d/yyyy HH:mm"), S_OK) << text;
        EXPECT_EQ(parser.ToSystemTime(&t), E_FAIL) << text;
    }
}

TEST_F(DateTimeParser, AdjustMovesToLocalTimeAtThatInstant) {
    const struct Case {
        const char* zone;
        const char* text;
        // The offset comes from the machine's zone on that date. 07:05 -0500 is 12:05 UTC, which
        // is 13:05 in Berlin in March but 14:05 in July; 23:30 UTC on 31 December lands in the
        // next year.
        const char* local;
        bool moved = true;
    } cases[] = {
        {"Europe/Berlin", "9 Mar 2004 07:05:00 -0500", "2004-03-09 13:05:00"},
        {"Europe/Berlin", "9 Jul 2004 07:05:00 -0500", "2004-07-09 14:05:00"},
        {"Europe/Berlin", "31 Dec 2004 23:30:00 +0000", "2005-01-01 00:30:00"},
        {"America/New_York", "9 Mar 2004 12:05:00 +0000", "2004-03-09 07:05:00"},
        {"America/New_York", "9 Jul 2004 12:05:00 GMT", "2004-07-09 08:05:00"},
        {"UTC", "9 Jul 2004 12:05:00 CEST", "2004-07-09 10:05:00"},
        // Not moved: no zone, or no seconds.
        {"UTC", "9 Jul 2004 12:05:00", "2004-07-09 12:05:00", false},
        {"UTC", "9 Jul 2004 12:05 +0200", "2004-07-09 12:05:00", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.text);
        // Set before the adjustment, which reads the machine's zone.
        ScopedTimeZone zone(c.zone);
        // The first and last colon are the same one when the text has no seconds. A text without a
        // zone can still use the longer layout, since runs left over at the end of the input are
        // dropped.
        const char* layout = std::string(c.text).find(':') == std::string(c.text).rfind(':')
                                 ? "d MMM yyyy HH:mm zz"
                                 : "d MMM yyyy HH:mm:ss zz";
        ASSERT_EQ(parser.Parse(c.text, layout), S_OK);
        // S_FALSE is a success code too, so the exact value is compared; a SUCCEEDED check could
        // not tell a time that moved from one left as it was.
        ASSERT_EQ(parser.AdjustToLocalTime(), c.moved ? S_OK : S_FALSE);
        SYSTEMTIME t{};
        ASSERT_EQ(parser.ToSystemTime(&t), S_OK);
        EXPECT_EQ(Text(t), c.local);
    }
    // Parse takes 30 February, so the adjustment is the first step to refuse it. It has to leave
    // the fields as read, not half moved.
    ASSERT_EQ(parser.Parse("30 Feb 2004 10:00:00 +0000", "d MMM yyyy HH:mm:ss zz"), S_OK);
    EXPECT_EQ(parser.AdjustToLocalTime(), E_FAIL);
    EXPECT_EQ(FieldsOf(parser), "2004-2-30 10:0:0 0") << "fields kept";
}

} // namespace
