// The process's count of component failures: a processor that fails while its rule goes on (Safe 0)
// adds one, and a command that runs rules reads the count before and after each message to say how many
// of that message's components failed. One count per process, shared by every library; thread safe.
#pragma once

#include <cstdint>

namespace vlm {

void CountComponentFailure();
std::uint64_t ComponentFailureCount();

} // namespace vlm
