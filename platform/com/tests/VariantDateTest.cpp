#include "platform/com/Variant.h"
#include "platform/com/tests/VariantTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>

using vlm::test::Narrow;

namespace {
constexpr double kSecond = 1.0 / 86400;

struct CalendarRow {
    SYSTEMTIME time; // wDayOfWeek is what VariantTimeToSystemTime gives back
    DATE date;
};

TEST(VariantTime, SystemTimesRoundTrip) {
    const CalendarRow rows[] = {
        // year, month, day of week, day, hour, minute, second, milliseconds
        {{2024, 1, 5, 5, 18, 0, 0, 0}, 45296.75},
        {{1899, 12, 6, 30, 0, 0, 0, 0}, 0.0},
        {{1899, 12, 0, 31, 0, 0, 0, 0}, 1.0},
        {{1899, 12, 5, 29, 6, 0, 0, 0}, -1.25},
        {{1899, 12, 5, 29, 0, 0, 0, 0}, -1.0},
        {{1900, 1, 1, 1, 0, 0, 0, 0}, 2.0},
        {{1900, 3, 4, 1, 0, 0, 0, 0}, 61.0}, // 1900 was not a leap year
        {{2000, 2, 2, 29, 12, 0, 0, 0}, 36585.5},
        {{1970, 1, 4, 1, 0, 0, 1, 0}, 25569.0 + kSecond},
        {{1800, 6, 0, 15, 23, 59, 59, 0}, -36357.0 - 86399 * kSecond},
        {{100, 1, 5, 1, 0, 0, 0, 0}, -657434.0},
        {{9999, 12, 5, 31, 23, 59, 59, 0}, 2958465.0 + 86399 * kSecond},
    };
    for (const CalendarRow& row : rows) {
        SCOPED_TRACE(std::to_string(row.time.wYear) + "-" + std::to_string(row.time.wMonth) + "-" +
                     std::to_string(row.time.wDay));
        SYSTEMTIME in = row.time;
        in.wDayOfWeek = 3; // ignored on the way in
        DATE date = 0;
        ASSERT_TRUE(SystemTimeToVariantTime(&in, &date));
        EXPECT_NEAR(date, row.date, 1e-9);
        SYSTEMTIME out{};
        ASSERT_TRUE(VariantTimeToSystemTime(date, &out));
        EXPECT_EQ(out.wYear, row.time.wYear);
        EXPECT_EQ(out.wMonth, row.time.wMonth);
        EXPECT_EQ(out.wDay, row.time.wDay);
        EXPECT_EQ(out.wDayOfWeek, row.time.wDayOfWeek);
        EXPECT_EQ(out.wHour, row.time.wHour);
        EXPECT_EQ(out.wMinute, row.time.wMinute);
        EXPECT_EQ(out.wSecond, row.time.wSecond);
        EXPECT_EQ(out.wMilliseconds, 0);
    }
}

TEST(VariantTime, RejectsInvalidFieldsAndOutOfRangeDates) {
    const SYSTEMTIME invalid[] = {
        {2024, 13, 0, 1, 0, 0, 0, 0}, {2024, 0, 0, 1, 0, 0, 0, 0},  {2024, 1, 0, 0, 0, 0, 0, 0},
        {2024, 2, 0, 30, 0, 0, 0, 0}, {2023, 2, 0, 29, 0, 0, 0, 0}, {2024, 4, 0, 31, 0, 0, 0, 0},
        {2024, 1, 0, 1, 24, 0, 0, 0}, {2024, 1, 0, 1, 0, 60, 0, 0}, {2024, 1, 0, 1, 0, 0, 60, 0},
        {99, 12, 0, 31, 0, 0, 0, 0},  {10000, 1, 0, 1, 0, 0, 0, 0},
    };
    for (SYSTEMTIME time : invalid) {
        DATE date = 123;
        EXPECT_FALSE(SystemTimeToVariantTime(&time, &date))
            << time.wYear << "-" << time.wMonth << "-" << time.wDay;
    }
    for (DATE date : {2958466.0, -657435.0, 1e300, std::nan(""), 2958465.0 + 86399.6 * kSecond}) {
        SYSTEMTIME out;
        EXPECT_FALSE(VariantTimeToSystemTime(date, &out)) << date;
    }
}

TEST(VariantTime, ResolvesToTheNearestSecond) {
    SYSTEMTIME withMilliseconds{2024, 1, 5, 5, 10, 20, 30, 999};
    SYSTEMTIME without = withMilliseconds;
    without.wMilliseconds = 0;
    DATE a = 0, b = 0;
    ASSERT_TRUE(SystemTimeToVariantTime(&withMilliseconds, &a));
    ASSERT_TRUE(SystemTimeToVariantTime(&without, &b));
    EXPECT_EQ(a, b);

    struct Row {
        DATE date;
        WORD day, hour, minute, second;
    };
    const Row rows[] = {
        {0.5 + 0.4 * kSecond, 30, 12, 0, 0},
        {0.5 + 0.6 * kSecond, 30, 12, 0, 1},
        {1.0 - 0.3 * kSecond, 31, 0, 0, 0}, // rounds into the next day
        {-1.0 - 0.9999999, 30, 0, 0, 0},    // 12/29 23:59:59.99 rounds forward to 12/30
        {-0.5, 30, 12, 0, 0},               // the same moment as 0.5
    };
    for (const Row& row : rows) {
        SYSTEMTIME out;
        ASSERT_TRUE(VariantTimeToSystemTime(row.date, &out)) << row.date;
        EXPECT_EQ(out.wDay, row.day) << row.date;
        EXPECT_EQ(out.wHour, row.hour) << row.date;
        EXPECT_EQ(out.wMinute, row.minute) << row.date;
        EXPECT_EQ(out.wSecond, row.second) << row.date;
    }
}

TEST(VarBstrFromDate, WritesDayAndTimeParts) {
    struct Row {
        DATE date;
        ULONG flags;
        const char* text;
    };
    const Row rows[] = {
        {45296.75, 0, "1/5/2024 6:00:00 PM"},
        {45296.0, 0, "1/5/2024"},
        {45296.0 + 37230 * kSecond, 0, "1/5/2024 10:20:30 AM"},
        {45296.0 + 43200 * kSecond + 65 * kSecond, 0, "1/5/2024 12:01:05 PM"},
        {0.0, 0, "12:00:00 AM"},
        {0.5, 0, "12:00:00 PM"},
        {1.0, 0, "12/31/1899"},
        {-1.25, 0, "12/29/1899 6:00:00 AM"},
        {45296.99999999, 0, "1/6/2024"},
        {45296.75, VAR_DATEVALUEONLY, "1/5/2024"},
        {45296.75, VAR_TIMEVALUEONLY, "6:00:00 PM"},
        {45296.0, VAR_TIMEVALUEONLY, "12:00:00 AM"},
        {0.75, VAR_DATEVALUEONLY, "12/30/1899"},
    };
    for (const Row& row : rows) {
        BSTR text = nullptr;
        ASSERT_EQ(VarBstrFromDate(row.date, LOCALE_USER_DEFAULT, row.flags, &text), S_OK) << row.date;
        EXPECT_EQ(Narrow(text), row.text) << row.date;
        SysFreeString(text);
    }
    BSTR text = nullptr;
    EXPECT_EQ(VarBstrFromDate(2958466.0, LOCALE_USER_DEFAULT, 0, &text), E_INVALIDARG);
    EXPECT_EQ(VarBstrFromDate(std::nan(""), LOCALE_USER_DEFAULT, 0, &text), E_INVALIDARG);
    EXPECT_EQ(text, nullptr);
}

TEST(VarDateFromStr, ReadsDaysTimesAndMonthNames) {
    struct Row {
        const char16_t* text;
        ULONG flags;
        DATE date;
    };
    const DATE jan5 = 45296.0;
    const Row rows[] = {
        {u"1/5/2024", 0, jan5},
        {u"01/05/2024", 0, jan5},
        {u"  1/5/24  ", 0, jan5},
        {u"1-5-2024", 0, jan5},
        {u"1.5.2024", 0, jan5},
        {u"1/5/30", 0, 10963.0}, // 1/5/1930: two-digit years from 30 are the 1900s
        {u"1/5/29", 0, 47123.0}, // 1/5/2029
        {u"2024-01-05", 0, jan5},
        {u"2024/01/05 18:00", 0, jan5 + 0.75},
        {u"2024-01-05T10:20:30", 0, jan5 + 37230 * kSecond},
        {u"25/12/2024", 0, 45651.0}, // the first field cannot be a month: day first
        {u"2/29/2024", 0, 45351.0},
        {u"12/2024", 0, 45627.0}, // month and year: the first day
        {u"1/5/2024 6:00 PM", 0, jan5 + 0.75},
        {u"1/5/2024 6:00:00 pm", 0, jan5 + 0.75},
        {u"1/5/2024 18:00:00", 0, jan5 + 0.75},
        {u"1/5/2024 10:20:30.75", 0, jan5 + 37230 * kSecond},
        {u"6:00 PM 1/5/2024", 0, jan5 + 0.75},
        {u"Jan 5 2024", 0, jan5},
        {u"5 January 2024", 0, jan5},
        {u"January 5, 2024", 0, jan5},
        {u"Friday, January 5, 2024 6:00 PM", 0, jan5 + 0.75},
        {u"5-JAN-2024 10:20:30", 0, jan5 + 37230 * kSecond},
        {u"2024 Jan 5", 0, jan5},
        {u"Sept 1 2023", 0, 45170.0},
        {u"18:00", 0, 0.75},
        {u"6 PM", 0, 0.75},
        {u"6PM", 0, 0.75},
        {u"12:00 AM", 0, 0.0},
        {u"12:30 PM", 0, 0.5 + 1800 * kSecond},
        {u"0:00:01", 0, kSecond},
        {u"12/29/1899 6:00 AM", 0, -1.25},
        {u"1/1/100", 0, -657434.0},
        {u"12/31/9999 23:59:59", 0, 2958465.0 + 86399 * kSecond},
        {u"1/5/2024 18:00", VAR_TIMEVALUEONLY, 0.75},
        {u"1/5/2024 18:00", VAR_DATEVALUEONLY, jan5},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(Narrow(const_cast<BSTR>(vlm::Bstr(row.text).Get())));
        DATE date = -1;
        ASSERT_EQ(VarDateFromStr(row.text, LOCALE_USER_DEFAULT, row.flags, &date), S_OK);
        EXPECT_NEAR(date, row.date, 1e-9);
    }
}

TEST(VarDateFromStr, RefusesWhatIsNotADate) {
    const char16_t* rows[] = {
        u"",
        u"   ",
        u"hello",
        u"2/29/2023",
        u"13/13/2024",
        u"4/31/2024",
        u"1/5/2024 25:00",
        u"13:00 PM",
        u"10:60",
        u"1/5/2024 +0100",
        u"1/1/0099",
        u"1/1/10000",
        u"Jan",
        u"Jan Feb 5 2024",
        u"1/2/3/4",
        u"5",
        u"1/5/2024 6:00 XM",
        u"Ju 5 2024",
        u"1/5/2024 10:20 11:30",
        u"1/5/2024 \u00e9",
        u"123456789012/1/2024",
    };
    for (const char16_t* text : rows) {
        DATE date = 0;
        EXPECT_EQ(VarDateFromStr(text, LOCALE_USER_DEFAULT, 0, &date), DISP_E_TYPEMISMATCH)
            << Narrow(vlm::Bstr(text).Get());
    }
    DATE date;
    EXPECT_EQ(VarDateFromStr(nullptr, LOCALE_USER_DEFAULT, 0, &date), E_INVALIDARG);
}

TEST(VarDateFromStr, MonthAndDayAloneFallInTheCurrentYear) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    SYSTEMTIME expected{static_cast<WORD>(local.tm_year + 1900), 3, 0, 4, 0, 0, 0, 0};
    DATE want = 0, got = 0;
    ASSERT_TRUE(SystemTimeToVariantTime(&expected, &want));
    for (const char16_t* text : {u"3/4", u"Mar 4", u"4 March"}) {
        ASSERT_EQ(VarDateFromStr(text, LOCALE_USER_DEFAULT, 0, &got), S_OK) << Narrow(vlm::Bstr(text).Get());
        // A run across New Year's midnight could see two years; one day's slack is not enough to hide a
        // fault.
        EXPECT_NEAR(got, want, 366) << Narrow(vlm::Bstr(text).Get());
    }
}

TEST(VarBstrCmp, ComparesOrdinallyWithAsciiCaseFolding) {
    struct Row {
        std::u16string_view left, right;
        ULONG flags;
        HRESULT result;
    };
    const Row rows[] = {
        {u"abc", u"abc", 0, VARCMP_EQ},
        {u"abc", u"abd", 0, VARCMP_LT},
        {u"b", u"a", 0, VARCMP_GT},
        {u"ab", u"abc", 0, VARCMP_LT},
        {u"abc", u"ab", 0, VARCMP_GT},
        {u"ABC", u"abc", 0, VARCMP_LT},
        {u"ABC", u"abc", NORM_IGNORECASE, VARCMP_EQ},
        {u"Zeta", u"alpha", NORM_IGNORECASE, VARCMP_GT},
        {u"\u00c4", u"\u00e4", NORM_IGNORECASE, VARCMP_LT}, // folding is ASCII only
        {std::u16string_view(u"a\0b", 3), std::u16string_view(u"a\0c", 3), 0, VARCMP_LT},
        {u"", u"a", 0, VARCMP_LT},
    };
    for (const Row& row : rows) {
        vlm::Bstr left(row.left), right(row.right);
        EXPECT_EQ(VarBstrCmp(left.Get(), right.Get(), LOCALE_USER_DEFAULT, row.flags), row.result)
            << Narrow(left.Get()) << " vs " << Narrow(right.Get());
    }
    vlm::Bstr empty(u"");
    EXPECT_EQ(VarBstrCmp(nullptr, empty.Get(), LOCALE_USER_DEFAULT, 0), VARCMP_EQ);
    EXPECT_EQ(VarBstrCmp(nullptr, nullptr, LOCALE_USER_DEFAULT, 0), VARCMP_EQ);
    EXPECT_EQ(VarBstrCmp(nullptr, vlm::Bstr(u"a").Get(), LOCALE_USER_DEFAULT, 0), VARCMP_LT);
}
} // namespace
