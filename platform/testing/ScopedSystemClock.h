// The wall clock of GetLocalTime and the zone calls pinned to one UTC instant for a scope.
#pragma once

#include "platform/win32/TimeZone.h"

#include <chrono>

namespace vlm::testing {

class ScopedSystemClock {
public:
    // Seconds since 1970-01-01 00:00:00 UTC.
    explicit ScopedSystemClock(long long unixSeconds) {
        vlm::SetSystemClockForTesting(
            std::chrono::system_clock::time_point(std::chrono::seconds(unixSeconds)));
    }
    ~ScopedSystemClock() { vlm::SetSystemClockForTesting(std::nullopt); }
    ScopedSystemClock(const ScopedSystemClock&) = delete;
    ScopedSystemClock& operator=(const ScopedSystemClock&) = delete;
};

} // namespace vlm::testing
