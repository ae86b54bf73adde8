#include "platform/win32/Window.h"
#include "platform/win32/Kernel.h"

#include <unistd.h>
#include <unordered_map>

namespace {
using vlm::KernelLock;

// Under KernelMutex; never destroyed, since threads still running at exit use it.
struct WindowTable {
    std::unordered_map<HWND, std::shared_ptr<vlm::WindowRecord>> windows;
    std::uintptr_t last = 0x10000;
};

WindowTable& table() {
    static WindowTable* t = new WindowTable;
    return *t;
}

std::shared_ptr<vlm::WindowRecord> FindOrFail(HWND hwnd) {
    auto window = vlm::FindWindow(hwnd);
    if (!window)
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return window;
}

// Forgets a destroyed window and what its thread still holds for it.
void Forget(KernelLock& lock, vlm::ThreadState& owner, HWND hwnd) {
    table().windows.erase(hwnd);
    std::erase_if(owner.posted, [&](const MSG& m) { return m.hwnd == hwnd; });
    std::erase_if(owner.sent, [&](const std::shared_ptr<vlm::SentMessage>& m) {
        if (m->hwnd != hwnd)
            return false;
        vlm::Reply(lock, *m, 0);
        return true;
    });
}

LONG_PTR UserData(HWND hwnd, int index, const LONG_PTR* value) {
    KernelLock lock;
    auto window = FindOrFail(hwnd);
    if (!window)
        return 0;
    if (index != GWLP_USERDATA) {
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
    LONG_PTR old = window->userData;
    if (value)
        window->userData = *value;
    return old;
}
} // namespace

std::shared_ptr<vlm::WindowRecord> vlm::FindWindow(HWND hwnd) {
    auto it = table().windows.find(hwnd);
    // A window made by a thread after it ended (from a thread-exit hook) is never served.
    if (it == table().windows.end() || it->second->owner->ended)
        return nullptr;
    return it->second;
}

void vlm::DropThreadWindows(ThreadState& thread) {
    std::erase_if(table().windows, [&](const auto& entry) { return entry.second->owner.get() == &thread; });
}

HWND vlm::CreateMessageWindow(WNDPROC procedure) {
    if (!procedure) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    ThreadState& self = CurrentThread();
    KernelLock lock;
    auto window = std::make_shared<WindowRecord>();
    window->hwnd = reinterpret_cast<HWND>(table().last += 2);
    window->owner = self.shared_from_this();
    window->procedure = procedure;
    table().windows.emplace(window->hwnd, window);
    return window->hwnd;
}

BOOL DestroyWindow(HWND hwnd) {
    vlm::ThreadState& self = vlm::CurrentThread();
    KernelLock lock;
    auto window = FindOrFail(hwnd);
    if (!window)
        return FALSE;
    if (window->owner.get() != &self) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (window->destroying)
        return TRUE;
    window->destroying = true;
    lock.unlock();
    window->procedure(hwnd, WM_DESTROY, 0, 0);
    lock.lock();
    Forget(lock, self, hwnd);
    return TRUE;
}

BOOL IsWindow(HWND hwnd) {
    KernelLock lock;
    return vlm::FindWindow(hwnd) ? TRUE : FALSE;
}

DWORD GetWindowThreadProcessId(HWND hwnd, LPDWORD processId) {
    KernelLock lock;
    auto window = FindOrFail(hwnd);
    if (!window)
        return 0;
    if (processId)
        *processId = static_cast<DWORD>(getpid());
    return window->owner->id;
}

LONG_PTR GetWindowLongPtrA(HWND hwnd, int index) {
    return UserData(hwnd, index, nullptr);
}

LONG_PTR GetWindowLongPtrW(HWND hwnd, int index) {
    return UserData(hwnd, index, nullptr);
}

LONG_PTR SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value) {
    return UserData(hwnd, index, &value);
}

LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value) {
    return UserData(hwnd, index, &value);
}

LRESULT DefWindowProcA(HWND hwnd, UINT message, WPARAM, LPARAM) {
    if (message == WM_CLOSE)
        DestroyWindow(hwnd);
    return 0;
}

LRESULT DefWindowProcW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(hwnd, message, wParam, lParam);
}
