/*
 * Turns each executer operation into one blocking hand-over: the arguments go into a request block
 * on the stack, a slot of the call table receives it, and the answers are read back from the same
 * block. The block owns a reference to every object in it, taken with Held before the call and
 * given back with Drop after it. Message and queue operations depend on Prepare, whose arrays live
 * on in the members and are shared by later calls until InitNew marks them stale.
 */
#include "engine/ScriptExecuter.h"

#include "engine/ExecuterRequests.h"
#include "engine/ScriptRun.h"
#include "framework/registration/ModuleRegistrator.h"
#include "platform/win32/MessageQueue.h"
#include "platform/win32/Thread.h"
#include "platform/win32/Window.h"

#include <utility>

namespace {

constexpr UINT kSpareTableMessage = WM_USER + 3;
constexpr UINT kCallTableMessage = WM_USER + 5;

// The pointer with one reference added for a request block.
template <class T> T* Held(T* object) {
    if (object)
        object->AddRef();
    return object;
}

// Releases whatever the field holds now, which after a hand-over may be another object than the
// one put in. The field is nulled before Release runs, so a second Drop does nothing.
template <class T> void Drop(T*& field) {
    if (field)
        std::exchange(field, nullptr)->Release();
}

// Both locks, the queue lock first.
class BothLocks {
public:
    BothLocks(std::recursive_mutex& queueLock, std::recursive_mutex& callLock)
        : queue_(queueLock), call_(callLock) {}

private:
    // Members are built in declaration order and destroyed in reverse, so this order is the lock
    // order. The mutexes are recursive because ProcessMessage and InitNew call Prepare, which
    // locks both again.
    std::lock_guard<std::recursive_mutex> queue_;
    std::lock_guard<std::recursive_mutex> call_;
};

} // namespace

HRESULT CKVBScriptExecuter::FinalConstruct() {
    HRESULT hr = KVBGetHostObject(IID_PPV_ARGS(systemObject_.ReleaseAndGetAddressOf()));
    if (FAILED(hr))
        return hr;
    systemObject_->get_Window(&window_);
    if (window_) {
        // The WPARAM carries the address of the member that receives the table. SendMessageA
        // returns only once the window has handled the message; unanswered, the pointer stays
        // null.
        SendMessageA(window_, kSpareTableMessage, reinterpret_cast<WPARAM>(&spareTable_), 0);
        SendMessageA(window_, kCallTableMessage, reinterpret_cast<WPARAM>(&callTable_), 0);
    }
    return hr;
}

void CKVBScriptExecuter::FinalRelease() {
    systemObject_ = nullptr;
    debugger_ = nullptr;
    rules_ = nullptr;
    queue_ = nullptr;
    engines1_ = nullptr;
    engines2_ = nullptr;
}

bool CKVBScriptExecuter::OnHostThread() const {
    // Without a window this is false, so operations go on, and CallHost then finds no table and
    // leaves the request as its caller filled it.
    return window_ && GetWindowThreadProcessId(window_, nullptr) == GetCurrentThreadId();
}

void CKVBScriptExecuter::CallHost(std::size_t slot, void* request) {
    if (callTable_)
        KVBCallOnHostThread(&callTable_[slot], request, 0);
}

HRESULT CKVBScriptExecuter::CreateMissingArrays() {
    HRESULT hr = S_OK;
    // An array made before a later one failed is kept, so the next attempt creates only what is
    // still missing.
    if (!engines1_)
        hr = KVBCreateInstance(CLSID_KVBScriptEngineArray, IID_PPV_ARGS(engines1_.ReleaseAndGetAddressOf()));
    if (SUCCEEDED(hr) && !engines2_)
        hr = KVBCreateInstance(CLSID_KVBScriptEngineArray, IID_PPV_ARGS(engines2_.ReleaseAndGetAddressOf()));
    if (SUCCEEDED(hr) && !queue_)
        hr = KVBCreateInstance(CLSID_KVBScriptExecuterItemArray,
                               IID_PPV_ARGS(queue_.ReleaseAndGetAddressOf()));
    return hr;
}

HRESULT CKVBScriptExecuter::Prepare() {
    BothLocks lock(queueLock_, callLock_);
    if (prepared_)
        return S_OK;
    HRESULT hr = CreateMissingArrays();
    if (FAILED(hr))
        return hr;
    engines1_->Clear();
    engines2_->Clear();
    queue_->Clear();
    KVBPrepareRequest request{Held(engines1_.Get()), Held(engines2_.Get()), Held(rules_.Get()),
                              Held(debugger_.Get())};
    CallHost(KVBExecuterSlotPrepare, &request);
    Drop(request.engines1);
    Drop(request.engines2);
    Drop(request.rules);
    Drop(request.debugger);
    // Set whatever the host made of the request, so the hand-over is not repeated until InitNew
    // clears the mark.
    prepared_ = true;
    return S_OK;
}

HRESULT CKVBScriptExecuter::InitNew(IUnknown* pRules, IKVBDebugger* pDebugger, LONG bInited) {
    if (OnHostThread())
        return RPC_E_WRONG_THREAD;
    // The queue lock too: the preparation below empties the queue.
    BothLocks lock(queueLock_, callLock_);
    rules_ = pRules;
    debugger_ = pDebugger;
    prepared_ = false;
    return bInited ? Prepare() : S_OK;
}

HRESULT CKVBScriptExecuter::ProcessMessage(IKVBUser* pUser, IKVBMessage* pMessage, IUnknown* pRules,
                                           IKVBScriptExecuterItem** ppRetvalItem,
                                           IKVBMessage** ppNewMessage) {
    if (ppRetvalItem)
        *ppRetvalItem = nullptr;
    if (ppNewMessage)
        *ppNewMessage = nullptr;
    if (OnHostThread())
        return RPC_E_WRONG_THREAD;
    BothLocks lock(queueLock_, callLock_);
    KVBProcessMessageRequest request{};
    // Filled before Prepare, because this field is read back below as the message to use even when
    // preparation fails.
    request.message = Held(pMessage);
    if (SUCCEEDED(Prepare())) {
        request.engines1 = Held(engines1_.Get());
        request.engines2 = Held(engines2_.Get());
        request.rules = Held(rules_.Get());
        request.debugger = Held(debugger_.Get());
        request.user = Held(pUser);
        request.callRules = Held(pRules);
        CallHost(KVBExecuterSlotProcessMessage, &request);
    }
    // An item can only be here after a successful Prepare, so queue_ exists. The queue, the caller
    // and the request each have their own reference.
    if (request.resultItem) {
        queue_->put_Item(request.resultItem, nullptr);
        if (ppRetvalItem)
            *ppRetvalItem = Held(request.resultItem);
    }
    if (ppNewMessage)
        *ppNewMessage = Held(request.message);
    Drop(request.engines1);
    Drop(request.engines2);
    Drop(request.rules);
    Drop(request.debugger);
    Drop(request.user);
    Drop(request.message);
    Drop(request.callRules);
    Drop(request.resultItem);
    Drop(request.extra);
    return S_OK;
}

HRESULT CKVBScriptExecuter::ExecuteMessage(IKVBScriptExecuterItem* pItem, LONG* bResult) {
    if (bResult)
        *bResult = 0;
    if (OnHostThread())
        return RPC_E_WRONG_THREAD;
    // The queue is not touched here, so the call lock is enough.
    std::lock_guard lock(callLock_);
    KVBExecuteMessageRequest request{};
    // Starts as VT_EMPTY, so a request nobody served reads as no success and bResult stays 0.
    VariantInit(&request.result);
    request.item = Held(pItem);
    CallHost(KVBExecuterSlotExecuteMessage, &request);
    if (bResult)
        *bResult = vlm::IsRuleSuccess(request.result) ? 1 : 0;
    VariantClear(&request.result);
    Drop(request.item);
    return S_OK;
}

HRESULT CKVBScriptExecuter::ProcessQueue() {
    if (OnHostThread())
        return RPC_E_WRONG_THREAD;
    BothLocks lock(queueLock_, callLock_);
    // Also the case after InitNew with bInited 0: items queued earlier stay unrun, and the next
    // preparation drops them.
    if (!prepared_)
        return S_OK;
    KVBProcessQueueRequest request{Held(queue_.Get()), Held(static_cast<IKVBScriptExecuter*>(this))};
    CallHost(KVBExecuterSlotProcessQueue, &request);
    Drop(request.queue);
    Drop(request.executer);
    // The queue lock is held since before the hand-over, so no ProcessMessage on another thread
    // can add an item that would be cleared without having run.
    queue_->Clear();
    return S_OK;
}
