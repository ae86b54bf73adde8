// Calls to the host's automation object "Velmora.Application". Each call creates the object, makes one
// late-bound call by DISPID and lets the object go, so the program keeps no object between calls.
// Failures come back as one line in words, for the user; a host that serves only another user (its
// automation folder is that user's, or cannot be entered) is told apart from one that is not running.
#pragma once

#include "platform/com/Dispatch.h"
#include "platform/com/VariantHolder.h"

#include <string>
#include <vector>

namespace vlm::probe {

inline constexpr DISPID kDispidSubscribe = 1;
inline constexpr DISPID kDispidUnsubscribe = 2;
inline constexpr DISPID kDispidRules = 3;

struct HostOutcome {
    HRESULT hr = E_FAIL;
    Variant result;
    std::string error; // empty on success
};

// Creates the object and calls its member id with args (in order, not reversed).
HostOutcome CallHostApplication(DISPID id, std::vector<Variant> args = {});

// Whether this process still holds its connection to the host (which holds the dialog's sink).
bool HostConnected();
// Whether the host answers on its socket: a connection of its own, let go at once.
bool HostRuns();

// Has calls the host makes back into this process (the sink's OnData) run on the Qt application's
// thread, from its event loop.
void RunHostCallbacksOnApplicationThread();

} // namespace vlm::probe
