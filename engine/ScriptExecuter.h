// CKVBScriptExecuter (coclass KVBScriptExecuter): runs the rule set over messages by handing every
// operation to the host's script thread. It does no scripting itself: each operation packs its
// arguments into a request block (ExecuterRequests.h), hands it to a slot of the host's call table
// with KVBCallOnHostThread and waits until the host has served it.
//
// Creation asks the module registrator for the host's system object (its failure fails the
// creation), reads the script thread's window and asks it for the spare table (WM_USER+3, kept
// unused) and the call table (WM_USER+5). Without a window or a call table every later hand-over is
// left out: nothing runs, and the operations answer as when the host gives no result.
//
// Preparation (InitNew with bInited, or the first ProcessMessage after InitNew) creates engine array
// 1, engine array 2 and the queue when missing, empties all three (items still queued are dropped)
// and hands them with the rule set and the debugger to the host to fill. A preparation whose arrays
// cannot be created answers that failure, hands nothing over and leaves the executer unprepared.
//
// ProcessMessage answers S_OK also when preparation or the host failed; without a preparation it
// hands the message to nobody, gives no item and gives pMessage back as the message to use.
// ExecuteMessage's bResult is 1 only when the host's result converts to a 32-bit integer that is 0
// (an empty or unconvertible result gives 0). ProcessQueue before any preparation does nothing.
//
// Concurrency: callers on several threads may share one executer. The call lock makes the hand-overs
// strictly one at a time; the queue lock guards the queue, and an operation that needs both takes
// the queue lock first. A call on the host's script thread would wait for itself for ever, so there
// every operation answers RPC_E_WRONG_THREAD at once.
//
// Release lets go of everything and sends nothing to the host.
#pragma once

#include "engine/ScriptExecuterInterfaces.h"
#include "framework/host/HostCallSlot.h"
#include "platform/atl/ComClass.h"
#include "platform/com/DispatchImpl.h"

#include <mutex>

class CKVBScriptExecuter final
    : public vlm::ComClass<CKVBScriptExecuter, vlm::DispatchImpl<IKVBScriptExecuter>> {
public:
    static constexpr CLSID clsid = CLSID_KVBScriptExecuter;

    HRESULT FinalConstruct();
    void FinalRelease();

    HRESULT InitNew(IUnknown* pRules, IKVBDebugger* pDebugger, LONG bInited) override;
    HRESULT ProcessMessage(IKVBUser* pUser, IKVBMessage* pMessage, IUnknown* pRules,
                           IKVBScriptExecuterItem** ppRetvalItem, IKVBMessage** ppNewMessage) override;
    HRESULT ExecuteMessage(IKVBScriptExecuterItem* pItem, LONG* bResult) override;
    HRESULT ProcessQueue() override;

private:
    HRESULT Prepare();
    HRESULT CreateMissingArrays();
    bool OnHostThread() const;
    void CallHost(std::size_t slot, void* request);

    ComPtr<IKVBScriptEngineArray> engines1_;
    ComPtr<IKVBScriptEngineArray> engines2_;
    ComPtr<IKVBScriptExecuterItemArray> queue_;
    ComPtr<IUnknown> rules_;
    ComPtr<IKVBDebugger> debugger_;
    ComPtr<IKVBSystemObject> systemObject_;
    bool prepared_ = false;
    std::recursive_mutex queueLock_;
    std::recursive_mutex callLock_;
    HWND window_ = nullptr;
    KVBHostCallSlot* spareTable_ = nullptr;
    KVBHostCallSlot* callTable_ = nullptr;
};
