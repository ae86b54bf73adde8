// A stand-in for the host around a script executer: a script thread whose window hands out a spare
// and a call table of six slots each, serving each call-table request with the test's handler for
// that slot, and a system object and module registrator that lead the executer to it.
#pragma once

#include "engine/ExecuterRequests.h"
#include "framework/host/HostCallSlot.h"
#include "framework/registration/ModuleRegistrator.h"
#include "framework/tests/TextTestObjects.h"
#include "platform/atl/ComClass.h"
#include "platform/win32/MessageQueue.h"
#include "platform/win32/Thread.h"
#include "platform/win32/Window.h"

#include <array>
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// Runs a thread that owns a message window and answers call-table requests in place of a host. A
// client asks the window for a table by message, then raises a request on a slot of that table;
// the thread wakes, copies the handler set for the slot and runs it on the request. The system
// object gives out the window, and the registrator gives out the system object. Handlers and the
// list of served slots are shared with the test's thread under a mutex, while the window and
// thread id are fixed before the constructor returns.
class ExecuterTestThread {
public:
    static constexpr std::size_t kSlots = 6;
    using Handler = std::function<void(void* request)>;

    // The slots are opened before the thread starts, because Run takes their request events into
    // its wait list. Waiting for ready ensures that Window and ThreadId hold their values once the
    // constructor returns, which is why they are read without the lock.
    ExecuterTestThread() {
        for (KVBHostCallSlot* table : {spare_.data(), calls_.data()})
            for (std::size_t k = 0; k < kSlots; ++k)
                vlm::OpenHostCallSlot(table[k]);
        stop_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        thread_ = std::thread([this, ready] { Run(ready); });
        WaitForSingleObject(ready, INFINITE);
        CloseHandle(ready);
    }
    // The thread is joined before anything is closed, since it waits on stop_ and on the events of
    // the slots. A handler that is still running is waited for, so it must return for the
    // destructor to finish.
    ~ExecuterTestThread() {
        SetEvent(stop_);
        thread_.join();
        CloseHandle(stop_);
        for (KVBHostCallSlot* table : {spare_.data(), calls_.data()})
            for (std::size_t k = 0; k < kSlots; ++k)
                vlm::CloseHostCallSlot(table[k]);
    }
    ExecuterTestThread(const ExecuterTestThread&) = delete;
    ExecuterTestThread& operator=(const ExecuterTestThread&) = delete;

    // The slot must be below kSlots. A new handler applies to requests taken up after this call;
    // one already being served keeps the copy it started with.
    void SetHandler(std::size_t slot, Handler handler) {
        std::lock_guard lock(mutex_);
        handlers_[slot] = std::move(handler);
    }

    HWND Window() const { return window_; }
    DWORD ThreadId() const { return threadId_; }
    // The call-table slots served so far, in order.
    std::vector<std::size_t> Served() {
        std::lock_guard lock(mutex_);
        return served_;
    }
    void ClearServed() {
        std::lock_guard lock(mutex_);
        served_.clear();
    }
    int TableRequests() const { return tableRequests_; }

private:
    // The wParam is the address of a pointer in this process that receives the table: WM_USER + 3
    // asks for the spare table, WM_USER + 5 for the call table. Before Run has stored the object
    // in the window's user data there is nothing to answer from, so early messages go to the
    // default procedure.
    static LRESULT Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        auto* self = reinterpret_cast<ExecuterTestThread*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
        if (!self || (message != WM_USER + 3 && message != WM_USER + 5) || !wParam)
            return DefWindowProcA(hwnd, message, wParam, lParam);
        // Requests for either table are counted together.
        ++self->tableRequests_;
        *reinterpret_cast<KVBHostCallSlot**>(wParam) =
            message == WM_USER + 3 ? self->spare_.data() : self->calls_.data();
        return 1;
    }

    void Run(HANDLE ready) {
        // The window is made on this thread because Windows delivers a window's messages to the
        // thread that created it.
        window_ = vlm::CreateMessageWindow(&Procedure);
        SetWindowLongPtrA(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        threadId_ = GetCurrentThreadId();
        SetEvent(ready);
        // Index 0 is the stop event and indexes 1 to 6 are the request events of call-table slots
        // 0 to 5. The spare table is given out but not waited on, so a request raised there is not
        // served.
        std::array<HANDLE, 1 + kSlots> waits{stop_};
        for (std::size_t k = 0; k < kSlots; ++k)
            waits[1 + k] = vlm::HostCallRequestEvent(calls_[k]);
        for (;;) {
            MSG msg;
            // The queue is emptied before each wait, because the wait reports only input that
            // arrived since the queue was last looked at.
            while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageA(&msg);
            DWORD which = MsgWaitForMultipleObjects(static_cast<DWORD>(waits.size()), waits.data(), FALSE,
                                                    INFINITE, QS_ALLINPUT);
            // The lowest signalled index is the one reported, so a stop goes ahead of requests
            // still pending.
            if (which == WAIT_OBJECT_0 || which == WAIT_FAILED)
                break;
            // With seven handles, a result of 7 means window messages, which the next round
            // dispatches.
            if (which > WAIT_OBJECT_0 + kSlots)
                continue;
            // For example, a result of 3 is slot 2.
            const std::size_t slot = which - WAIT_OBJECT_0 - 1;
            Handler handler;
            {
                // The handler is copied and the lock released before it runs, so a handler may
                // itself call SetHandler or Served without a deadlock. The slot is recorded first
                // and so is already in Served while its handler runs.
                std::lock_guard lock(mutex_);
                handler = handlers_[slot];
                served_.push_back(slot);
            }
            vlm::ServeHostCallSlot(calls_[slot], [&](void* request, LONG) {
                // A slot without a handler is still served; its request is just left as it came.
                if (handler)
                    handler(request);
            });
        }
        // A window can be destroyed only by the thread that created it, so this happens here and
        // not in the destructor.
        DestroyWindow(window_);
    }

    std::array<KVBHostCallSlot, kSlots> spare_{};
    std::array<KVBHostCallSlot, kSlots> calls_{};
    std::mutex mutex_;
    std::array<Handler, kSlots> handlers_;
    std::vector<std::size_t> served_;
    // Counted on the script thread and read from the test's thread, hence atomic.
    std::atomic<int> tableRequests_{0};
    HANDLE stop_ = nullptr;
    HWND window_ = nullptr;
    DWORD threadId_ = 0;
    std::thread thread_;
};

// Answers only get_Window, the step by which a client gets from the system object to the script
// thread. The test must set window first, usually to ExecuterTestThread::Window.
class ExecuterTestSystemObject final : public vlm::ComClass<ExecuterTestSystemObject, IKVBSystemObject> {
public:
    HRESULT get_LoggerPID(LONG*) override { return E_NOTIMPL; }
    HRESULT get_CatchMessage(LONG*) override { return E_NOTIMPL; }
    HRESULT Reserved() override { return E_NOTIMPL; }
    HRESULT get_Window(HWND* out) override {
        *out = window;
        return S_OK;
    }
    HRESULT get_AccountNames(IKVBBSTRArray**) override { return E_NOTIMPL; }
    HRESULT GetValue(LONG, void*) override { return E_NOTIMPL; }

    HWND window = nullptr;
};

// The module registrator: host objects by interface id from hostObjects, classes through the class
// registry (the tests serve them with ScopedClass); a class in refused is not served.
class ExecuterTestRegistrator final : public vlm::ComClass<ExecuterTestRegistrator, IKVBRegistrator> {
public:
    HRESULT Initialize(IKVBRegistrator*, IKVBRegistrator**) override { return S_OK; }
    HRESULT CreateInstance2(GUID* pclsid, GUID* piid, LONG, IUnknown** ppUnk) override {
        *ppUnk = nullptr;
        // A null class id marks a request for a host object, and each is recorded in call order,
        // served or not. Requests for classes are not recorded.
        if (!pclsid) {
            hostRequests.push_back(*piid);
            if (*piid == IKVBSystemObject::iid && systemObject)
                return systemObject->QueryInterface(*piid, reinterpret_cast<void**>(ppUnk));
            // A host object that is not there is answered with S_OK and a null pointer, so the
            // caller has to test the pointer and not just the result.
            return S_OK;
        }
        // Refused classes are turned away before COM is asked, so a class can be made unavailable
        // even while it is registered.
        for (const CLSID& clsid : refused)
            if (clsid == *pclsid)
                return CLASS_E_CLASSNOTAVAILABLE;
        return CoCreateInstance(*pclsid, nullptr, CLSCTX_INPROC_SERVER, *piid,
                                reinterpret_cast<void**>(ppUnk));
    }
    HRESULT CreateLocalInstance(GUID*, GUID*, IUnknown**) override { return E_NOTIMPL; }
    HRESULT Advise(GUID*, IUnknown*, LONG*) override { return E_NOTIMPL; }
    HRESULT Unadvise(LONG) override { return E_NOTIMPL; }

    ComPtr<IKVBSystemObject> systemObject;
    std::vector<IID> hostRequests;
    std::vector<CLSID> refused;
};
