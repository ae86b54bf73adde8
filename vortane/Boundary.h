// Multipart boundaries made from a nesting level and the clock.
#pragma once

#include <cstdint>
#include <string>

namespace vlm {
// The 43-character boundary for level (0 or more) at time now (seconds since 1970):
// "----=_NextPart_", the level as three decimal digits (its last three digits from 1000 up), "_",
// the four lowest decimal digits of now lowest first, "_", nine hexadecimal digits of now lowest
// first, ".", nine hexadecimal digits of unique, a 36-bit value.
std::string MakeBoundary(int32_t level, int64_t now, uint64_t unique);

// The same with a unique part no other boundary of this process had: a per-process counter spread
// over 36 bits from a random start, so boundaries made within one second never repeat.
std::string MakeBoundary(int32_t level, int64_t now);
} // namespace vlm
