// The state behind waits, threads, windows and message queues (for the platform's own sources).
//
// One mutex guards every waitable object, every thread's queue and the window table, so that a wait
// for all can test several objects and take them in one step, and a wait for objects or input sees
// both at one moment. Each thread sleeps on a futex word of its own; whoever changes what a thread
// may be waiting for wakes it (Wake), and the wake is delivered once the mutex is released, so the
// woken thread finds the mutex free instead of running only to block on it. A thread that is not
// asleep is not woken: it looks at what changed before it sleeps.
#pragma once

#include "platform/win32/Handles.h"
#include "platform/win32/MessageQueue.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

namespace vlm {
struct ThreadState;

std::mutex& KernelMutex();

// Holds KernelMutex from construction until unlock or destruction; the wakes asked for under it are
// delivered right after each release.
class KernelLock {
public:
    KernelLock() : lock_(KernelMutex()) {}
    ~KernelLock() {
        if (lock_.owns_lock())
            unlock();
    }
    KernelLock(const KernelLock&) = delete;
    KernelLock& operator=(const KernelLock&) = delete;

    void lock() { lock_.lock(); }
    void unlock();
    // Releases the mutex and delivers the pending wakes, then sleeps until self is woken (or the
    // deadline passes, or spuriously) and takes the mutex again.
    void Sleep(ThreadState& self);
    void SleepUntil(ThreadState& self, std::chrono::steady_clock::time_point deadline);
    // Wakes thread once the mutex is released. Held.
    void Wake(ThreadState& thread);
    // For waits on condition variables of their own.
    std::unique_lock<std::mutex>& Native() { return lock_; }

private:
    void DeliverWakes();
    void Park(ThreadState& self, const std::chrono::steady_clock::time_point* deadline);

    // A hand-over wakes one thread and an object rarely has more waiters; wakes past these go out
    // at once, under the mutex, which is only slower.
    static constexpr std::size_t kHeldWakes = 4;

    std::unique_lock<std::mutex> lock_;
    // Owning: a woken thread may end, and its state go, as soon as the mutex is free.
    std::array<std::shared_ptr<ThreadState>, kHeldWakes> wakes_;
    std::size_t wakeCount_ = 0;
};

// An object a thread can wait for. Its state is read and changed under KernelMutex only.
struct Waitable : KernelObject {
    // Whether a wait by thread would be satisfied now.
    virtual bool IsSignalled(const ThreadState& thread) const = 0;
    // Takes the signalled object for thread; true when it was an abandoned mutex.
    virtual bool Take(ThreadState&) { return false; }
    // The thread that owns the object ended while holding it.
    virtual void OwnerEnded(KernelLock&) {}
    // Call after every change that may signal the object.
    void WakeWaiters(KernelLock& lock);

    std::vector<ThreadState*> waiters;
};

// A message sent to a window of another thread. The sender is blocked until done.
struct SentMessage {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    ThreadState* sender;
    LRESULT result = 0;
    bool done = false;
};

struct ThreadState : std::enable_shared_from_this<ThreadState> {
    DWORD id = 0;
    // The futex word a sleeping thread waits on: every wake adds one. Read and changed without the
    // mutex.
    std::atomic<uint32_t> wakes{0};
    std::atomic<bool> asleep{false};
    bool ended = false;
    std::vector<std::shared_ptr<Waitable>> owned; // once per mutex it owns
    std::deque<MSG> posted;
    std::deque<std::shared_ptr<SentMessage>> sent;
    bool quitRequested = false;
    int quitCode = 0;
    DWORD newInput = 0; // QS_ bits of input that arrived since the thread last looked at its queue
};

struct WindowRecord {
    HWND hwnd;
    std::shared_ptr<ThreadState> owner;
    WNDPROC procedure;
    LONG_PTR userData = 0;
    bool destroying = false;
};

// Not with KernelMutex held:
// The calling thread's state, made on first use.
ThreadState& CurrentThread();
// A new thread's state, running (so that messages can be posted to it) before the thread starts.
std::shared_ptr<ThreadState> RegisterThread();
// Makes a registered state the calling thread's.
void AdoptThread(std::shared_ptr<ThreadState> state);
// Gives up what the thread holds, as platform/win32/Thread.h describes; a second call does nothing.
void EndThread(ThreadState& thread);

// The rest: under KernelMutex.
std::shared_ptr<ThreadState> FindThread(DWORD id);
std::shared_ptr<WindowRecord> FindWindow(HWND hwnd);
// Forgets the thread's windows; the caller drops its queue.
void DropThreadWindows(ThreadState& thread);
// Finishes a sent message and wakes its sender.
void Reply(KernelLock& lock, SentMessage& message, LRESULT result);

// The objects of one wait, held without allocating: waits run once per hand-over between threads.
struct WaitObjects {
    std::array<std::shared_ptr<Waitable>, MAXIMUM_WAIT_OBJECTS> held; // alive for the whole wait
    std::array<Waitable*, MAXIMUM_WAIT_OBJECTS> objects;
    DWORD count = 0;
    std::span<Waitable* const> View() const { return {objects.data(), count}; }
};

// The waitable objects of count (at most MAXIMUM_WAIT_OBJECTS) handles, or false with the last error
// set: ERROR_INVALID_HANDLE, or ERROR_INVALID_PARAMETER when a wait for all names one object twice.
bool ResolveWaitables(const HANDLE* handles, DWORD count, bool all, WaitObjects& out);
// The wait behind every wait call (see platform/win32/Synch.h), under lock. With input, its answer
// for "input ready" counts as one more condition: alone for a wait for any (WAIT_OBJECT_0 + the
// number of objects, after the objects), together with all objects for a wait for all.
DWORD WaitLocked(KernelLock& lock, ThreadState& self, std::span<Waitable* const> objects, bool all,
                 DWORD milliseconds, const std::function<bool()>* input);
} // namespace vlm
