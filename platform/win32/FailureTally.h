// The process's count of component failures: a processor that fails while its rule goes on (Safe 0)
// adds one, and a command that runs rules reads the count before and after each message to say how many
// of that message's components failed. One count per process, shared by every library; thread safe.
//
// A component that cannot take part in the rule script being made as it is configured (a file it needs
// is missing, a variable it names cannot stand in a script) logs why and counts a script failure on the
// thread that makes the script. The rule then runs without it, so the script's maker carries the count
// into the script, and each message the rule takes adds it to the component failures.
#pragma once

#include <cstdint>

namespace vlm {

void CountComponentFailure(std::uint64_t failures = 1);
std::uint64_t ComponentFailureCount();

void CountScriptFailure();
// The script failures counted on the calling thread so far.
std::uint64_t ScriptFailureCount();

} // namespace vlm
