// The pseudo-random generator of the Windows C runtime, whose range and sequence names drawn by the
// system rely on: values 0 to 32767 from the runtime's linear congruence (state × 214013 + 2531011,
// bits 16 to 30 of the new state). One generator per process, seeded once on first use from the time
// and the process id, so that two host starts do not draw the same names. Thread safe.
#pragma once

namespace vlm {
inline constexpr int kCrtRandMax = 32767;

// The next value, 0 to kCrtRandMax.
int CrtRand();
// Restarts the process's sequence from seed, as srand does (tests use it to repeat a sequence).
void CrtSrand(unsigned seed);
} // namespace vlm
