// The limits of one HTTP manager, each with its reason; tests pass small ones.
#pragma once

#include <cstddef>

// A document becomes the text of a script variable, which the output processors bound at this size
// too: larger answers are no longer text a rule hands on.
inline constexpr std::size_t kKVBHTTPMaxDocumentBytes = 8u << 20;
// Every document of a run stays in memory until the run hands them out: many large answers together
// must not exhaust the process.
inline constexpr std::size_t kKVBHTTPMaxHeldBytes = 256u << 20;
// Transfers on the wire at once: each holds a socket and buffers, and the sessions past it wait their
// turn (the same number the running mode admits sessions to).
inline constexpr long kKVBHTTPMaxTransfers = 50;
// Redirections followed for one address: a loop of redirections ends here.
inline constexpr int kKVBHTTPMaxRedirects = 10;
// Sessions admitted while the manager runs in mode 1.
inline constexpr std::size_t kKVBHTTPRunningSessionCap = 50;

struct KVBHTTPLimits {
    std::size_t documentBytes = kKVBHTTPMaxDocumentBytes;
    std::size_t heldBytes = kKVBHTTPMaxHeldBytes;
    long transfers = kKVBHTTPMaxTransfers;
};
