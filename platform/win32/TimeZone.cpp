#include "platform/win32/TimeZone.h"

#include "platform/com/OleDate.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/LastError.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::system_clock;

constexpr time_t kSecondsPerDay = 86400;
// Years whose zone rules are kept; a zone change (TZ) or a run over many years only refills it.
constexpr std::size_t kZoneYearCacheSize = 32;

std::mutex clockMutex;
std::optional<Clock::time_point> pinnedNow;

Clock::time_point Now() {
    std::lock_guard lock(clockMutex);
    return pinnedNow ? *pinnedNow : Clock::now();
}

// What the zone is at one instant.
struct ZoneState {
    long offset = 0; // seconds east of UTC
    bool daylight = false;
    std::string name;
    bool operator==(const ZoneState&) const = default;
};

std::optional<ZoneState> StateAt(time_t instant) {
    struct tm local {};
    if (!localtime_r(&instant, &local))
        return std::nullopt;
    return ZoneState{local.tm_gmtoff, local.tm_isdst > 0, local.tm_zone ? local.tm_zone : ""};
}

struct Transition {
    time_t instant;
    ZoneState before;
    ZoneState after;
};

// The zone's states through one year, found day by day and each change narrowed to its second.
struct ZoneYear {
    ZoneState first;
    std::vector<Transition> transitions;
};

time_t UtcSeconds(int year, int month, int day, int hour, int minute, int second) {
    struct tm t {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return timegm(&t);
}

std::optional<ZoneYear> ScanYear(int year) {
    const time_t begin = UtcSeconds(year, 1, 1, 0, 0, 0);
    const time_t end = UtcSeconds(year + 1, 1, 1, 0, 0, 0);
    std::optional<ZoneState> previous = StateAt(begin);
    if (!previous)
        return std::nullopt;
    ZoneYear scanned{*previous, {}};
    for (time_t day = begin + kSecondsPerDay; day <= end; day += kSecondsPerDay) {
        std::optional<ZoneState> state = StateAt(day);
        if (!state)
            return std::nullopt;
        if (*state == *previous)
            continue;
        time_t low = day - kSecondsPerDay;
        time_t high = day;
        while (high - low > 1) {
            const time_t middle = low + (high - low) / 2;
            (StateAt(middle) == previous ? low : high) = middle;
        }
        scanned.transitions.push_back({high, *previous, *state});
        previous = std::move(state);
    }
    return scanned;
}

std::optional<ZoneYear> ZoneYearOf(int year) {
    static std::mutex cacheMutex;
    static std::map<std::pair<std::string, int>, ZoneYear> cache;
    const char* zone = std::getenv("TZ");
    std::pair<std::string, int> key{zone ? zone : std::string("\x01unset"), year};
    {
        std::lock_guard lock(cacheMutex);
        if (auto found = cache.find(key); found != cache.end())
            return found->second;
    }
    std::optional<ZoneYear> scanned = ScanYear(year);
    if (scanned) {
        std::lock_guard lock(cacheMutex);
        if (cache.size() >= kZoneYearCacheSize)
            cache.clear();
        cache.emplace(std::move(key), *scanned);
    }
    return scanned;
}

void CopyName(const std::string& name, OLECHAR (&out)[32]) {
    const std::u16string wide = vlm::AnsiToWide(name);
    const std::size_t length = std::min<std::size_t>(wide.size(), 31);
    std::copy_n(wide.begin(), length, out);
    out[length] = 0;
}

// A transition as the yearly rule the zone structure holds: month, the weekday's occurrence in it (5:
// the last) and the wall-clock time before the change.
SYSTEMTIME TransitionRule(const Transition& transition) {
    const time_t wall = transition.instant + transition.before.offset;
    struct tm t {};
    gmtime_r(&wall, &t);
    const int year = t.tm_year + 1900;
    const int month = t.tm_mon + 1;
    SYSTEMTIME rule{};
    rule.wMonth = static_cast<WORD>(month);
    rule.wDayOfWeek = static_cast<WORD>(t.tm_wday);
    rule.wDay =
        static_cast<WORD>(t.tm_mday + 7 > vlm::DaysInMonth(year, month) ? 5 : (t.tm_mday - 1) / 7 + 1);
    rule.wHour = static_cast<WORD>(t.tm_hour);
    rule.wMinute = static_cast<WORD>(t.tm_min);
    rule.wSecond = static_cast<WORD>(t.tm_sec);
    return rule;
}

void FillZone(const ZoneYear& year, TIME_ZONE_INFORMATION& zone) {
    zone = {};
    const Transition* toDaylight = nullptr;
    const Transition* toStandard = nullptr;
    for (const Transition& t : year.transitions) {
        if (t.after.daylight && !t.before.daylight && !toDaylight)
            toDaylight = &t;
        if (!t.after.daylight && t.before.daylight && !toStandard)
            toStandard = &t;
    }
    const ZoneState& standard = toStandard ? toStandard->after : year.first;
    zone.Bias = static_cast<LONG>(-standard.offset / 60);
    CopyName(standard.name, zone.StandardName);
    if (toDaylight && toStandard) {
        zone.DaylightBias = static_cast<LONG>(-(toDaylight->after.offset - standard.offset) / 60);
        CopyName(toDaylight->after.name, zone.DaylightName);
        zone.DaylightDate = TransitionRule(*toDaylight);
        zone.StandardDate = TransitionRule(*toStandard);
    } else {
        CopyName(standard.name, zone.DaylightName);
    }
}

bool IsValidSystemTime(const SYSTEMTIME& t) {
    return t.wYear >= 1 && t.wYear <= 9999 && t.wMonth >= 1 && t.wMonth <= 12 && t.wDay >= 1 &&
           t.wDay <= vlm::DaysInMonth(t.wYear, t.wMonth) && t.wHour <= 23 && t.wMinute <= 59 &&
           t.wSecond <= 59 && t.wMilliseconds <= 999;
}

bool ToSystemTime(time_t seconds, WORD milliseconds, SYSTEMTIME& out) {
    struct tm t {};
    if (!gmtime_r(&seconds, &t) || t.tm_year + 1900 < 1 || t.tm_year + 1900 > 9999)
        return false;
    out.wYear = static_cast<WORD>(t.tm_year + 1900);
    out.wMonth = static_cast<WORD>(t.tm_mon + 1);
    out.wDayOfWeek = static_cast<WORD>(t.tm_wday);
    out.wDay = static_cast<WORD>(t.tm_mday);
    out.wHour = static_cast<WORD>(t.tm_hour);
    out.wMinute = static_cast<WORD>(t.tm_min);
    out.wSecond = static_cast<WORD>(t.tm_sec);
    out.wMilliseconds = milliseconds;
    return true;
}

time_t SecondsOf(const SYSTEMTIME& t) {
    return UtcSeconds(t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
}

std::pair<time_t, WORD> NowSeconds() {
    const auto since =
        std::chrono::duration_cast<std::chrono::milliseconds>(Now().time_since_epoch()).count();
    const auto seconds = since / 1000 - (since % 1000 < 0 ? 1 : 0);
    return {static_cast<time_t>(seconds), static_cast<WORD>(since - seconds * 1000)};
}

BOOL Fail(DWORD code) {
    SetLastError(code);
    return FALSE;
}

} // namespace

void GetSystemTime(SYSTEMTIME* utc) {
    if (!utc)
        return;
    const auto [seconds, milliseconds] = NowSeconds();
    ToSystemTime(seconds, milliseconds, *utc);
}

void GetLocalTime(SYSTEMTIME* local) {
    if (!local)
        return;
    tzset();
    const auto [seconds, milliseconds] = NowSeconds();
    const std::optional<ZoneState> state = StateAt(seconds);
    ToSystemTime(seconds + (state ? state->offset : 0), milliseconds, *local);
}

DWORD GetTimeZoneInformation(TIME_ZONE_INFORMATION* zone) {
    if (!zone) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return TIME_ZONE_ID_INVALID;
    }
    tzset();
    const time_t now = NowSeconds().first;
    struct tm local {};
    std::optional<ZoneYear> year;
    if (localtime_r(&now, &local))
        year = ZoneYearOf(local.tm_year + 1900);
    if (!year) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return TIME_ZONE_ID_INVALID;
    }
    FillZone(*year, *zone);
    if (zone->DaylightDate.wMonth == 0)
        return TIME_ZONE_ID_UNKNOWN;
    return local.tm_isdst > 0 ? TIME_ZONE_ID_DAYLIGHT : TIME_ZONE_ID_STANDARD;
}

BOOL GetTimeZoneInformationForYear(USHORT year, const void* dynamicZone, TIME_ZONE_INFORMATION* zone) {
    if (dynamicZone || !zone || year < 1 || year > 9999)
        return Fail(ERROR_INVALID_PARAMETER);
    tzset();
    const std::optional<ZoneYear> scanned = ZoneYearOf(year);
    if (!scanned)
        return Fail(ERROR_INVALID_PARAMETER);
    FillZone(*scanned, *zone);
    return TRUE;
}

BOOL SystemTimeToTzSpecificLocalTime(const TIME_ZONE_INFORMATION* zone, const SYSTEMTIME* utc,
                                     SYSTEMTIME* local) {
    if (zone)
        return Fail(ERROR_INVALID_PARAMETER);
    if (!utc || !local || !IsValidSystemTime(*utc))
        return Fail(ERROR_INVALID_PARAMETER);
    tzset();
    const time_t instant = SecondsOf(*utc);
    const std::optional<ZoneState> state = StateAt(instant);
    if (!state || !ToSystemTime(instant + state->offset, utc->wMilliseconds, *local))
        return Fail(ERROR_INVALID_PARAMETER);
    return TRUE;
}

BOOL TzSpecificLocalTimeToSystemTime(const TIME_ZONE_INFORMATION* zone, const SYSTEMTIME* local,
                                     SYSTEMTIME* utc) {
    if (zone)
        return Fail(ERROR_INVALID_PARAMETER);
    if (!local || !utc || !IsValidSystemTime(*local))
        return Fail(ERROR_INVALID_PARAMETER);
    tzset();
    // The offsets a day either side bound every reading of one wall time (zones change at most once a
    // day); a reading is right when its instant shows that wall time.
    const time_t wall = SecondsOf(*local);
    const std::optional<ZoneState> before = StateAt(wall - kSecondsPerDay);
    const std::optional<ZoneState> after = StateAt(wall + kSecondsPerDay);
    if (!before || !after)
        return Fail(ERROR_INVALID_PARAMETER);
    auto reads = [wall](time_t instant) {
        const std::optional<ZoneState> state = StateAt(instant);
        return state && instant + state->offset == wall;
    };
    const time_t early = wall - std::max(before->offset, after->offset);
    const time_t late = wall - std::min(before->offset, after->offset);
    time_t instant = wall - before->offset;
    if (reads(early))
        instant = early;
    else if (reads(late))
        instant = late;
    if (!ToSystemTime(instant, local->wMilliseconds, *utc))
        return Fail(ERROR_INVALID_PARAMETER);
    return TRUE;
}

namespace vlm {
void SetSystemClockForTesting(std::optional<std::chrono::system_clock::time_point> now) {
    std::lock_guard lock(clockMutex);
    pinnedNow = now;
}
} // namespace vlm
