/*
 * Supplies the production clock from the standard steady clock, so setting the system time during
 * a wait does not shorten or lengthen it.
 */
#include "senders/PollClock.h"

#include <chrono>
#include <thread>

namespace poll_clock {
class SystemPollClock final : public KVBPollClock {
public:
    std::uint64_t Milliseconds() override {
        return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::steady_clock::now().time_since_epoch())
                                              .count());
    }
    void Sleep(std::uint32_t milliseconds) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
};
} // namespace poll_clock

KVBPollClock& KVBSystemPollClock() {
    // Built on the first call, which C++ guards against concurrent callers; it lives until the
    // process ends.
    static poll_clock::SystemPollClock clock;
    return clock;
}
