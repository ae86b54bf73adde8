// The date text reader over arbitrary text and every message-date layout: a reading that gives a time
// gives a valid one, and a time written as a message date reads back to the same time.
#include "parsers/DateTimeFormat.h"
#include "parsers/DateTimeParser.h"

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>

namespace {

void Require(bool condition) {
    if (!condition)
        std::abort();
}

constexpr const char* kLayouts[] = {
    "ddd, d MMM HH:mm:ss yyyy zz (ZZ)",
    "ddd, d MMM yyyy HH:mm:ss zz (ZZ)",
    "ddd MMM d HH:mm:ss yyyy",
    "dd MMM yy HH:mm",
    "dd.MM.yy HH:mm",
    "ddd MMM d HH:mm:ss ZZ yyyy",
    "dd MMM yy HHmm ZZ",
    "dddd, dd, MMMM HH:mm:ss zz",
    "yyy MMMMM ddddd hhh ttt",
    "h:mm tt",
};

bool Valid(const SYSTEMTIME& t) {
    return t.wYear >= 100 && t.wYear <= 9999 && t.wMonth >= 1 && t.wMonth <= 12 && t.wDay >= 1 &&
           t.wDay <= 31 && t.wHour <= 23 && t.wMinute <= 59 && t.wSecond <= 59;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    static CKVBDateTimeParser parser;
    // A zone without daylight saving: a local time then names one instant, which the round trip needs.
    static const bool ready = setenv("TZ", "UTC", 1) == 0 && (tzset(), SUCCEEDED(parser.SetLocale(1033)));
    Require(ready);
    const char* layout = kLayouts[data[0] % std::size(kLayouts)];
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (FAILED(parser.Parse(text.c_str(), layout)))
        return 0;
    parser.AdjustToLocalTime();
    SYSTEMTIME time{};
    if (FAILED(parser.ToSystemTime(&time)))
        return 0;
    Require(Valid(time));
    if (time.wYear < 1900)
        return 0;
    const std::string written = KVBFormatDateTime(kKVBMessageDateFormat, "", time, 0);
    Require(SUCCEEDED(parser.Parse(written.c_str(), kLayouts[1])));
    Require(SUCCEEDED(parser.AdjustToLocalTime()));
    SYSTEMTIME back{};
    Require(SUCCEEDED(parser.ToSystemTime(&back)));
    Require(back.wYear == time.wYear && back.wMonth == time.wMonth && back.wDay == time.wDay &&
            back.wHour == time.wHour && back.wMinute == time.wMinute && back.wSecond == time.wSecond);
    return 0;
}
