/*
 * Converts between a time limit, a slider position and the text shown for it.
 */
#include "senders/DriverTimeout.h"

#include <algorithm>

int KVBDriverTimeoutPosition(LONG milliseconds) {
    // The division drops the remainder before clamping: 75000 gives 2, 0 gives 1, 600000 gives 20
    // and so 10.
    return std::clamp<LONG>(milliseconds / kKVBDriverTimeoutStep, kKVBDriverTimeoutMinPosition,
                            kKVBDriverTimeoutMaxPosition);
}

std::string KVBDriverTimeoutText(int position) {
    const int seconds = position * static_cast<int>(kKVBDriverTimeoutStep / 1000);
    if (seconds < 60)
        return std::to_string(seconds) + " seconds";
    const int minutes = seconds / 60;
    std::string text = std::to_string(minutes) + (minutes == 1 ? " minute" : " minutes");
    // Position 5 is 150 seconds, shown as "2 minutes 30 seconds".
    if (seconds % 60 != 0)
        text += " " + std::to_string(seconds % 60) + " seconds";
    return text;
}
