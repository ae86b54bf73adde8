// KVBReceiveSpin: whether a read about to sleep should poll its socket a short while first. A
// thread asleep on a socket runs again only once its core, idle meanwhile, has been woken too; on a
// virtual machine that costs tens of microseconds, a good part of what a peer on the same host takes
// to answer. So while answers keep coming within kSpinLimit, a read polls that long before it
// sleeps. Answers that take longer (a peer across a network) stop it: after each miss it skips
// twice as many reads as after the last one, up to kMaxSkipped, and a hit starts over.
#pragma once

#include <chrono>

class KVBReceiveSpin {
public:
    // About the time a peer on the same host takes to be woken and answer: a server a RETR, a client
    // its next command once it has read a message.
    static constexpr std::chrono::microseconds kSpinLimit{200};
    // A peer that never answers within the limit costs one spin per this many reads.
    static constexpr unsigned kMaxSkipped = 256;

    // Whether this read spins; counts the reads skipped.
    bool Due();
    void Hit() { skip_ = skipped_ = 0; }
    void Miss();

private:
    // Reads to skip before the next spin, and those skipped since the last miss.
    unsigned skip_ = 0;
    unsigned skipped_ = 0;
};
