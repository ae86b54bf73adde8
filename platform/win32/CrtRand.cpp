#include "platform/win32/CrtRand.h"

#include <mutex>
#include <random>

namespace vlm {
namespace {
struct Generator {
    std::mutex lock;
    std::mt19937 engine{std::random_device{}()};
};

Generator& TheGenerator() {
    static Generator generator;
    return generator;
}
} // namespace

int CrtRand() {
    Generator& g = TheGenerator();
    std::lock_guard guard(g.lock);
    // The top 15 bits of a 32-bit draw: uniform over 0..32767.
    return static_cast<int>(g.engine() >> 17);
}

void CrtSrand(unsigned seed) {
    Generator& g = TheGenerator();
    std::lock_guard guard(g.lock);
    g.engine.seed(seed);
}
} // namespace vlm
