// Events, mutexes, semaphores and the waits on them (and on thread handles).
//
// Names are ignored: every Create call makes a new object that only its handles reach, and
// ERROR_ALREADY_EXISTS is never reported. Security attributes are ignored.
//
// Waits do not serve messages sent to the waiting thread's windows; MsgWaitForMultipleObjects
// (platform/win32/MessageQueue.h) is the wait that returns for them.
#pragma once

#include "platform/win32/Handles.h"

inline constexpr DWORD INFINITE = 0xFFFFFFFF;
inline constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;

inline constexpr DWORD WAIT_OBJECT_0 = 0x00000000;
inline constexpr DWORD WAIT_ABANDONED = 0x00000080;
inline constexpr DWORD WAIT_ABANDONED_0 = 0x00000080;
inline constexpr DWORD WAIT_TIMEOUT = 0x00000102;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;

// An event is signalled while set. Waiting for an auto-reset event takes the signal: it is reset
// as the wait is satisfied, so one SetEvent releases one waiter. A manual-reset event stays set
// until ResetEvent and releases every waiter.
HANDLE CreateEventA(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState, LPCSTR name);
HANDLE CreateEventW(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState, LPCWSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);

// A mutex is signalled while no thread owns it, and for its owner, which may take it again: each
// successful wait counts one more ownership and each ReleaseMutex gives one back. ReleaseMutex by a
// thread that does not own it fails with ERROR_NOT_OWNER. When the owner ends while it holds the
// mutex, the mutex is abandoned: it is released, and the next wait that takes it answers
// WAIT_ABANDONED_0 + its index instead of WAIT_OBJECT_0 + its index (that thread then owns it).
HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCSTR name);
HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCWSTR name);
BOOL ReleaseMutex(HANDLE mutex);

// A semaphore is signalled while its count is above zero; each satisfied wait takes one from it.
// Fails with ERROR_INVALID_PARAMETER unless 0 <= initialCount <= maximumCount and maximumCount > 0.
HANDLE CreateSemaphoreA(LPSECURITY_ATTRIBUTES attributes, LONG initialCount, LONG maximumCount, LPCSTR name);
HANDLE CreateSemaphoreW(LPSECURITY_ATTRIBUTES attributes, LONG initialCount, LONG maximumCount, LPCWSTR name);
// Adds releaseCount (> 0); fails with ERROR_TOO_MANY_POSTS, changing nothing, past the maximum.
BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LPLONG previousCount);

// WAIT_OBJECT_0 (or WAIT_ABANDONED_0 for an abandoned mutex) once the object is signalled, having
// taken it; WAIT_TIMEOUT when it is not signalled within the time (0: test only; INFINITE: no
// limit); WAIT_FAILED with ERROR_INVALID_HANDLE for a handle that is not a waitable object.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);

// Wait for any (waitAll FALSE): WAIT_OBJECT_0 + i for the lowest index i whose object is signalled,
// having taken only that object. Wait for all (waitAll TRUE): returns only when every object is
// signalled at one moment and then takes them all at once; while any one is not, none is touched
// (an auto-reset event stays set, a free mutex stays free). Its answer is WAIT_OBJECT_0, or
// WAIT_ABANDONED_0 + i for the lowest index of an abandoned mutex among them.
// WAIT_FAILED with ERROR_INVALID_PARAMETER when count is 0 or above MAXIMUM_WAIT_OBJECTS, handles is
// null, or a wait for all names one object twice (also through two handles); with
// ERROR_INVALID_HANDLE when a handle is not a waitable object.
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);
