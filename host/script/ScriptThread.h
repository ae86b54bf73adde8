// The host's script thread: the one thread on which the system's script work runs.
//
// Hand-over model. The thread owns a message window (the system object's get_Window) and two tables
// of call slots (framework/host/HostCallSlot.h), made when the thread starts and kept until the object
// is destroyed:
//     WM_USER+3 (wParam: KVBHostCallSlot** to fill, lParam 0)  the spare table
//     WM_USER+5 (wParam: KVBHostCallSlot** to fill, lParam 0)  the call table
// A library object asks for the tables once, with SendMessage from its own thread, and from then on
// hands each request to a slot with KVBCallOnHostThread: it places a pointer to a request block and
// a 32-bit argument in the slot and blocks until the script thread has run it. Which block a slot
// carries is a contract between the library object and the handler the host plugs in for that slot
// (SetHandler); the script executer, for one, uses slots 1, 2, 4 and 5 of the call table.
//
// The thread waits for the request events of all slots and for window messages at once, in one
// wait per request. Requests run one at a time; after each, every other slot with a request
// waiting gets its turn before that slot is served again, and sent messages are answered between
// requests. A request for a
// slot without a handler finishes at once with nothing done, so no caller ever waits for a handler
// that does not exist.
//
// Host code may also hand the thread a task of its own (RunTask): a message private to the window,
// sent and so answered between requests, which runs the task and then lets the sender go.
//
// Callers block without serving their own messages, so no handler may hand a request back to this
// thread's slots, and the thread is stopped only once no caller uses the slots any more: a request
// placed after Stop waits for ever.
#pragma once

#include "framework/host/HostCallSlot.h"
#include "platform/com/HResult.h"
#include "platform/win32/Window.h"

#include <array>
#include <atomic>
#include <functional>
#include <mutex>

namespace vlm {

inline constexpr UINT WM_KVB_SPARE_TABLE = WM_USER + 3;
inline constexpr UINT WM_KVB_CALL_TABLE = WM_USER + 5;

class ScriptThread {
public:
    enum class Table { Spare, Calls };
    static constexpr std::size_t kSlotsPerTable = 6;
    // Runs on the script thread with the slot's request pointer and argument.
    using RequestHandler = std::function<void(void* request, LONG argument)>;

    ScriptThread() = default;
    ~ScriptThread();
    ScriptThread(const ScriptThread&) = delete;
    ScriptThread& operator=(const ScriptThread&) = delete;

    // Plugs handler (empty: none) in for one slot; the next request of that slot runs it. Any
    // thread, at any time, also from a handler; a request already running finishes with the handler
    // it started with. False for a slot number of kSlotsPerTable or more.
    bool SetHandler(Table table, std::size_t slot, RequestHandler handler);

    // Opens the slots, starts the thread and returns once its window exists. S_FALSE when it runs
    // already; E_OUTOFMEMORY when an event, the thread or the window cannot be made.
    HRESULT Start();
    // Ends the thread after the request it is running, and closes the slots. Nothing when not running.
    // Never from the script thread itself.
    void Stop();

    // Runs task on the thread and returns once it has run (at once on the thread itself). False,
    // with nothing run, while the thread is not running. The task must not throw.
    bool RunTask(const std::function<void()>& task);

    // Null while not running.
    HWND Window() const { return window_.load(); }
    DWORD ThreadId() const { return threadId_.load(); }

private:
    static DWORD Main(LPVOID self);
    static LRESULT Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    DWORD Run();
    void Serve(std::size_t index);
    bool OpenSlots();
    void CloseEvents();

    static constexpr std::size_t kSlotCount = 2 * kSlotsPerTable;
    // Spare table first, then the call table: the request events are waited for in this order.
    std::array<KVBHostCallSlot, kSlotCount> slots_{};
    std::mutex handlersMutex_;
    std::array<RequestHandler, kSlotCount> handlers_;
    HANDLE thread_ = nullptr;
    HANDLE ready_ = nullptr;
    HANDLE stop_ = nullptr;
    std::atomic<HWND> window_{nullptr};
    std::atomic<DWORD> threadId_{0};
};

} // namespace vlm
