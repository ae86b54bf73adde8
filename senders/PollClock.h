// KVBPollClock: the time and the pause of a driver that waits for a sibling program by asking its
// state again and again. Production waits with the steady clock; tests hand in a clock of their own so
// that no wait takes real time.
#pragma once

#include <cstdint>

class KVBPollClock {
public:
    virtual ~KVBPollClock() = default;
    // Milliseconds of a clock that never goes back; only differences are read.
    virtual std::uint64_t Milliseconds() = 0;
    virtual void Sleep(std::uint32_t milliseconds) = 0;
};

// The pause between two state queries: the programs are not told when a query is done, and ten
// questions a second keep the wait short without keeping the program from its work.
inline constexpr std::uint32_t kKVBPollInterval = 100;

// The steady clock and a real sleep; shared by every driver of the process.
KVBPollClock& KVBSystemPollClock();
