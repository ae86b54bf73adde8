#include "platform/win32/Synch.h"
#include "platform/win32/Kernel.h"

#include <algorithm>
#include <utility>

namespace {
using vlm::KernelLock;
using vlm::ThreadState;

struct Event : vlm::Waitable {
    Event(bool manual, bool set) : manual(manual), set(set) {}
    bool IsSignalled(const ThreadState&) const override { return set; }
    bool Take(ThreadState&) override {
        if (!manual)
            set = false;
        return false;
    }

    const bool manual;
    bool set;
};

struct Mutex : vlm::Waitable {
    bool IsSignalled(const ThreadState& thread) const override { return !owner || owner == &thread; }
    bool Take(ThreadState& thread) override {
        if (owner == &thread) {
            ++count;
            return false;
        }
        owner = &thread;
        count = 1;
        thread.owned.push_back(std::static_pointer_cast<Waitable>(shared_from_this()));
        return std::exchange(abandoned, false);
    }
    void OwnerEnded(vlm::KernelLock& lock) override {
        owner = nullptr;
        count = 0;
        abandoned = true;
        WakeWaiters(lock);
    }

    ThreadState* owner = nullptr;
    unsigned count = 0;
    bool abandoned = false;
};

struct Semaphore : vlm::Waitable {
    Semaphore(LONG count, LONG maximum) : count(count), maximum(maximum) {}
    bool IsSignalled(const ThreadState&) const override { return count > 0; }
    bool Take(ThreadState&) override {
        --count;
        return false;
    }

    LONG count;
    const LONG maximum;
};

// Changes an event under the lock and wakes its waiters.
BOOL ChangeEvent(HANDLE handle, bool set) {
    auto event = vlm::HandleObjectAs<Event>(handle);
    if (!event)
        return FALSE;
    KernelLock lock;
    event->set = set;
    if (set)
        event->WakeWaiters(lock);
    return TRUE;
}

HANDLE NewMutex(BOOL initialOwner) {
    auto mutex = std::make_shared<Mutex>();
    if (initialOwner) {
        ThreadState& self = vlm::CurrentThread();
        KernelLock lock;
        mutex->Take(self);
    }
    return vlm::AddHandle(std::move(mutex));
}

HANDLE NewSemaphore(LONG initialCount, LONG maximumCount) {
    if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return vlm::AddHandle(std::make_shared<Semaphore>(initialCount, maximumCount));
}
} // namespace

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCSTR) {
    return vlm::AddHandle(std::make_shared<Event>(manualReset, initialState));
}

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCWSTR) {
    return vlm::AddHandle(std::make_shared<Event>(manualReset, initialState));
}

BOOL SetEvent(HANDLE event) {
    return ChangeEvent(event, true);
}

BOOL ResetEvent(HANDLE event) {
    return ChangeEvent(event, false);
}

HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCSTR) {
    return NewMutex(initialOwner);
}

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCWSTR) {
    return NewMutex(initialOwner);
}

BOOL ReleaseMutex(HANDLE handle) {
    auto mutex = vlm::HandleObjectAs<Mutex>(handle);
    if (!mutex)
        return FALSE;
    ThreadState& self = vlm::CurrentThread();
    KernelLock lock;
    if (mutex->owner != &self) {
        SetLastError(ERROR_NOT_OWNER);
        return FALSE;
    }
    if (--mutex->count == 0) {
        mutex->owner = nullptr;
        auto it = std::find(self.owned.begin(), self.owned.end(), mutex);
        if (it != self.owned.end())
            self.owned.erase(it);
        mutex->WakeWaiters(lock);
    }
    return TRUE;
}

HANDLE CreateSemaphoreA(LPSECURITY_ATTRIBUTES, LONG initialCount, LONG maximumCount, LPCSTR) {
    return NewSemaphore(initialCount, maximumCount);
}

HANDLE CreateSemaphoreW(LPSECURITY_ATTRIBUTES, LONG initialCount, LONG maximumCount, LPCWSTR) {
    return NewSemaphore(initialCount, maximumCount);
}

BOOL ReleaseSemaphore(HANDLE handle, LONG releaseCount, LPLONG previousCount) {
    auto semaphore = vlm::HandleObjectAs<Semaphore>(handle);
    if (!semaphore)
        return FALSE;
    if (releaseCount <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    KernelLock lock;
    if (releaseCount > semaphore->maximum - semaphore->count) {
        SetLastError(ERROR_TOO_MANY_POSTS);
        return FALSE;
    }
    if (previousCount)
        *previousCount = semaphore->count;
    semaphore->count += releaseCount;
    semaphore->WakeWaiters(lock);
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    return WaitForMultipleObjects(1, &handle, FALSE, milliseconds);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    vlm::WaitObjects objects;
    if (!vlm::ResolveWaitables(handles, count, waitAll, objects))
        return WAIT_FAILED;
    ThreadState& self = vlm::CurrentThread();
    KernelLock lock;
    return vlm::WaitLocked(lock, self, objects.View(), waitAll, milliseconds, nullptr);
}
