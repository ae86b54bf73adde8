// The "Timeouts" slider of the drivers' pages: positions 1 to 10, each 30 seconds of time limit.
#pragma once

#include "platform/com/Types.h"

#include <string>

inline constexpr int kKVBDriverTimeoutMinPosition = 1;
inline constexpr int kKVBDriverTimeoutMaxPosition = 10;
inline constexpr LONG kKVBDriverTimeoutStep = 30000;

// The slider position of a stored limit in milliseconds: limit / 30000 brought into 1 to 10.
int KVBDriverTimeoutPosition(LONG milliseconds);
// The text beside the slider: position × 30 seconds as "%d seconds" under a minute, else "%d minute"
// or "%d minutes", followed by " %d seconds" when the seconds are not whole minutes.
std::string KVBDriverTimeoutText(int position);
