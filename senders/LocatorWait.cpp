/*
 * Polls readState until the lookup finishes, a read fails or the limit passes, reporting the last
 * two through report. Times are whole seconds.
 */
#include "senders/LocatorWait.h"

#include "senders/LocatorPrograms.h"

#include <cstdint>

KVBLocatorWait KVBWaitForLocator(const std::function<HRESULT(LONG*)>& readState, LONG limitSeconds,
                                 KVBPollClock& clock, const std::string& failure,
                                 const std::function<void(const std::string&, HRESULT)>& report) {
    KVBLocatorWait wait;
    const std::int64_t start = static_cast<std::int64_t>(clock.Milliseconds() / 1000);
    for (;;) {
        LONG state = 0;
        const HRESULT hr = readState(&state);
        if (FAILED(hr)) {
            report(failure, hr);
            wait.reported = true;
            return wait;
        }
        wait.finished = state == kKVBLocatorFinished;
        const std::int64_t elapsed = static_cast<std::int64_t>(clock.Milliseconds() / 1000) - start;
        // The comparison is strict: with a limit of 5, an elapsed 5 goes on and 6 gives up. A
        // start at 10.9 s counts as 10, so 11.0 s already makes one second.
        if (elapsed > limitSeconds) {
            report("Timeout. " + failure, E_FAIL);
            wait.reported = true;
            return wait;
        }
        clock.Sleep(kKVBPollInterval);
        if (wait.finished)
            return wait;
    }
}
