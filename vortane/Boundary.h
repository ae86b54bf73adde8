// Multipart boundaries made from a nesting level and the clock.
#pragma once

#include <cstdint>
#include <string>

namespace vlm {
// The 43-character boundary for level (0 or more) at time now (seconds since 1970):
// "----=_NextPart_", the level as three decimal digits (its last three digits from 1000 up), "_",
// the four lowest decimal digits of now lowest first, "_", nine hexadecimal digits of now lowest
// first, ".", nine hexadecimal digits of the product of two pseudo-random numbers (0 to 32767) from
// a generator seeded with now. Equal arguments give equal boundaries.
std::string MakeBoundary(int32_t level, int64_t now);
} // namespace vlm
