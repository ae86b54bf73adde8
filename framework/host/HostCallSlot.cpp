/*
 * Passes one request at a time from calling threads to a serving thread through three events and
 * the slot's plain fields. A caller holds the slot from the moment its first wait succeeds until
 * ServeHostCallSlot sets the free event again. The request and argument need no lock, because the
 * events order every access to them.
 */
#include "framework/host/HostCallSlot.h"

#include <atomic>
#include <cstdint>

namespace {
HANDLE ToHandle(DWORD value) {
    return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(value));
}

// 0 for a handle whose value does not fit a slot's field (it is closed then).
DWORD FieldOf(HANDLE handle) {
    auto value = reinterpret_cast<uintptr_t>(handle);
    // Cutting a wide value to 32 bits would name another handle. The 0 returned instead equals
    // what a failed CreateEventA gives, so OpenHostCallSlot needs one test for both.
    if (value > UINT32_MAX) {
        CloseHandle(handle);
        return 0;
    }
    return static_cast<DWORD>(value);
}

std::atomic_ref<LONG> Busy(KVBHostCallSlot& slot) {
    return std::atomic_ref<LONG>(slot.busy);
}
} // namespace

LONG KVBCallOnHostThread(KVBHostCallSlot* slot, void* request, LONG argument) {
    if (!slot)
        return 0;
    // Unopened events make this wait fail, so the call returns before it touches the slot.
    const HANDLE admit[] = {ToHandle(slot->freeEvent), ToHandle(slot->doneEvent)};
    if (WaitForMultipleObjects(2, admit, TRUE, INFINITE) != WAIT_OBJECT_0)
        return 0;
    ResetEvent(admit[1]);
    slot->request = request;
    slot->argument = argument;
    SetEvent(ToHandle(slot->requestEvent));
    WaitForSingleObject(admit[1], INFINITE);
    return 1;
}

namespace vlm {
bool OpenHostCallSlot(KVBHostCallSlot& slot) {
    slot = {};
    slot.freeEvent = FieldOf(CreateEventA(nullptr, FALSE, TRUE, nullptr));
    slot.requestEvent = FieldOf(CreateEventA(nullptr, FALSE, FALSE, nullptr));
    slot.doneEvent = FieldOf(CreateEventA(nullptr, TRUE, TRUE, nullptr));
    if (slot.freeEvent && slot.requestEvent && slot.doneEvent)
        return true;
    CloseHostCallSlot(slot);
    return false;
}

void CloseHostCallSlot(KVBHostCallSlot& slot) {
    for (DWORD event : {slot.freeEvent, slot.requestEvent, slot.doneEvent})
        if (event)
            CloseHandle(ToHandle(event));
    slot = {};
}

HANDLE HostCallRequestEvent(const KVBHostCallSlot& slot) {
    return ToHandle(slot.requestEvent);
}

void ServeHostCallSlot(KVBHostCallSlot& slot, const std::function<void(void* request, LONG argument)>& run) {
    Busy(slot).store(1);
    try {
        run(slot.request, slot.argument);
    } catch (...) {
        // The caller is released all the same: it has no other way out of its wait.
    }
    Busy(slot).store(0);
    // The fields are cleared before the free event is set: after that the next caller may already
    // have stored its request, and a late clear would wipe it.
    slot.argument = 0;
    slot.request = nullptr;
    SetEvent(ToHandle(slot.doneEvent));
    SetEvent(ToHandle(slot.freeEvent));
}
} // namespace vlm
