// The wait of a locator driver for its program's lookup: the lookup state is read, the time limit
// checked, then one polling pause passes before a finished state is taken, so every wait lasts at
// least one pause. The limit is counted in whole seconds: a limit of 0 gives up in the first pass in
// which the clock has moved on by a second.
#pragma once

#include "platform/com/Types.h"
#include "senders/PollClock.h"

#include <functional>
#include <string>

struct KVBLocatorWait {
    // The last state read was the finished one.
    bool finished = false;
    // A failed state read or the time limit was reported.
    bool reported = false;
};

// readState is asked once per pass; a failed read (its out value not taken) is reported as
// "failure" with its code and ends the wait, and so is a time limit passed ("Timeout. " failure,
// E_FAIL). Once the limit is reported the state read in the same pass still counts.
KVBLocatorWait KVBWaitForLocator(const std::function<HRESULT(LONG*)>& readState, LONG limitSeconds,
                                 KVBPollClock& clock, const std::string& failure,
                                 const std::function<void(const std::string&, HRESULT)>& report);
