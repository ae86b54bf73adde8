#include "parsers/DateParser.h"
#include "filters/tests/RegistrationSupport.h"
#include "framework/interfaces/DataObjectCreation.h"
#include "framework/tests/ComponentIdentity.h"
#include "framework/tests/LibraryEntry.h"
#include "framework/tests/RegistryValues.h"
#include "framework/tests/ScriptTestEngine.h"
#include "framework/tests/TestDebuggerBase.h"
#include "framework/variables/ValueExchange.h"
#include "parsers/FormParser.h"
#include "parsers/tests/ParserTestSupport.h"
#include "platform/com/ExpandoObject.h"
#include "platform/testing/ScopedSystemClock.h"
#include "platform/testing/ScopedTimeZone.h"
#include "platform/testing/TempHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <span>
#include <sstream>
#include <string>
#include <vector>

namespace date_parser_test {

namespace {

using Strings = std::vector<std::string>;
using vlm::testing::ScopedTimeZone;

class DateParserDebugger final : public TestDebuggerBase<DateParserDebugger> {
public:
    HRESULT WriteLog(BSTR text, LONG, VARIANT*) override {
        lines.push_back(AnsiOf(text));
        return S_OK;
    }
    HRESULT WriteLog2(IDispatch*, BSTR text, LONG, VARIANT*) override {
        lines.push_back("(with source) " + AnsiOf(text));
        return S_OK;
    }
    Strings lines;
};

ComPtr<IDispatch> Variable(const vlm::Variant& value = vlm::Variant(u"old")) {
    ComPtr<IDispatchEx> object;
    EXPECT_EQ(vlm::CreateExpandoObject(object.ReleaseAndGetAddressOf()), S_OK);
    PutVariableValueEx(object.Get(), const_cast<VARIANT*>(value.Get()));
    return ComPtr<IDispatch>(object.Get());
}

std::string ValueOf(IDispatch* variable) {
    vlm::Variant value;
    GetVariableValueEx(variable, value.Get());
    return value.Type() == VT_BSTR ? AnsiOf(value->bstrVal) : "(type " + std::to_string(value.Type()) + ")";
}

class DateParser : public ParserFixture<CKVBDateParser, CLSID_KVBDateParser> {
protected:
    void SetUp() override {
        ParserFixture::SetUp();
        d->put_ScriptName(vlm::Bstr(u"DateParser1").Get());
        parser->put_Name(vlm::Bstr(u"Result").Get());
        Put("ResultFormat", vlm::Variant(u"yyyy-MM-dd HH:mm:ss"));
        Put("CheckLocale", vlm::Variant(int32_t{1}));
    }
    void Put(const char* name, const vlm::Variant& value) {
        ComPtr<IKVBPropertyArray> properties;
        d->get_CustomProperties(properties.ReleaseAndGetAddressOf());
        properties->put_ItemByName(BstrOf(name).Get(), *value);
    }
    Strings Generate() { return GenerateIntoEngine()->calls; }
    // "result|value" of one Parse into a variable holding "old".
    std::string Parse(const std::string& text) {
        const ComPtr<IDispatch> result = Variable();
        LONG found = -1;
        EXPECT_EQ(parser->Parse(BstrOf(text).Get(), result.Get(), &found), S_OK);
        return std::to_string(found) + "|" + ValueOf(result.Get());
    }
};

TEST_F(DateParser, StartsWithItsConstants) {
    ExpectIdentity(parser.Get(), d.Get(),
                   {"Date Parser", "DateParser", 2, 0x2103, "vlm.chm::/html/DateParser.htm"});
    LONG result = -1;
    EXPECT_EQ(parser->Parse2(nullptr, nullptr, &result), E_NOTIMPL);
}

TEST_F(DateParser, ScriptDeclaresTheResultAndThePlaceholdersOfBothFormats) {
    const struct Case {
        LONG safe;
        LONG source;
        const char16_t* sourceName;
        const char16_t* name;
        const char* code;
    } cases[] = {
        {1, 0, u"", u"Result", "Code|Retval = DateParser1.Parse(message.Header(\"Date\"),Result);"},
        {0, 1, u"", u"Result", "Code|DateParser1.Parse(\"Date\",Result);"},
        {0, 2, u"Var", u"Result", "Code|DateParser1.Parse(Var.value,Result);"},
        {0, 2, u"not a name", u"Result", "Code|DateParser1.Parse(\"\",Result);"},
        {0, 0, u"", u"a b", "Code|DateParser1.Parse(\"\",null);"},
    };
    Put("SourceFormat", vlm::Variant(u"<%Picture%> yyyy"));
    Put("ResultFormat", vlm::Variant(u"<%Out%>"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        Place(c.safe, c.source, c.sourceName, c.name);
        const Strings calls = Generate();
        const bool named = std::u16string_view(c.name) == u"Result";
        Strings expected = {"Variable2|DateParser1|Out|Out|(null)",
                            "Variable2|DateParser1|Picture|Picture|(null)", c.code};
        if (named)
            expected.push_back("Variable|Result new Object");
        expected.push_back("Item|DateParser1|6");
        EXPECT_EQ(calls, expected);
    }
}

// The message dates of the table, as Python's email.utils reads them: "none", or the six fields and,
// when Python gives a zone, the instant mktime_tz makes of them. One python3 run for the whole table.
Strings PythonReadings(const Strings& texts) {
    const std::filesystem::path folder = testing::TempDir();
    const std::filesystem::path input = folder / "date_parser_rows.txt";
    const std::filesystem::path output = folder / "date_parser_readings.txt";
    const std::filesystem::path script = folder / "date_parser_oracle.py";
    {
        std::ofstream rows(input);
        for (const std::string& text : texts)
            rows << text << '\n';
        std::ofstream(script) << "import sys, email.utils\n"
                                 "with open(sys.argv[2], 'w') as out:\n"
                                 "    for line in open(sys.argv[1]):\n"
                                 "        t = email.utils.parsedate_tz(line.rstrip('\\n'))\n"
                                 "        if t is None:\n"
                                 "            out.write('none\\n')\n"
                                 "        else:\n"
                                 "            out.write('%04d-%02d-%02d %02d:%02d:%02d|%d\\n' % (t[:6] + "
                                 "(email.utils.mktime_tz(t),)))\n";
    }
    EXPECT_EQ(
        std::system(
            ("python3 '" + script.string() + "' '" + input.string() + "' '" + output.string() + "'").c_str()),
        0);
    Strings readings;
    std::ifstream lines(output);
    for (std::string line; std::getline(lines, line);)
        readings.push_back(line);
    return readings;
}

// An instant as local time in the zone in force, as the result format writes it.
std::string LocalText(long long instant) {
    const time_t t = static_cast<time_t>(instant);
    struct tm local {};
    localtime_r(&t, &local);
    char buffer[64];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &local);
    return buffer;
}

enum class Expect {
    Instant,   // the instant Python reads, in local time
    AsWritten, // the fields Python reads, not moved: the text has no zone (Python takes it as UTC)
    Exactly,   // the text given: a reading of its own by design
    Unread,    // neither Python nor the layouts read it
};

TEST_F(DateParser, ReadsMessageDatesAsPythonDoes) {
    const struct Row {
        const char* text;
        Expect expect;
        const char* exactly = "";
    } rows[] = {
        {"Tue, 9 Mar 07:05:00 2004 -0500 (EST)", Expect::Instant},
        {"Tue, 09 Mar 2004 07:05:00 -0500 (EST)", Expect::Instant},
        {"Tue, 9 Mar 2004 07:05:00 -0500", Expect::Instant},
        {"Fri, 9 Jul 2004 23:30:00 GMT", Expect::Instant},
        {"Fri, 9 Jul 2004 23:30:00 EDT", Expect::Instant},
        {"Fri, 9 Jul 2004 07:05:00 +0200", Expect::Instant},
        {"Mon, 16 Dec 2024 08:00:00 +0530", Expect::Instant},
        {"Tue, 9, Mar 2004 07:05:00 +0100 (CET)", Expect::AsWritten},
        {"Tue Mar  9 07:05:00 2004", Expect::AsWritten},
        {"09 Jul 2004 07:05:00", Expect::AsWritten},
        {"Tue, 09 Mar 2004 07:05:00", Expect::AsWritten},
        {"Tue, 09, Mar 2004 07:05:00", Expect::AsWritten},
        // A zone in parentheses keeps its ")" and is not found, so the time is not moved.
        {"Fri, 9 Jul 2004 23:30:00 (EST)", Expect::AsWritten},
        // Two-digit years as RFC 5322 reads them: 00-49 in the 2000s, 50-99 in the 1900s (Python takes 50-68
        // into the 2000s).
        {"Wed, 9 Jul 69 23:30:00 +0000", Expect::AsWritten},
        {"Thu, 9 Jul 70 23:30:00 +0000", Expect::AsWritten},
        {"Fri, 9 Jul 49 23:30:00 +0000", Expect::AsWritten},
        {"Sun, 9 Jul 50 23:30:00 +0000", Expect::Exactly, "1950-07-09 23:30:00"},
        // Without seconds the zone is read, but a time without seconds is never moved.
        {"Fri, 9 Jul 2004 23:30 +0200", Expect::Exactly, "2004-07-09 23:30:00"},
        // An earlier layout takes the text first and reads it without its zone: the third before the
        // thirteenth, the sixteenth before the eighteenth and twentieth.
        {"Tue Mar 9 07:05:00 EST 2004", Expect::AsWritten},
        {"Fri, 09, Jul 2004 07:05:00 +0200", Expect::AsWritten},
        // The fourth layout reads a two-digit year without seconds, so the zone is never read: 00 is 2000.
        {"Sat, 1 Jan 00 10:00:00 +0000", Expect::AsWritten},
        // Texts that end before the first layouts' years: a layout that leaves a date or time field unread
        // does not win, so the fourth and eighth read them.
        {"09 Mar 04 07:05", Expect::AsWritten},
        {"Tue 9 Mar 04 07:05", Expect::AsWritten},
        {"Fri Jul 9 07:05 04", Expect::AsWritten},
        // Texts meant for later layouts: the sixth ("dd.MM.yy HH:mm") skips their words to reach digits, but
        // a four-digit year is too long for any of its fields, so it fails and their own layouts read them.
        {"Tue, Mar 09 07:05 2004", Expect::AsWritten},
        {"Mar 09 07:05:00 2004", Expect::AsWritten},
        {"Tue, 9, Mar 07:05:00 2004 +0100 (CET)", Expect::Instant},
        // One whose numbers all fit its fields is still read by the sixth, its month taken from the hour.
        {"Jul 9 07:05:00 04", Expect::Exactly, "2005-07-09 00:04:00"},
        // Python reads none of these.
        {"09.03.04 07:05", Expect::Exactly, "2004-03-09 07:05:00"},
        {"09 Mar 04 0705 EST", Expect::Exactly, "2004-03-09 07:05:00"},
        {"Tuesday, 09 March 07:05:00 -0500", Expect::Unread},
    };
    Strings texts;
    for (const Row& row : rows)
        texts.push_back(row.text);
    const Strings readings = PythonReadings(texts);
    ASSERT_EQ(readings.size(), texts.size());
    Generate();

    for (const char* zoneName : {"UTC", "Europe/Berlin", "America/New_York"}) {
        ScopedTimeZone zone(zoneName);
        for (std::size_t i = 0; i < std::size(rows); ++i) {
            const Row& row = rows[i];
            SCOPED_TRACE(std::string(zoneName) + " | " + row.text + " | python " + readings[i]);
            if (row.expect == Expect::Unread) {
                EXPECT_EQ(readings[i], "none");
                EXPECT_EQ(Parse(row.text), "0|old");
                continue;
            }
            std::string expected = row.exactly;
            if (row.expect != Expect::Exactly) {
                ASSERT_NE(readings[i], "none");
                const std::string fields = readings[i].substr(0, readings[i].find('|'));
                if (row.expect == Expect::Instant)
                    expected = LocalText(std::stoll(readings[i].substr(readings[i].find('|') + 1)));
                else
                    expected = fields;
            }
            EXPECT_EQ(Parse(row.text), "1|" + expected);
        }
    }
}

// Date header values as mail carries them, read in UTC with the time moved there: the text written, or
// "old" for a date left unread, and the number of the layout that read it (0: none).
TEST_F(DateParser, ReadsRealMailDates) {
    const struct Row {
        const char* text;
        const char* written;
        int layout;
    } rows[] = {
        {"Tue, 1 Jul 2003 10:52:37 +0200", "2003-07-01 08:52:37", 2},
        {"Thu, 13 Feb 1969 23:32:54 -0330", "1969-02-14 03:02:54", 2},
        {"21 Nov 1997 09:55:06 -0600", "1997-11-21 15:55:06", 2},
        {"Fri,  9 Jul 2004 9:05:03 +0200", "2004-07-09 07:05:03", 2},
        {"fri, 9 JUL 2004 12:00:00 +0200", "2004-07-09 10:00:00", 2},
        {"Fri 9 Jul 2004 12:00:00 +0200", "2004-07-09 10:00:00", 2},
        {"Thu, 29 Feb 2024 23:59:59 +1400", "2024-02-29 09:59:59", 2},
        {"Wed, 31 Dec 1969 19:00:00 -0500", "1970-01-01 00:00:00", 2},
        {"Sat, 14 Sep 2002 02:29:32 -0500 (CDT)", "2002-09-14 07:29:32", 2},
        {"Tue, 18 Mar 2003 14:47:05 -0800 (Pacific Standard Time)", "2003-03-18 22:47:05", 2},
        {"Fri, 9 Jul 2004 12:00:00 +0200 (CEST) trailing words", "2004-07-09 10:00:00", 2},
        {"Tue, 9 Mar 07:05:00 2004 -0500 (EST)", "2004-03-09 12:05:00", 1},
        // Without seconds the zone is still read (-0400), not taken for the seconds; such a time is not
        // moved.
        {"Fri, 23 Aug 2002 07:26:00 -0400", "2002-08-23 11:26:00", 2},
        {"Fri, 23 Aug 2002 07:26 -0400", "2002-08-23 07:26:00", 2},
        // Zone names of the table, military letters, odd offsets; "p" as a letter of a zone still reads.
        {"Wed, 02 Oct 2002 08:00:00 EST", "2002-10-02 13:00:00", 2},
        {"Thu, 5 Jul 2001 20:04:54 PDT", "2001-07-06 03:04:54", 2},
        {"Fri, 9 Jul 2004 12:00:00 PST", "2004-07-09 20:00:00", 2},
        {"Fri, 9 Jul 2004 12:00:00 MET DST", "2004-07-09 11:00:00", 2},
        {"Sun, 5 Nov 2006 01:30:00 EST5EDT", "2006-11-05 06:30:00", 2},
        {"Fri, 9 Jul 2004 12:00:00 UT", "2004-07-09 12:00:00", 2},
        {"Fri, 9 Jul 2004 12:00:00 Z", "2004-07-09 12:00:00", 2},
        {"Fri, 9 Jul 2004 12:00:00 -0000", "2004-07-09 12:00:00", 2},
        {"Fri, 9 Jul 2004 12:00:00 +1345", "2004-07-08 22:15:00", 2},
        // Zones that are not read leave the time as written.
        {"Fri, 9 Jul 2004 12:00:00 +02:00", "2004-07-09 12:00:00", 2},
        {"Fri, 09 Jul 2004 12:00:00 GMT+2", "2004-07-09 12:00:00", 2},
        {"Fri, 9 Jul 2004 12:00:00 XYZ", "2004-07-09 12:00:00", 2},
        // Obsolete forms. A two-digit year with seconds has no layout of its own: the fourth reads it
        // without its seconds and zone.
        {"Fri Jul 9 12:00:00 2004 +0200", "2004-07-09 12:00:00", 3},
        {"Fri, Jul 09 12:00 2004", "2004-07-09 12:00:00", 10},
        {"Sat, 14 Sep 02 02:29:32 CDT", "2002-09-14 02:29:00", 4},
        {"Sun, 1 Jan 95 00:00:00 GMT", "1995-01-01 00:00:00", 4},
        {"Thu, 1 Jan 70 00:00:00 GMT", "1970-01-01 00:00:00", 4},
        {"Mon, 30 Dec 49 12:00 +0000", "2049-12-30 12:00:00", 4},
        {"09.07.04 12:00", "2004-07-09 12:00:00", 6},
        // The hour and minute written together: the fourth layout fails on "0705", the fourteenth reads it.
        {"09 Mar 04 0705 EST", "2004-03-09 07:05:00", 14},
        // Designators: the morning one changes nothing but at hour 12, which, like the afternoon one, no
        // layout reads.
        {"Wed, 2 Oct 2002 8:00:00 AM -0400", "2002-10-02 12:00:00", 2},
        {"Wed, 2 Oct 2002 12:30:00 AM -0400", "old", 0},
        {"Wed, 2 Oct 2002 11:30:00 AM -0400", "2002-10-02 15:30:00", 2},
        {"06 Jul 01 8:04:54 PM", "old", 0},
        {"Wed, 2 Oct 2002 8:00:00 PM -0400", "old", 0},
        {"Wed, 2 Oct 2002 8:00:00PM -0400", "old", 0},
        {"Mon, 9 Jul 2001 2:04:54 pm GMT", "old", 0},
        // Dates outside the layouts, or no dates.
        {"2002/09/14 Sat 02:29:32 CDT", "old", 0},
        {"2004-07-09 12:00:00", "old", 0},
        {"Friday, 09 July 2004 12:00:00 +0200", "old", 0},
        {"Mon, 2 Oct 2006 14:30 EDT", "old", 0},
        {"Fri, 9 Jul 20041 12:00:00 +0200", "old", 0},
        {"Tue, 32 Jan 2004 10:00:00 +0000", "old", 0},
        {"Wed, 29 Feb 2023 10:00:00 +0000", "old", 0},
        {"Fri, 9 Jul 2004 25:00:00 +0000", "old", 0},
        {"Tue, 9 Mar 2004", "old", 0},
        {"07:05:00", "old", 0},
        {"12345678901234567890", "old", 0},
    };
    ScopedTimeZone zone("UTC");
    Generate();
    const ComPtr<DateParserDebugger> debugger = AttachNewDebugger<DateParserDebugger>(parser.Get());
    const std::span<const char* const> layouts = KVBMessageDateLayouts();
    for (const Row& row : rows) {
        debugger->lines.clear();
        const std::string read = Parse(row.text);
        int layout = 0;
        for (std::size_t i = 0; i < layouts.size(); ++i) {
            if (std::count(debugger->lines.begin(), debugger->lines.end(),
                           std::string("Source Format: ") + layouts[i]) != 0)
                layout = static_cast<int>(i) + 1;
        }
        EXPECT_EQ(read, (row.layout ? "1|" : "0|") + std::string(row.written)) << row.text;
        EXPECT_EQ(layout, row.layout) << row.text;
    }
}

TEST_F(DateParser, WhatIsNoDateFailsAndLeavesTheVariable) {
    Generate();
    for (const char* text : {"", "not a date", "Tue, 09 Foo 2004 07:05:00 -0500", "13.13.04 07:05",
                             "24:00:00", "Tue, 30 Feb 2004 07:05:00 -0500"})
        EXPECT_EQ(Parse(text), "0|old") << text;
    parser->put_Source(2);
    parser->put_SourceName(vlm::Bstr(u"Text").Get());
    Put("SourceFormat", vlm::Variant(u"d MMM yyyy HH:mm:ss"));
    Generate();
    for (const char* text : {"9 Mar 2004 24:00:00", "9 Mar 2004 23:60:00", "9 Foo 2004 10:00:00", ""})
        EXPECT_EQ(Parse(text), "0|old") << text;
    Put("SourceFormat", vlm::Variant(u"M/d/yyyy"));
    EXPECT_EQ(Parse("13/9/2004"), "0|old");
    EXPECT_EQ(Parse("12/9/2004"), "1|2004-12-09 00:00:00");
}

TEST_F(DateParser, TracesEachStep) {
    ScopedTimeZone zone("Europe/Berlin");
    Generate();
    const ComPtr<DateParserDebugger> debugger = AttachNewDebugger<DateParserDebugger>(parser.Get());
    EXPECT_EQ(Parse("Tue, 09 Mar 2004 07:05:00 -0500 (EST)\r\nx"), "1|2004-03-09 13:05:00");
    EXPECT_EQ(debugger->lines,
              (Strings{"RenderTitle: Date Parser", "ScriptName: DateParser1", "Source Type: Message Date",
                       "Source Format: ddd, d MMM yyyy HH:mm:ss zz (ZZ)",
                       "Source: Tue, 09 Mar 2004 07:05:00 -0500 (EST)\n        x\n", "Setup variable: Result",
                       "Variable data: 2004-03-09 13:05:00", "Status: Succeeded"}));
    // A date no layout reads stores nothing: the search failed, whatever Safe is.
    for (const LONG safe : {0, 1}) {
        SCOPED_TRACE(safe);
        d->put_Safe(safe);
        debugger->lines.clear();
        EXPECT_EQ(Parse("no date"), "0|old");
        EXPECT_EQ(debugger->lines,
                  (Strings{"RenderTitle: Date Parser", "ScriptName: DateParser1", "Source Type: Message Date",
                           "Source: no date\n", "Status: Failed"}));
    }
}

// A result format the locale cannot apply (a locale the system lacks) writes nothing and fails.
TEST_F(DateParser, AResultFormatTheLocaleCannotApplyFails) {
    ScopedTimeZone zone("UTC");
    Put("ResultLCID", vlm::Variant(int32_t{0x7777}));
    const struct {
        const char16_t* format;
        const char16_t* date;
        const char16_t* time;
        const char* traced;
    } cases[] = {
        {u"yyyy-MM-dd", u"", u"", "yyyy-MM-dd (locale 30583)"},
        {u"", u"yyyy", u"HH:mm", "yyyy HH:mm (locale 30583)"},
        {u"", u"", u"HH:mm", "HH:mm (locale 30583)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.traced);
        Put("ResultFormat", vlm::Variant(c.format));
        Put("ResultDateFormat", vlm::Variant(c.date));
        Put("ResultTimeFormat", vlm::Variant(c.time));
        Generate();
        const ComPtr<DateParserDebugger> debugger = AttachNewDebugger<DateParserDebugger>(parser.Get());
        EXPECT_EQ(Parse("Tue, 9 Mar 2004 07:05:00 +0000"), "0|old");
        ASSERT_GE(debugger->lines.size(), 2u);
        EXPECT_EQ(debugger->lines[debugger->lines.size() - 2],
                  std::string("Error in result format: ") + c.traced);
        EXPECT_EQ(debugger->lines.back(), "Status: Failed");
    }
}

TEST_F(DateParser, SystemDateIsTheLocalTimeNow) {
    ScopedTimeZone zone("America/New_York");
    vlm::testing::ScopedSystemClock clock(1721044800); // 2024-07-15 12:00 UTC
    parser->put_Source(1);
    Put("ResultFormat", vlm::Variant(u"Message Date Format"));
    Generate();
    EXPECT_EQ(Parse("ignored"), "1|Mon, 15 Jul 2024 08:00:00 -0400 (EDT)");
}

// The zone letters write the zone of the time they write: the one read while the time stays as written
// (not adjusted, no seconds, a move that fails), else the machine's. A four-digit year below 1900 is a
// year counted from 1900, moved by its zone like any other.
TEST_F(DateParser, ZoneLettersAndYearsBelongToTheTimeWritten) {
    const struct Row {
        const char* text;
        int adjust;
        const char16_t* format;
        const char* inUtc;
        const char* inNewYork;
    } rows[] = {
        {"Sun, 1 Sep 2002 20:43:51 -0700", 0, u"Message Date Format", "Sun, 1 Sep 2002 20:43:51 -0700",
         "Sun, 1 Sep 2002 20:43:51 -0700"},
        {"Sun, 1 Sep 2002 20:43:51 -0700 (PDT)", 0, u"RegNow Date Format", "Sun Sep 1 08:43:51 2002",
         "Sun Sep 1 08:43:51 2002"},
        {"Wed, 02 Oct 2002 08:00:00 EST", 0, u"Message Date Format", "Wed, 2 Oct 2002 08:00:00 -0500 (EST)",
         "Wed, 2 Oct 2002 08:00:00 -0500 (EST)"},
        {"Wed, 02 Oct 2002 08:00:00 cest", 0, u"RegNow Date Format", "Wed Oct 2 08:00:00 2002 cest",
         "Wed Oct 2 08:00:00 2002 cest"},
        {"Fri, 9 Jul 2004 12:00:00 -0000", 0, u"zz|ZZ|ZZZ", "-0000||", "-0000||"},
        {"Fri, 9 Jul 2004 12:00:00 Z", 0, u"zz|ZZ|ZZZ", "+0000|Z|Z", "+0000|Z|Z"},
        // Moved: the machine's zone.
        {"Sun, 1 Sep 2002 20:43:51 -0700", 1, u"Message Date Format", "Mon, 2 Sep 2002 03:43:51 +0000 (UTC)",
         "Sun, 1 Sep 2002 23:43:51 -0400 (EDT)"},
        // Adjusted but not moved: no seconds, or a move past the last date there is.
        {"Fri, 23 Aug 2002 07:26 -0400", 1, u"Message Date Format", "Fri, 23 Aug 2002 07:26:00 -0400",
         "Fri, 23 Aug 2002 07:26:00 -0400"},
        {"Fri, 31 Dec 9999 23:00:00 -0500 (EST)", 1, u"RegNow Date Format", "Fri Dec 31 11:00:00 9999",
         "Fri Dec 31 11:00:00 9999"},
        // Read without a zone: the machine's.
        {"Tue, 09 Mar 2004 07:05:00", 0, u"Message Date Format", "Tue, 9 Mar 2004 07:05:00 +0000 (UTC)",
         "Tue, 9 Mar 2004 07:05:00 -0500 (EST)"},
        // Four-digit years below 1900; 0000 is no year.
        {"Thu, 22 Aug 0102 12:07:35 +0800", 1, u"yyyy-MM-dd HH:mm", "2002-08-22 04:07", "2002-08-22 00:07"},
        {"Thu, 22 Aug 0102 12:07:35 -0700", 1, u"yyyy-MM-dd HH:mm", "2002-08-22 19:07", "2002-08-22 15:07"},
        {"Sun, 22 Aug 0099 12:07:35 +0000", 1, u"yyyy-MM-dd HH:mm", "1999-08-22 12:07", "1999-08-22 08:07"},
        {"Thu, 22 Aug 2002 12:07:35 +0800", 1, u"yyyy-MM-dd HH:mm", "2002-08-22 04:07", "2002-08-22 00:07"},
        {"Thu, 22 Aug 0102 12:07:35 +0800", 0, u"Message Date Format", "Thu, 22 Aug 2002 12:07:35 +0800",
         "Thu, 22 Aug 2002 12:07:35 +0800"},
        {"Thu, 22 Aug 0000 12:07:35 +0000", 1, u"yyyy-MM-dd HH:mm", "old", "old"},
    };
    Generate();
    for (const char* zoneName : {"UTC", "America/New_York"}) {
        ScopedTimeZone zone(zoneName);
        const bool utc = std::string_view(zoneName) == "UTC";
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(zoneName) + " | " + row.text);
            Put("CheckLocale", vlm::Variant(int32_t{row.adjust}));
            Put("ResultFormat", vlm::Variant(row.format));
            const std::string expected = utc ? row.inUtc : row.inNewYork;
            EXPECT_EQ(Parse(row.text), (expected == "old" ? "0|" : "1|") + expected);
        }
    }
    // A layout of the rule's own: the zone it read, and none after the system date.
    parser->put_Source(2);
    parser->put_SourceName(vlm::Bstr(u"Text").Get());
    Put("SourceFormat", vlm::Variant(u"d.M.yyyy HH:mm:ss zz"));
    Put("CheckLocale", vlm::Variant(int32_t{0}));
    Put("ResultFormat", vlm::Variant(u"yyyy-MM-dd HH:mm:ss zz"));
    Generate();
    ScopedTimeZone zone("UTC");
    EXPECT_EQ(Parse("9.3.0104 07:05:00 +0130"), "1|2004-03-09 07:05:00 +0130");
    parser->put_Source(1);
    Generate();
    const std::string now = Parse("ignored");
    EXPECT_TRUE(now.starts_with("1|") && now.ends_with(" +0000")) << now;
}

TEST_F(DateParser, CustomVariableReadsItsOwnFormatAndPlaceholders) {
    ScopedTimeZone zone("UTC");
    parser->put_Source(2);
    parser->put_SourceName(vlm::Bstr(u"Text").Get());
    Put("SourceFormat", vlm::Variant(u"<%Layout%>"));
    Put("SourceLCID", vlm::Variant(int32_t{1049}));
    Put("ResultFormat", vlm::Variant(u"Locale Long Date"));
    Put("ResultLCID", vlm::Variant(int32_t{1031}));
    Generate();
    LONG added = 0;
    const ComPtr<IDispatch> layout = Variable(vlm::Variant(u"d MMMM yyyy HH:mm"));
    parser->AddVariable(vlm::Bstr(u"Layout").Get(), layout.Get(), &added);
    EXPECT_EQ(Parse("9 марта 2004 07:05"), "1|Dienstag, 9. März 2004");
    EXPECT_EQ(Parse(""), "0|old");

    // Without a format of its own the date and time pair is the layout.
    Put("SourceFormat", vlm::Variant(u""));
    Put("SourceDateFormat", vlm::Variant(u"dd.MM.yyyy"));
    Put("SourceTimeFormat", vlm::Variant(u"HH:mm"));
    Put("ResultFormat", vlm::Variant(u""));
    Put("ResultDateFormat", vlm::Variant(u"yyyy"));
    Put("ResultTimeFormat", vlm::Variant(u"h tt"));
    Put("ResultLCID", vlm::Variant(int32_t{1033}));
    EXPECT_EQ(Parse("09.03.2004 19:05"), "1|2004 7 PM");
    // The message date's own layouts when the format says so.
    Put("SourceFormat", vlm::Variant(u"Message Date Format"));
    Generate();
    EXPECT_EQ(Parse("Tue, 9 Mar 2004 07:05:00 -0500"), "1|2004 12 PM");
}

TEST(DateParserRegistration, DateParserIsListedAndFormParserIsNot) {
    vlm::testing::TempHome home;
    ASSERT_EQ(vlm::testing::CallLibraryEntry(COMPONENTS_LIBRARY_PATH, "DllRegisterServer"), S_OK);
    using vlm::testing::ReadRegistryString;
    const std::string parsers = "Software\\Orvane\\Velmora\\Components\\Parsers";
    EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, parsers, "DateParser"),
              "{A6EDF410-DA9E-4846-9C80-CB524C2AB844}");
    ExpectClassRegistered(CLSID_KVBDateParser, "KVBDateParser", true);
    // The Form Parser's ProgIDs keep the library's name in lower case, and no category lists it.
    const std::string formParser = "{3024DC0C-A8F2-4453-811D-52F2D733FB86}";
    EXPECT_EQ(ReadRegistryString(HKEY_CLASSES_ROOT, "components.KVBFormParser.1\\CLSID", ""), formParser);
    EXPECT_EQ(ReadRegistryString(HKEY_CLASSES_ROOT, "CLSID\\" + formParser + "\\ProgID", ""),
              "components.KVBFormParser.1");
    EXPECT_EQ(
        ReadRegistryString(HKEY_CLASSES_ROOT, "CLSID\\" + formParser + "\\VersionIndependentProgID", ""),
        "components.KVBFormParser");
    EXPECT_EQ(ReadRegistryString(HKEY_CLASSES_ROOT, "CLSID\\" + formParser, ""), "KVBFormParser Class");
    for (const KVBCategoryKey& key : KVBCategoryKeys)
        EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE,
                                     std::string("Software\\Orvane\\Velmora\\Components\\") + key.name,
                                     "FormParser"),
                  std::nullopt)
            << key.name;
}

class FormParser : public ParserFixture<CKVBFormParser, CLSID_KVBFormParser> {};

TEST_F(FormParser, ParsesNothingAndWritesNoScript) {
    ExpectIdentity(parser.Get(), d.Get(),
                   {"Form Parser", "FormParser", 2, 0x2100, "vlm.chm::/html/FormParser.htm"});
    const ComPtr<IDispatch> variable = Variable();
    LONG result = -1;
    EXPECT_EQ(parser->Parse(BstrOf("anything").Get(), variable.Get(), &result), S_OK);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(ValueOf(variable.Get()), "old");

    ComPtr<IKVBDataObject> data;
    ASSERT_EQ(KVBCreateDataObject("some text", VT_UI1, data.ReleaseAndGetAddressOf()), S_OK);
    data->put_Position(2);
    data->put_Length(3);
    result = -1;
    EXPECT_EQ(parser->Parse2(data.Get(), variable.Get(), &result), S_OK);
    EXPECT_EQ(result, 0);
    LONG position = 0, length = 0;
    data->get_Position(&position);
    data->get_Length(&length);
    EXPECT_EQ(position, 2);
    EXPECT_EQ(length, 3);
    EXPECT_EQ(ValueOf(variable.Get()), "old");

    EXPECT_TRUE(GenerateIntoEngine()->calls.empty());
}

} // namespace

} // namespace date_parser_test
