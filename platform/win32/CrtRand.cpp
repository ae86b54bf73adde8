#include "platform/win32/CrtRand.h"

#include <unistd.h>

#include <cstdint>
#include <ctime>
#include <mutex>

namespace vlm {
namespace {
struct Generator {
    std::mutex lock;
    bool seeded = false;
    uint32_t state = 1;
};

Generator& TheGenerator() {
    static Generator generator;
    return generator;
}

// Time and process id: two hosts started within one second still differ.
uint32_t ProcessSeed() {
    return static_cast<uint32_t>(std::time(nullptr)) ^ (static_cast<uint32_t>(getpid()) << 16) ^
           static_cast<uint32_t>(getpid());
}
} // namespace

int CrtRand() {
    Generator& g = TheGenerator();
    std::lock_guard guard(g.lock);
    if (!g.seeded) {
        g.state = ProcessSeed();
        g.seeded = true;
    }
    g.state = g.state * 214013u + 2531011u;
    return static_cast<int>((g.state >> 16) & 0x7FFF);
}

void CrtSrand(unsigned seed) {
    Generator& g = TheGenerator();
    std::lock_guard guard(g.lock);
    g.state = seed;
    g.seeded = true;
}
} // namespace vlm
