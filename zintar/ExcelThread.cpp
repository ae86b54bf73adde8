#include "zintar/ExcelThread.h"

#include "framework/ui/MessagePump.h"
#include "platform/com/Bstr.h"
#include "platform/com/ClassRegistry.h"
#include "platform/com/ComError.h"
#include "platform/remote/DispatchProxy.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/FailureTally.h"
#include "platform/win32/MessageBox.h"
#include "platform/win32/MessageQueue.h"
#include "platform/win32/Thread.h"
#include "platform/win32/Time.h"
#include "zintar/ExcelAutomation.h"
#include "zintar/ExcelEnvironment.h"
#include "zintar/ExcelKeepBeside.h"
#include "zintar/ExcelMarshal.h"
#include "zintar/ExcelSheetAccess.h"
#include "zintar/ExcelUnsavedWrites.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <string>
#include <utility>

namespace {

// How often a waiting submitter serves its messages when none arrive.
constexpr DWORD kSubmitPumpIntervalMs = 500;
// An application in another process is given this long to go after Quit; VELMORA_EXCEL_QUIT_DELAY_MS sets it
// (tests: 0).
constexpr DWORD kDefaultQuitDelayMs = 250;
// A longer pause asked for is taken for a mistake: the default applies.
constexpr unsigned long kMaxQuitDelayMs = 60000;

DWORD QuitDelayMs() {
    static const auto delay = static_cast<DWORD>(
        KVBExcelEnvironmentNumber("VELMORA_EXCEL_QUIT_DELAY_MS", kDefaultQuitDelayMs, kMaxQuitDelayMs));
    return delay;
}

HANDLE SlotEvent(DWORD field) {
    return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(field));
}

// The worker and what submitters may reach of it. A submitter counts itself in before it touches
// the slots, so the stopper can wait until none is left before the slots go.
struct WorkerState {
    std::mutex mutex;
    std::condition_variable submittersLeft;
    CKVBExcelThread* worker = nullptr;
    KVBRequestSlot* requestSlots = nullptr;
    DWORD workerThreadId = 0;
    int submitters = 0;
    // Numbers the workers started, so what one handed out is told from what a later one would.
    uint64_t started = 0;
    uint64_t running = 0;
};

// Never destroyed: the library's unload stops the worker through it after other statics are gone.
WorkerState& State() {
    static WorkerState* state = new WorkerState;
    return *state;
}

// Null on the worker itself too: it would wait for a request only it can serve.
KVBRequestSlot* EnterSubmitter() {
    WorkerState& state = State();
    std::lock_guard lock(state.mutex);
    if (!state.requestSlots || GetCurrentThreadId() == state.workerThreadId)
        return nullptr;
    ++state.submitters;
    return state.requestSlots;
}

void LeaveSubmitter() {
    WorkerState& state = State();
    std::lock_guard lock(state.mutex);
    if (--state.submitters == 0)
        state.submittersLeft.notify_all();
}

// Waits for handles[0..count), serving the thread's messages meanwhile; the index taken.
DWORD WaitPumping(DWORD count, const HANDLE* handles) {
    for (;;) {
        DWORD woken = MsgWaitForMultipleObjects(count, handles, FALSE, kSubmitPumpIntervalMs, QS_ALLINPUT);
        if (woken < WAIT_OBJECT_0 + count)
            return woken - WAIT_OBJECT_0;
        KVBPumpWaitingMessages();
        woken = WaitForMultipleObjects(count, handles, FALSE, 0);
        if (woken < WAIT_OBJECT_0 + count)
            return woken - WAIT_OBJECT_0;
    }
}

// Only an application in a process of its own needs time to go once Quit returned; one served in this
// process has gone by then.
bool ApplicationInOtherProcess(IDispatch* application) {
    ComPtr<vlm::remote::IRemoteProxy> proxy;
    return application &&
           SUCCEEDED(application->QueryInterface(vlm::remote::IRemoteProxy::iid,
                                                 reinterpret_cast<void**>(proxy.ReleaseAndGetAddressOf())));
}

bool SameObject(IDispatch* a, IDispatch* b) {
    ComPtr<IUnknown> identityA, identityB;
    a->QueryInterface(IID_PPV_ARGS(identityA.ReleaseAndGetAddressOf()));
    b->QueryInterface(IID_PPV_ARGS(identityB.ReleaseAndGetAddressOf()));
    return identityA.Get() == identityB.Get();
}

} // namespace

BOOL CKVBExcelThread::Submit(int slot, void* request, LONG argument) {
    if (slot <= kKVBExcelQuitSlot || slot >= kKVBExcelSlotCount)
        return FALSE;
    KVBRequestSlot* entered = EnterSubmitter();
    if (!entered)
        return FALSE;
    KVBRequestSlot& target = entered[slot];
    const HANDLE freeEvent = SlotEvent(target.freeEvent);
    const HANDLE doneEvent = SlotEvent(target.doneEvent);
    // The slot is ours once its free event is taken and the previous request is done.
    bool owned = false;
    bool idle = false;
    while (!owned || !idle) {
        HANDLE waitFor[2];
        DWORD count = 0;
        if (!owned)
            waitFor[count++] = freeEvent;
        if (!idle)
            waitFor[count++] = doneEvent;
        const DWORD taken = WaitPumping(count, waitFor);
        (waitFor[taken] == freeEvent ? owned : idle) = true;
    }
    ResetEvent(doneEvent);
    target.request = request;
    target.argument = argument;
    SetEvent(SlotEvent(target.requestEvent));
    WaitPumping(1, &doneEvent);
    LeaveSubmitter();
    return TRUE;
}

CKVBExcelThread::~CKVBExcelThread() {
    if (thread_)
        CloseHandle(thread_);
}

DWORD CKVBExcelThread::ThreadMain(LPVOID worker) {
    static_cast<CKVBExcelThread*>(worker)->Run();
    return 0;
}

void CKVBExcelThread::Run() {
    CoInitialize(nullptr);
    // Slot 0's free event is the ready signal the starter waits for.
    SetEvent(SlotEvent(slots_[kKVBExcelQuitSlot].freeEvent));
    HANDLE requests[kKVBExcelSlotCount];
    for (int slot = 0; slot < kKVBExcelSlotCount; ++slot)
        requests[slot] = vlm::HostCallRequestEvent(slots_[slot]);
    for (;;) {
        const DWORD woken = WaitForMultipleObjects(kKVBExcelSlotCount, requests, FALSE, INFINITE);
        if (woken == WAIT_OBJECT_0 + kKVBExcelQuitSlot)
            break;
        if (woken >= WAIT_OBJECT_0 + kKVBExcelSlotCount) {
            MessageBoxA(nullptr, "Excel::WaitForMultipleObjects failed!", nullptr, MB_ICONHAND);
            continue;
        }
        Serve(static_cast<int>(woken - WAIT_OBJECT_0));
    }
    CloseEverything();
    CoUninitialize();
}

void CKVBExcelThread::Serve(int slot) {
    vlm::ServeHostCallSlot(slots_[slot], [this, slot](void* request, LONG) {
        switch (slot) {
        case kKVBExcelOpenSlot:
            OnOpen(*static_cast<KVBExcelOpenRequest*>(request));
            break;
        case kKVBExcelCloseSlot:
            OnClose(*static_cast<KVBExcelCloseRequest*>(request));
            break;
        case kKVBExcelLockSlot:
        case kKVBExcelUnlockSlot:
            OnLock();
            break;
        case kKVBExcelMarshalApplicationSlot:
            OnMarshalApplication(*static_cast<KVBExcelApplicationRequest*>(request));
            break;
        case kKVBExcelMarshalDispatchSlot:
            OnMarshalDispatch(*static_cast<KVBExcelDispatchRequest*>(request));
            break;
        default:
            break;
        }
    });
}

void CKVBExcelThread::OnOpen(KVBExcelOpenRequest& request) {
    std::lock_guard lock(mutex_);
    try {
        if (application_.Empty() && request.sheetIndex != -1)
            KVBExcelAttach(application_);
        if (application_.Empty() || !request.book) {
            request.failure = "The spreadsheet application is not running.";
            return;
        }
        const CKVBExcelDriver workbooks = KVBExcelWorkbooks(application_);
        std::string path = vlm::WideToAnsi(std::u16string_view(request.book, SysStringLen(request.book)));
        CKVBExcelDriver workbook = KVBExcelOpen(workbooks, path);
        if (workbook.Empty()) {
            request.failure = "The workbook could not be opened.";
            return;
        }
        // Counted from here: whatever fails later, the close of this workbook will lower the count.
        openWorkbooks_.push_back({ComPtr<IDispatch>(workbook.Get()), std::move(path)});
        request.workbook = workbook.Get();
        request.workbook->AddRef();
        // Sheets are numbered from 1; the last index has no number and so no sheet.
        if (request.sheetIndex == INT32_MAX)
            return;
        CKVBExcelDriver sheet =
            KVBExcelItemById(KVBExcelSheets(workbook), KVBExcelIndex(request.sheetIndex + 1));
        request.sheet = sheet.Detach().Detach();
    } catch (const vlm::ComError& error) {
        // What the request received before the failure stays in it.
        request.failure = error.what();
    }
}

void CKVBExcelThread::OnClose(KVBExcelCloseRequest& request) {
    std::lock_guard lock(mutex_);
    ComPtr<IDispatch> sheet;
    sheet.Attach(std::exchange(request.sheet, nullptr));
    sheet = nullptr;
    ComPtr<IDispatch> workbook;
    workbook.Attach(std::exchange(request.workbook, nullptr));
    if (workbook && !application_.Empty()) {
        Closed closed = SaveAndClose(workbook.Get(), request.keepBeside);
        request.failure = std::move(closed.failure);
        request.unsavedMessages = closed.unsavedMessages;
    }
    workbook = nullptr;
    if (openWorkbooks_.empty() && !application_.Empty())
        QuitApplication();
}

void CKVBExcelThread::OnLock() {
    std::lock_guard lock(mutex_);
}

void CKVBExcelThread::OnMarshalApplication(KVBExcelApplicationRequest& request) {
    std::lock_guard lock(mutex_);
    KVBMarshalToStream(application_.Get(), &request.stream);
}

void CKVBExcelThread::OnMarshalDispatch(KVBExcelDispatchRequest& request) {
    std::lock_guard lock(mutex_);
    KVBMarshalToStream(request.object, &request.stream);
}

// One holder lets go: marked saved and saved; closed without a second save once no other holder has it
// open (every holder of one file is handed the same workbook). A saved book has no row left unsaved, whoever
// wrote it. A book whose save failed is closed unsaved for every holder: kept open, the next message would
// add its row to a copy no save can write, so the next holder reads the file anew. Answers why the save
// failed, and where the rows not saved were kept.
CKVBExcelThread::Closed CKVBExcelThread::SaveAndClose(IDispatch* workbook, bool keepBeside) {
    const CKVBExcelDriver driver{ComPtr<IDispatch>(workbook)};
    std::string path;
    try {
        KVBExcelPutSaved(driver, true);
        KVBExcelSave(driver);
        path = ForgetWorkbook(workbook);
        KVBExcelNoteSaved(path);
        if (!IsHeld(workbook))
            KVBExcelClose(driver, KVBExcelShort(0), KVBExcelMissing(), KVBExcelMissing());
    } catch (const vlm::ComError& error) {
        Closed closed{error.what()};
        if (path.empty())
            path = ForgetWorkbook(workbook);
        if (keepBeside) {
            const KVBExcelUnsavedWrites unsaved = KVBExcelTakeUnsavedWrites(path);
            closed.unsavedMessages = unsaved.messages;
            closed.failure += KVBExcelKeepBeside(application_, driver, unsaved.rows);
        }
        try {
            KVBExcelClose(driver, KVBExcelShort(0), KVBExcelMissing(), KVBExcelMissing());
        } catch (const vlm::ComError&) {
            // Closed already, by another holder's failed save.
        }
        return closed;
    }
    return {};
}

bool CKVBExcelThread::IsHeld(IDispatch* workbook) const {
    for (const OpenWorkbook& held : openWorkbooks_)
        if (SameObject(held.workbook.Get(), workbook))
            return true;
    return false;
}

std::string CKVBExcelThread::ForgetWorkbook(IDispatch* workbook) {
    for (auto it = openWorkbooks_.begin(); it != openWorkbooks_.end(); ++it)
        if (SameObject(it->workbook.Get(), workbook)) {
            std::string path = std::move(it->path);
            openWorkbooks_.erase(it);
            return path;
        }
    return {};
}

void CKVBExcelThread::QuitApplication() {
    const bool otherProcess = ApplicationInOtherProcess(application_.Get());
    try {
        KVBExcelQuit(application_);
    } catch (const vlm::ComError&) {
    }
    if (otherProcess)
        Sleep(QuitDelayMs());
    application_.Release();
}

// At the end of the loop: what users still hold open is saved, not lost, and the application goes.
void CKVBExcelThread::CloseEverything() {
    std::lock_guard lock(mutex_);
    std::vector<ComPtr<IDispatch>> held;
    for (const OpenWorkbook& open : openWorkbooks_)
        held.push_back(open.workbook);
    if (!application_.Empty())
        for (const ComPtr<IDispatch>& workbook : held)
            if (const Closed closed = SaveAndClose(workbook.Get(), true); !closed.failure.empty()) {
                KVBExcelLogFailure(nullptr, vlm::Bstr(u"Excel Access").Get(), closed.failure);
                vlm::CountComponentFailure(std::max(closed.unsavedMessages, 1));
            }
    openWorkbooks_.clear();
    if (!application_.Empty())
        QuitApplication();
}

void CKVBExcelThread::Stop() {
    SetEvent(vlm::HostCallRequestEvent(slots_[kKVBExcelQuitSlot]));
    WaitForSingleObject(thread_, INFINITE);
}

void KVBStartExcelThread() {
    WorkerState& state = State();
    std::lock_guard lock(state.mutex);
    if (state.worker)
        return;
    auto* worker = new CKVBExcelThread;
    // Taken now so the wait below lasts until the loop sets it.
    ResetEvent(SlotEvent(worker->slots_[kKVBExcelQuitSlot].freeEvent));
    DWORD threadId = 0;
    worker->thread_ =
        CreateThread(nullptr, 0, &CKVBExcelThread::ThreadMain, worker, CREATE_SUSPENDED, &threadId);
    if (!worker->thread_) {
        delete worker;
        return;
    }
    ResumeThread(worker->thread_);
    WaitForSingleObject(SlotEvent(worker->slots_[kKVBExcelQuitSlot].freeEvent), INFINITE);
    state.worker = worker;
    state.requestSlots = worker->slots_;
    state.workerThreadId = threadId;
    state.running = ++state.started;
}

void KVBStopExcelThread() {
    WorkerState& state = State();
    CKVBExcelThread* worker = nullptr;
    {
        std::unique_lock lock(state.mutex);
        // The worker cannot wait for its own end.
        if (!state.worker || GetCurrentThreadId() == state.workerThreadId)
            return;
        state.requestSlots = nullptr;
        state.running = 0;
        state.submittersLeft.wait(lock, [&] { return state.submitters == 0; });
        worker = std::exchange(state.worker, nullptr);
        state.workerThreadId = 0;
    }
    // A concurrent stop took it first.
    if (!worker)
        return;
    worker->Stop();
    delete worker;
}

KVBRequestSlot* KVBExcelRequestSlots() {
    WorkerState& state = State();
    std::lock_guard lock(state.mutex);
    return state.requestSlots;
}

uint64_t KVBExcelRunningWorker() {
    WorkerState& state = State();
    std::lock_guard lock(state.mutex);
    return state.running;
}
