// The millisecond clock and sleeping.
#pragma once

#include "platform/com/Types.h"

// Milliseconds on a monotonic clock, wrapping at 2^32 like the platform's tick count.
DWORD GetTickCount();
ULONGLONG GetTickCount64();
// Gives up the rest of the time slice for 0; never returns for INFINITE. Serves no messages.
void Sleep(DWORD milliseconds);
