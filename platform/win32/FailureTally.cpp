#include "platform/win32/FailureTally.h"

#include <atomic>

namespace vlm {
namespace {
std::atomic<std::uint64_t> failures{0};
// Per thread: a script is made on one thread, while other threads make theirs.
thread_local std::uint64_t scriptFailures = 0;
} // namespace

void CountComponentFailure(std::uint64_t count) {
    failures.fetch_add(count, std::memory_order_relaxed);
}

std::uint64_t ComponentFailureCount() {
    return failures.load(std::memory_order_relaxed);
}

void CountScriptFailure() {
    ++scriptFailures;
}

std::uint64_t ScriptFailureCount() {
    return scriptFailures;
}

} // namespace vlm
