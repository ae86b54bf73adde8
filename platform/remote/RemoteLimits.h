// What a peer of an automation connection may send, and how long a call waits for its answer.
#pragma once

#include "platform/com/HResult.h"

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace vlm::remote {

// One frame: a data event carries at most 8 MB of filled text, twice that as UTF-16, with its names.
inline constexpr std::size_t kMaxFrameBytes = 40u << 20;
// One frame a client sends a publisher: member names, a rule title, an event's small answer.
inline constexpr std::size_t kMaxClientFrameBytes = 1u << 20;
// Names in one GetIDsOfNames: a member and its named arguments; no dispatch table has more.
inline constexpr std::size_t kMaxNamesPerCall = 64;
// Arguments of one Invoke: no dispatch table member takes more than a dozen.
inline constexpr std::size_t kMaxArgumentsPerCall = 32;
// Objects one side lends the other at once: a few sinks per client; more is a leaking or hostile peer.
inline constexpr std::size_t kMaxLentObjects = 1024;
// Calls of the peer waiting to be run: beyond this the peer floods, and is answered "retry later".
inline constexpr std::size_t kMaxQueuedCalls = 256;
// Clients one publisher serves at once: a handful of watching programs; each costs two threads.
inline constexpr std::size_t kMaxClients = 32;

// How long a call waits for the peer's answer before it fails with RPC_E_TIMEOUT; the environment
// variable VELMORA_AUTOMATION_TIMEOUT_MS, read once, overrides it.
inline constexpr std::chrono::milliseconds kDefaultCallTimeout{30000};
std::chrono::milliseconds DefaultCallTimeout();

} // namespace vlm::remote
