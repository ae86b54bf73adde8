#include "platform/win32/MessageQueue.h"
#include "platform/win32/Kernel.h"
#include "platform/win32/Time.h"

namespace {
using vlm::KernelLock;
using vlm::ThreadState;

HWND const kNoWindow = reinterpret_cast<HWND>(static_cast<intptr_t>(-1));
constexpr DWORD kPosted = QS_POSTMESSAGE | QS_ALLPOSTMESSAGE;

bool Passes(const MSG& m, HWND hwnd, UINT filterMin, UINT filterMax) {
    if (hwnd == kNoWindow ? m.hwnd != nullptr : hwnd && m.hwnd != hwnd)
        return false;
    return (filterMin == 0 && filterMax == 0) || (m.message >= filterMin && m.message <= filterMax);
}

// Whether the arguments of a retrieval are usable; sets the last error when not. Under the lock.
bool CanRetrieve(LPMSG msg, HWND hwnd) {
    if (!msg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    if (hwnd && hwnd != kNoWindow && !vlm::FindWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    return true;
}

// Serves the first message sent to the calling thread; false when none waits. Under the lock, which
// it releases around the window procedure.
bool ServeSent(KernelLock& lock, ThreadState& self) {
    if (self.sent.empty())
        return false;
    auto message = self.sent.front();
    self.sent.pop_front();
    auto window = vlm::FindWindow(message->hwnd);
    if (!window) {
        vlm::Reply(lock, *message, 0);
        return true;
    }
    WNDPROC procedure = window->procedure;
    lock.unlock();
    LRESULT result = 0;
    try {
        result = procedure(message->hwnd, message->message, message->wParam, message->lParam);
    } catch (...) {
        lock.lock();
        vlm::Reply(lock, *message, 0);
        throw;
    }
    lock.lock();
    vlm::Reply(lock, *message, result);
    return true;
}

// Serves every waiting sent message, then finds the first posted message that passes the filter.
// Under the lock.
bool Look(KernelLock& lock, ThreadState& self, LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax,
          bool remove) {
    while (ServeSent(lock, self)) {
    }
    self.newInput = 0;
    for (auto it = self.posted.begin(); it != self.posted.end(); ++it) {
        if (Passes(*it, hwnd, filterMin, filterMax)) {
            *msg = *it;
            if (remove)
                self.posted.erase(it);
            return true;
        }
    }
    if (!self.quitRequested)
        return false;
    *msg = MSG{nullptr, WM_QUIT,        static_cast<WPARAM>(static_cast<INT_PTR>(self.quitCode)),
               0,       GetTickCount(), {}};
    if (remove)
        self.quitRequested = false;
    return true;
}

void Post(KernelLock& lock, ThreadState& thread, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    thread.posted.push_back(MSG{hwnd, message, wParam, lParam, GetTickCount(), {}});
    thread.newInput |= kPosted;
    lock.Wake(thread);
}

BOOL Get(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax) {
    ThreadState& self = vlm::CurrentThread();
    KernelLock lock;
    if (!CanRetrieve(msg, hwnd))
        return -1;
    while (!Look(lock, self, msg, hwnd, filterMin, filterMax, true))
        lock.Sleep(self);
    return msg->message == WM_QUIT ? FALSE : TRUE;
}

BOOL Peek(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeMessage) {
    ThreadState& self = vlm::CurrentThread();
    KernelLock lock;
    if (!CanRetrieve(msg, hwnd))
        return FALSE;
    return Look(lock, self, msg, hwnd, filterMin, filterMax, removeMessage & PM_REMOVE) ? TRUE : FALSE;
}

LRESULT Dispatch(const MSG* msg) {
    if (!msg || !msg->hwnd)
        return 0;
    ThreadState& self = vlm::CurrentThread();
    KernelLock lock;
    auto window = vlm::FindWindow(msg->hwnd);
    if (!window || window->owner.get() != &self) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    WNDPROC procedure = window->procedure;
    lock.unlock();
    return procedure(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

BOOL PostToWindow(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    ThreadState& self = vlm::CurrentThread();
    KernelLock lock;
    if (!hwnd) {
        Post(lock, self, nullptr, message, wParam, lParam);
        return TRUE;
    }
    auto window = vlm::FindWindow(hwnd);
    if (!window) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    Post(lock, *window->owner, hwnd, message, wParam, lParam);
    return TRUE;
}

BOOL PostToThread(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
    KernelLock lock;
    auto thread = vlm::FindThread(threadId);
    if (!thread) {
        SetLastError(ERROR_INVALID_THREAD_ID);
        return FALSE;
    }
    Post(lock, *thread, nullptr, message, wParam, lParam);
    return TRUE;
}

LRESULT Send(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    ThreadState& self = vlm::CurrentThread();
    KernelLock lock;
    auto window = vlm::FindWindow(hwnd);
    if (!window) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (window->owner.get() == &self) {
        WNDPROC procedure = window->procedure;
        lock.unlock();
        return procedure(hwnd, message, wParam, lParam);
    }
    auto sent = std::make_shared<vlm::SentMessage>(vlm::SentMessage{hwnd, message, wParam, lParam, &self});
    ThreadState& owner = *window->owner;
    owner.sent.push_back(sent);
    owner.newInput |= QS_SENDMESSAGE;
    lock.Wake(owner);
    while (!sent->done)
        if (!ServeSent(lock, self))
            lock.Sleep(self);
    return sent->result;
}
} // namespace

BOOL GetMessageA(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax) {
    return Get(msg, hwnd, filterMin, filterMax);
}

BOOL GetMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax) {
    return Get(msg, hwnd, filterMin, filterMax);
}

BOOL PeekMessageA(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeMessage) {
    return Peek(msg, hwnd, filterMin, filterMax, removeMessage);
}

BOOL PeekMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeMessage) {
    return Peek(msg, hwnd, filterMin, filterMax, removeMessage);
}

LRESULT DispatchMessageA(const MSG* msg) {
    return Dispatch(msg);
}

LRESULT DispatchMessageW(const MSG* msg) {
    return Dispatch(msg);
}

BOOL TranslateMessage(const MSG*) {
    return FALSE;
}

BOOL PostMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return PostToWindow(hwnd, message, wParam, lParam);
}

BOOL PostMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return PostToWindow(hwnd, message, wParam, lParam);
}

BOOL PostThreadMessageA(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
    return PostToThread(threadId, message, wParam, lParam);
}

BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
    return PostToThread(threadId, message, wParam, lParam);
}

void PostQuitMessage(int exitCode) {
    ThreadState& self = vlm::CurrentThread();
    KernelLock lock;
    self.quitRequested = true;
    self.quitCode = exitCode;
    self.newInput |= kPosted;
}

LRESULT SendMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return Send(hwnd, message, wParam, lParam);
}

LRESULT SendMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return Send(hwnd, message, wParam, lParam);
}

DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds,
                                DWORD wakeMask) {
    if (count > MAXIMUM_WAIT_OBJECTS - 1 || (count && !handles)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    vlm::WaitObjects objects;
    if (!vlm::ResolveWaitables(handles, count, waitAll, objects))
        return WAIT_FAILED;
    ThreadState& self = vlm::CurrentThread();
    KernelLock lock;
    std::function<bool()> input = [&] { return (self.newInput & wakeMask) != 0; };
    DWORD result = vlm::WaitLocked(lock, self, objects.View(), waitAll, milliseconds, &input);
    bool reportedInput = waitAll ? result != WAIT_TIMEOUT : result == WAIT_OBJECT_0 + count;
    if (reportedInput)
        self.newInput &= ~wakeMask;
    return result;
}
