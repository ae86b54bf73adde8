// The pseudo-random generator of the Windows C runtime as the system relies on it: values 0 to
// 32767. One generator per process, seeded once from the system's entropy on first use, so names
// drawn from it differ from run to run; the sequence is our own, not the runtime's. Thread safe.
#pragma once

namespace vlm {
inline constexpr int kCrtRandMax = 32767;

// The next value, 0 to kCrtRandMax.
int CrtRand();
// Restarts the process's sequence from seed (tests use it to repeat a sequence).
void CrtSrand(unsigned seed);
} // namespace vlm
