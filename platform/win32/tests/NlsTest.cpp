#include "platform/win32/Nls.h"
#include "platform/testing/SystemTimeAt.h"
#include "platform/win32/LastError.h"
#include "platform/win32/LocaleTable.h"
#include "platform/win32/NlsEnum.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using vlm::testing::At;

std::string Date(LCID locale, const SYSTEMTIME& t, const char* picture, DWORD flags = 0) {
    char buffer[256];
    return GetDateFormatA(locale, flags, &t, picture, buffer, sizeof buffer) ? buffer : "(failed)";
}
std::string Time(LCID locale, const SYSTEMTIME& t, const char* picture) {
    char buffer[256];
    return GetTimeFormatA(locale, 0, &t, picture, buffer, sizeof buffer) ? buffer : "(failed)";
}
std::string Info(LCID locale, LCTYPE type) {
    char buffer[256];
    return GetLocaleInfoA(locale, type, buffer, sizeof buffer) ? buffer : "(failed)";
}

TEST(Nls, EnglishUnitedStatesIsTheDefaultLocale) {
    EXPECT_EQ(GetSystemDefaultLCID(), 1033u);
    for (LCID locale : {LCID{0}, LOCALE_USER_DEFAULT, LOCALE_SYSTEM_DEFAULT, LCID{1033}}) {
        SCOPED_TRACE(locale);
        EXPECT_EQ(Info(locale, LOCALE_SSHORTDATE), "M/d/yyyy");
        EXPECT_EQ(Info(locale, LOCALE_SLONGDATE), "dddd, MMMM d, yyyy");
        EXPECT_EQ(Info(locale, LOCALE_STIMEFORMAT), "h:mm:ss tt");
        EXPECT_EQ(Info(locale, LOCALE_S1159), "AM");
        EXPECT_EQ(Info(locale, LOCALE_S2359), "PM");
    }
    EXPECT_EQ(Info(1033, LOCALE_SLANGUAGE), "English (United States)");
    EXPECT_EQ(Info(1033, LOCALE_SMONTHNAME1 + 11), "December");
    EXPECT_EQ(Info(1033, LOCALE_SABBREVDAYNAME1 + 6), "Sun");
    // Every row the later settings lists enumerate has a long date and a time format first.
    for (const vlm::LocaleRow& row : vlm::LocaleRows()) {
        EXPECT_NE(row.longDates[0], nullptr) << row.lcid;
        EXPECT_NE(row.timeFormats[0], nullptr) << row.lcid;
    }
}

TEST(Nls, DatePictures) {
    const SYSTEMTIME tuesday = At(2004, 3, 9, 19, 5, 7);
    const struct Case {
        LCID locale;
        const char* picture;
        const char* expected;
    } cases[] = {
        {1033, "d dd ddd dddd", "9 09 Tue Tuesday"},
        {1033, "M MM MMM MMMM", "3 03 Mar March"},
        {1033, "y yy yyyy yyyyy", "4 04 2004 2004"},
        {1033, "gg", "A.D."},
        {1033, "'dd' ''d'' 'it''s' d", "dd '9' it's 9"},
        {1033, "h:mm tt", "h:mm tt"}, // time letters are copied
        {1031, "dddd, d. MMMM yyyy", "Dienstag, 9. März 2004"},
        {1036, "dddd d MMMM yyyy", "mardi 9 mars 2004"},
        {1049, "MMMM", "Март"},
        {1049, "d MMMM yyyy 'г.'", "9 марта 2004 г."}, // genitive beside a day number
        {1049, "dddd MMMM", "вторник Март"},           // a day name is no day number
    };
    for (const Case& c : cases)
        EXPECT_EQ(Date(c.locale, tuesday, c.picture), c.expected) << c.locale << " " << c.picture;
    EXPECT_EQ(Date(1033, tuesday, nullptr), "3/9/2004");
    EXPECT_EQ(Date(1033, tuesday, nullptr, DATE_LONGDATE), "Tuesday, March 9, 2004");
    EXPECT_EQ(Date(2057, tuesday, nullptr), "09/03/2004");
    EXPECT_EQ(Date(1033, At(2000, 1, 1), "dddd"), "Saturday");
    EXPECT_EQ(Date(1033, At(1899, 12, 30), "dddd"), "Saturday");
}

TEST(Nls, TimePictures) {
    const struct Case {
        int hour;
        const char* picture;
        const char* expected;
    } cases[] = {
        {0, "h hh H HH t tt", "12 12 0 00 A AM"},
        {12, "h hh H HH t tt", "12 12 12 12 P PM"},
        {13, "h:mm:ss tt", "1:05:07 PM"},
        {23, "hhh HHH mmm sss ttt", "11 23 05 07 PM"},
        {9, "'h' h 'o''clock' d/M/y", "h 9 o'clock d/M/y"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Time(1033, At(2004, 3, 9, c.hour, 5, 7), c.picture), c.expected) << c.picture;
    EXPECT_EQ(Time(1031, At(2004, 3, 9, 13), "tt"), "nachm.");
    EXPECT_EQ(Time(1036, At(2004, 3, 9, 13), "[tt]"), "[]");
    // Only the time is checked: the date may be anything.
    EXPECT_EQ(Time(1033, At(0, 13, 40, 23, 59, 59), "HH:mm:ss"), "23:59:59");
}

TEST(Nls, BufferContractAndFailures) {
    const SYSTEMTIME t = At(2004, 3, 9);
    EXPECT_EQ(GetDateFormatA(1033, 0, &t, "MMMM", nullptr, 0), 6);
    char small[5];
    SetLastError(0);
    EXPECT_EQ(GetDateFormatA(1033, 0, &t, "MMMM", small, 5), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    char exact[6];
    EXPECT_EQ(GetDateFormatA(1033, 0, &t, "MMMM", exact, 6), 6);
    EXPECT_STREQ(exact, "March");

    const SYSTEMTIME february30 = At(2004, 2, 30);
    const SYSTEMTIME hour24 = At(2004, 2, 3, 24);
    const struct Failure {
        const char* what;
        std::function<int()> call;
        DWORD error;
    } failures[] = {
        {"unknown locale", [&] { return GetDateFormatA(0x0436, 0, &t, "d", exact, 6); },
         ERROR_INVALID_PARAMETER},
        {"February 30", [&] { return GetDateFormatA(1033, 0, &february30, "d", exact, 6); },
         ERROR_INVALID_PARAMETER},
        {"hour 24", [&] { return GetTimeFormatA(1033, 0, &hour24, "H", exact, 6); }, ERROR_INVALID_PARAMETER},
        {"flags beside a picture", [&] { return GetDateFormatA(1033, DATE_LONGDATE, &t, "d", exact, 6); },
         ERROR_INVALID_FLAGS},
        {"unknown item", [&] { return GetLocaleInfoA(1033, 0x7777, exact, 6); }, ERROR_INVALID_FLAGS},
        {"null output with a size", [&] { return GetLocaleInfoA(1033, LOCALE_S1159, nullptr, 6); },
         ERROR_INVALID_PARAMETER},
    };
    for (const Failure& f : failures) {
        SetLastError(0);
        EXPECT_EQ(f.call(), 0) << f.what;
        EXPECT_EQ(GetLastError(), f.error) << f.what;
    }
}

TEST(Nls, CaseMappingCoversLatinGreekAndCyrillic) {
    const struct Case {
        DWORD flags;
        const char* in;
        const char* out;
    } cases[] = {
        {LCMAP_LOWERCASE, "MARCH März ÄÖÜ", "march märz äöü"},
        {LCMAP_LOWERCASE, "ЯНВАРЯ Ёлка", "января ёлка"},
        {LCMAP_LOWERCASE, "ΣΟΦΙΑ ŁÓDŹ Ÿ", "σοφια łódź ÿ"},
        {LCMAP_UPPERCASE, "déc. января łódź", "DÉC. ЯНВАРЯ ŁÓDŹ"},
        {LCMAP_LOWERCASE,
         "a\xff\xfe"
         "B",
         "a\xff\xfe"
         "b"}, // bytes that are not UTF-8 stay as they are
    };
    for (const Case& c : cases) {
        char out[64];
        const int written = LCMapStringA(1033, c.flags, c.in, -1, out, sizeof out);
        ASSERT_EQ(written, static_cast<int>(std::string(c.out).size()) + 1) << c.in;
        EXPECT_STREQ(out, c.out);
    }
    char out[8];
    EXPECT_EQ(LCMapStringA(1033, LCMAP_LOWERCASE, "ABCdef", 3, out, sizeof out), 3) << "no NUL for a length";
    EXPECT_EQ(std::string(out, 3), "abc");
    EXPECT_EQ(LCMapStringA(1033, LCMAP_LOWERCASE, "ABC", 0, out, sizeof out), 0);
    EXPECT_EQ(LCMapStringA(1033, LCMAP_LOWERCASE | LCMAP_UPPERCASE, "ABC", -1, out, sizeof out), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FLAGS);
}

// The callbacks carry no context: each enumeration collects into this list.
std::vector<std::string> enumerated;
BOOL Collect(LPSTR text) {
    enumerated.emplace_back(text);
    return TRUE;
}
BOOL CollectOne(LPSTR text) {
    enumerated.emplace_back(text);
    return FALSE;
}
std::vector<std::string> Enumerated(const std::function<BOOL()>& call) {
    enumerated.clear();
    EXPECT_TRUE(call());
    return enumerated;
}

TEST(Nls, EnumeratesTheLocalesAndTheirPictures) {
    using Texts = std::vector<std::string>;
    const Texts locales = {"00000407", "00000409", "0000040C", "00000419", "00000809"};
    EXPECT_EQ(Enumerated([] { return EnumSystemLocalesA(Collect, LCID_INSTALLED); }), locales);
    EXPECT_EQ(Enumerated([] { return EnumSystemLocalesA(Collect, LCID_SUPPORTED); }), locales);
    EXPECT_EQ(Enumerated([] { return EnumSystemLocalesA(CollectOne, LCID_INSTALLED); }), Texts{"00000407"})
        << "FALSE from the callback stops the enumeration, which still succeeds";

    EXPECT_EQ(Enumerated([] { return EnumDateFormatsA(Collect, 1033, DATE_LONGDATE); }),
              (Texts{"dddd, MMMM d, yyyy", "MMMM d, yyyy", "dddd, d MMMM, yyyy", "d MMMM, yyyy"}));
    EXPECT_EQ(Enumerated([] { return EnumDateFormatsA(Collect, 1049, DATE_LONGDATE); }),
              (Texts{"d MMMM yyyy 'г.'", "dd MMMM yyyy 'г.'"}));
    EXPECT_EQ(Enumerated([] { return EnumDateFormatsA(Collect, 0, DATE_SHORTDATE); }), Texts{"M/d/yyyy"});
    EXPECT_EQ(Enumerated([] { return EnumTimeFormatsA(Collect, 1036, 0); }),
              (Texts{"HH:mm:ss", "HH' h 'mm"}));
    EXPECT_EQ(Enumerated([] { return EnumTimeFormatsA(CollectOne, 2057, 0); }), Texts{"HH:mm:ss"});

    const struct Failure {
        std::function<BOOL()> call;
        DWORD error;
    } failures[] = {
        {[] { return EnumSystemLocalesA(nullptr, LCID_INSTALLED); }, ERROR_INVALID_PARAMETER},
        {[] { return EnumSystemLocalesA(Collect, 0); }, ERROR_INVALID_FLAGS},
        {[] { return EnumDateFormatsA(Collect, 1040, DATE_LONGDATE); }, ERROR_INVALID_PARAMETER},
        {[] { return EnumDateFormatsA(nullptr, 1033, DATE_LONGDATE); }, ERROR_INVALID_PARAMETER},
        {[] { return EnumDateFormatsA(Collect, 1033, DATE_LONGDATE | DATE_SHORTDATE); }, ERROR_INVALID_FLAGS},
        {[] { return EnumTimeFormatsA(Collect, 0x0411, 0); }, ERROR_INVALID_PARAMETER},
        {[] { return EnumTimeFormatsA(Collect, 1033, 2); }, ERROR_INVALID_FLAGS},
    };
    for (const Failure& f : failures) {
        enumerated.clear();
        SetLastError(0);
        EXPECT_FALSE(f.call());
        EXPECT_EQ(GetLastError(), f.error);
        EXPECT_TRUE(enumerated.empty());
    }
}

} // namespace
