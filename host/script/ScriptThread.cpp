#include "host/script/ScriptThread.h"

#include "platform/win32/MessageQueue.h"
#include "platform/win32/Thread.h"

#include <utility>

namespace vlm {
namespace {
// Private to the thread's window class (the WM_APP range), so no library's message can mean it.
constexpr UINT kRunTaskMessage = WM_APP + 1;
} // namespace

ScriptThread::~ScriptThread() {
    Stop();
}

bool ScriptThread::SetHandler(Table table, std::size_t slot, RequestHandler handler) {
    if (slot >= kSlotsPerTable)
        return false;
    std::size_t index = (table == Table::Spare ? 0 : kSlotsPerTable) + slot;
    RequestHandler old;
    {
        std::lock_guard lock(handlersMutex_);
        old = std::exchange(handlers_[index], std::move(handler));
    }
    // old goes out of scope here, outside the lock: its captures may take locks of their own.
    return true;
}

HRESULT ScriptThread::Start() {
    if (thread_)
        return S_FALSE;
    if (!OpenSlots())
        return E_OUTOFMEMORY;
    thread_ = CreateThread(nullptr, 0, &Main, this, 0, nullptr);
    if (!thread_) {
        CloseEvents();
        return E_OUTOFMEMORY;
    }
    // The thread ends at once when it cannot make its window.
    const HANDLE started[] = {ready_, thread_};
    if (WaitForMultipleObjects(2, started, FALSE, INFINITE) != WAIT_OBJECT_0) {
        WaitForSingleObject(thread_, INFINITE);
        CloseHandle(std::exchange(thread_, nullptr));
        CloseEvents();
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

void ScriptThread::Stop() {
    if (!thread_)
        return;
    SetEvent(stop_);
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(std::exchange(thread_, nullptr));
    CloseEvents();
}

bool ScriptThread::OpenSlots() {
    ready_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    stop_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    bool opened = ready_ && stop_;
    for (KVBHostCallSlot& slot : slots_)
        opened = vlm::OpenHostCallSlot(slot) && opened;
    if (!opened)
        CloseEvents();
    return opened;
}

void ScriptThread::CloseEvents() {
    for (KVBHostCallSlot& slot : slots_)
        vlm::CloseHostCallSlot(slot);
    for (HANDLE* event : {&ready_, &stop_})
        if (*event)
            CloseHandle(std::exchange(*event, nullptr));
}

DWORD ScriptThread::Main(LPVOID self) {
    return static_cast<ScriptThread*>(self)->Run();
}

bool ScriptThread::RunTask(const std::function<void()>& task) {
    const HWND window = window_.load();
    return window && SendMessageA(window, kRunTaskMessage, reinterpret_cast<WPARAM>(&task), 0) == 1;
}

LRESULT ScriptThread::Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kRunTaskMessage && wParam) {
        (*reinterpret_cast<const std::function<void()>*>(wParam))();
        return 1;
    }
    auto* self = reinterpret_cast<ScriptThread*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    if (!self || (message != WM_KVB_SPARE_TABLE && message != WM_KVB_CALL_TABLE))
        return DefWindowProcA(hwnd, message, wParam, lParam);
    auto* table = reinterpret_cast<KVBHostCallSlot**>(wParam);
    if (!table)
        return 0;
    *table = &self->slots_[message == WM_KVB_SPARE_TABLE ? 0 : kSlotsPerTable];
    return 1;
}

DWORD ScriptThread::Run() {
    HWND window = vlm::CreateMessageWindow(&Procedure);
    if (!window)
        return 1;
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    threadId_ = GetCurrentThreadId();
    window_ = window;
    SetEvent(ready_);

    // The stop event first: it wins over requests signalled at the same time. The request events
    // follow in turn order, starting after the slot served last, so one wait finds the next request
    // and every other slot waiting gets its turn before a slot is served again.
    std::array<HANDLE, 1 + kSlotCount> waits{stop_};
    const auto count = static_cast<DWORD>(waits.size());
    std::size_t next = 0; // the slot whose turn comes first
    for (;;) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&msg);
        for (std::size_t k = 0; k < kSlotCount; ++k)
            waits[1 + k] = vlm::HostCallRequestEvent(slots_[(next + k) % kSlotCount]);
        DWORD which = MsgWaitForMultipleObjects(count, waits.data(), FALSE, INFINITE, QS_ALLINPUT);
        if (which == WAIT_OBJECT_0 || which == WAIT_FAILED)
            break;
        if (which >= WAIT_OBJECT_0 + count)
            continue;
        const std::size_t served = (next + (which - WAIT_OBJECT_0 - 1)) % kSlotCount;
        Serve(served);
        next = (served + 1) % kSlotCount;
    }
    window_ = nullptr;
    threadId_ = 0;
    DestroyWindow(window);
    return 0;
}

void ScriptThread::Serve(std::size_t index) {
    RequestHandler handler;
    {
        std::lock_guard lock(handlersMutex_);
        handler = handlers_[index];
    }
    vlm::ServeHostCallSlot(slots_[index], [&](void* request, LONG argument) {
        if (handler)
            handler(request, argument);
    });
}

} // namespace vlm
