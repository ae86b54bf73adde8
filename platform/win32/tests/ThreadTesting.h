// Starting test code on platform threads, with bounded waits so that a fault fails instead of hanging.
#pragma once

#include "platform/win32/Synch.h"
#include "platform/win32/Thread.h"

#include <functional>
#include <memory>

namespace vlm::testing {
// Long enough never to end a wait that is going to succeed.
inline constexpr DWORD kLongWait = 10000;
// For checking that a thread is still blocked: the wait cannot succeed whatever the timing.
inline constexpr DWORD kShortWait = 50;

// Runs body on a new thread; the handle is signalled when it returns, with its result as exit code.
inline HANDLE StartThread(std::function<DWORD()> body, DWORD flags = 0, DWORD* threadId = nullptr) {
    auto* owned = new std::function<DWORD()>(std::move(body));
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](LPVOID p) -> DWORD {
            std::unique_ptr<std::function<DWORD()>> body(static_cast<std::function<DWORD()>*>(p));
            return (*body)();
        },
        owned, flags, threadId);
    if (!thread)
        delete owned;
    return thread;
}

// Waits (bounded) for the thread to end and answers its exit code, or STILL_ACTIVE.
inline DWORD Join(HANDLE thread) {
    DWORD code = STILL_ACTIVE;
    if (WaitForSingleObject(thread, kLongWait) == WAIT_OBJECT_0)
        GetExitCodeThread(thread, &code);
    CloseHandle(thread);
    return code;
}
} // namespace vlm::testing
