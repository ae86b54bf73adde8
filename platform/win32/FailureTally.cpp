#include "platform/win32/FailureTally.h"

#include <atomic>

namespace vlm {
namespace {
std::atomic<std::uint64_t> failures{0};
}

void CountComponentFailure() {
    failures.fetch_add(1, std::memory_order_relaxed);
}

std::uint64_t ComponentFailureCount() {
    return failures.load(std::memory_order_relaxed);
}

} // namespace vlm
