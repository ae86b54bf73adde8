// Threads: start, identity, exit code.
//
// Every thread that calls into the platform has an identifier (nonzero, never reused), whether it
// was started by CreateThread or not. When a thread ends, the mutexes it owns are abandoned, its
// windows are destroyed (without WM_DESTROY: their procedures are not called any more), messages
// still queued for it are dropped and messages sent to it and not yet served answer 0 to their
// senders.
#pragma once

#include "platform/win32/Handles.h"

using LPTHREAD_START_ROUTINE = DWORD (*)(LPVOID parameter);

inline constexpr DWORD CREATE_SUSPENDED = 0x00000004;
inline constexpr DWORD STACK_SIZE_PARAM_IS_A_RESERVATION = 0x00010000;
inline constexpr DWORD STILL_ACTIVE = 259;

// Runs start(parameter) on a new thread and answers a handle to it, which is signalled when the
// thread has ended, after its mutexes, windows and queue were given up. The routine's result is the
// exit code. A stackSize of 0 takes the default size. CREATE_SUSPENDED holds the thread before the
// routine until ResumeThread. Null with ERROR_NOT_ENOUGH_MEMORY when no thread can be started;
// ERROR_INVALID_PARAMETER for a null start routine or other creation flags.
HANDLE CreateThread(LPSECURITY_ATTRIBUTES attributes, SIZE_T stackSize, LPTHREAD_START_ROUTINE start,
                    LPVOID parameter, DWORD creationFlags, LPDWORD threadId);
// Lets a thread created suspended run. The suspend count before the call (1 or 0), or
// 0xFFFFFFFF with ERROR_INVALID_HANDLE.
DWORD ResumeThread(HANDLE thread);
// STILL_ACTIVE while the thread runs, then the exit code.
BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode);
DWORD GetCurrentThreadId();
