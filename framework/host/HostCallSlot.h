// Call slots: how a thread hands one request to a thread that serves it, and waits until it is done.
//
// A slot is shared by any number of callers and the one thread that serves it. Three events carry
// the hand-over:
//     free     auto-reset, created signalled: taking it is the right to place one request;
//     request  auto-reset, created not signalled: set by the caller once the request is placed;
//     done     manual-reset, created signalled: cleared by the caller, set by the server when the
//              request is finished.
// A caller waits for free and done at once, clears done, stores the request pointer and argument,
// sets request and waits for done. The server, having run the request, clears busy, the argument
// and the pointer, then sets done and after it free, so the next caller finds the slot empty.
//
// A table of slots is an array: slot k is table[k]. The event handles are kept in 32-bit fields (the
// platform's handle values fit); the request pointer is pointer-sized, so a slot takes 24 bytes on a
// 32-bit build and 32 on a 64-bit one.
#pragma once

#include "platform/win32/Synch.h"

#include <cstddef>
#include <functional>

struct KVBHostCallSlot {
    LONG busy;       // nonzero while the server runs a request
    DWORD freeEvent; // handle values
    DWORD requestEvent;
    DWORD doneEvent;
    LONG argument;
    void* request;
};

static_assert(offsetof(KVBHostCallSlot, busy) == 0 && offsetof(KVBHostCallSlot, freeEvent) == 4 &&
              offsetof(KVBHostCallSlot, requestEvent) == 8 && offsetof(KVBHostCallSlot, doneEvent) == 12 &&
              offsetof(KVBHostCallSlot, argument) == 16 &&
              offsetof(KVBHostCallSlot, request) == (sizeof(void*) == 4 ? 20 : 24));

// Hands request and argument to the thread serving slot and returns 1 once that thread has finished
// the request. It waits without time-out and serves no window messages meanwhile: a server that never
// runs the slot blocks the caller for ever, and the serving thread must never call it for its own
// slots. 0 at once for a null slot or one whose events are not open.
LONG KVBCallOnHostThread(KVBHostCallSlot* slot, void* request, LONG argument);

namespace vlm {
// The serving side. A thread that owns a table opens each slot, waits for the request events of
// its slots (HostCallRequestEvent) and, for each one its wait took, calls ServeHostCallSlot.

// Creates the slot's events in their starting states and clears the other fields. False, with the
// slot cleared and nothing left open, when an event cannot be made.
bool OpenHostCallSlot(KVBHostCallSlot& slot);
// Closes the events and clears the slot. No caller may be using it.
void CloseHostCallSlot(KVBHostCallSlot& slot);
HANDLE HostCallRequestEvent(const KVBHostCallSlot& slot);
// Runs the request placed in slot as run(request pointer, argument), busy set meanwhile, then
// releases the slot to its caller and to the next one, also when run throws.
void ServeHostCallSlot(KVBHostCallSlot& slot, const std::function<void(void* request, LONG argument)>& run);
} // namespace vlm
