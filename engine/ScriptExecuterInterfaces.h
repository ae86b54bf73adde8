// The script executer's interfaces: the executer through which the host runs a rule set over
// messages, the executer item (one message waiting to be run by rule scripts), and the two
// collections of that machinery: the script-engine array and the executer-item array (the queue).
//
// The rule set travels as IUnknown: its own interface (IKVBRuleArray) extends the collection members
// of IKVBArrayOf<IKVBRule>, so any rule set converts and its rules are reached through those members.
// The global-variable array travels as IDispatch: an item calls its Register and UnRegister methods
// by name.
#pragma once

#include "framework/holders/PVArray.h"
#include "framework/host/HostInterfaces.h"
#include "framework/interfaces/AccountInterface.h"
#include "framework/interfaces/DebuggerInterface.h"
#include "framework/interfaces/MessageInterface.h"

inline constexpr CLSID CLSID_KVBScriptExecuter = MakeGuid("7C7FAE5D-D20F-4B1A-885E-AAD1E034358F");
inline constexpr CLSID CLSID_KVBScriptExecuterItem = MakeGuid("4DAE2CDB-D216-447A-8A88-ACB1A810AC51");
inline constexpr CLSID CLSID_KVBScriptEngineArray = MakeGuid("C51CE88A-717D-46E2-B5F7-3205E30EF2B8");
inline constexpr CLSID CLSID_KVBScriptExecuterItemArray = MakeGuid("A20222E0-E903-4A01-9412-FB6499447CF0");

struct IKVBScriptExecuter;

struct IKVBScriptEngineArray : IKVBArrayOf<IKVBScriptEngine> {
    static constexpr IID iid = MakeGuid("32750F28-E2C8-4760-B316-2E91B6083C9F");

protected:
    ~IKVBScriptEngineArray() = default;
};

// Getters hand out their member with a reference added, null when it is not set; setters keep the
// new object (a reference added) and release the one they replace. All answer S_OK but Execute.
struct IKVBScriptExecuterItem : IDispatch {
    using BaseInterface = IDispatch;
    static constexpr IID iid = MakeGuid("5FCFD0C6-45FB-4DD9-A482-72595B597B2C");
    // The item's own message, made with the item; it stays the same object for the item's life.
    virtual HRESULT get_Message(IKVBMessage** message) = 0;
    // Copies the given message's full-message object, Session and Account into the own message (in
    // that order); nothing else of it is taken over. Null: nothing.
    virtual HRESULT put_Message(IKVBMessage* message) = 0;
    // Appends engine to the engines the item runs (duplicates too).
    virtual HRESULT AddEngine(IKVBScriptEngine* engine) = 0;
    virtual HRESULT get_Engines(IKVBScriptEngineArray** engines) = 0;
    virtual HRESULT get_Debugger(IKVBDebugger** debugger) = 0;
    virtual HRESULT put_Debugger(IKVBDebugger* debugger) = 0;
    // Runs every engine once, in index order, over the own message and returns the last engine's
    // result; retval ends with the message's Result read after the last run (empty when that run
    // failed). Without engines: S_OK and retval untouched. See ScriptExecuterItem.h.
    virtual HRESULT Execute(VARIANT* retval) = 0;
    // Kept for the host; the item gives it no meaning.
    virtual HRESULT get_Flags(LONG* flags) = 0;
    virtual HRESULT put_Flags(LONG flags) = 0;
    // Kept, never called.
    virtual HRESULT get_Executer(IKVBScriptExecuter** executer) = 0;
    virtual HRESULT put_Executer(IKVBScriptExecuter* executer) = 0;
    // The global-variable array (IKVBGlobalVariableArray) through its dispatch interface.
    virtual HRESULT get_Variables(IDispatch** variables) = 0;
    virtual HRESULT put_Variables(IDispatch* variables) = 0;

protected:
    ~IKVBScriptExecuterItem() = default;
};

struct IKVBScriptExecuterItemArray : IKVBArrayOf<IKVBScriptExecuterItem> {
    static constexpr IID iid = MakeGuid("36BDD2F9-EB80-4560-9547-42C546B04A8B");

protected:
    ~IKVBScriptExecuterItemArray() = default;
};

// Every operation hands a request to the host's script thread and blocks, without time-out and
// without serving window messages, until that thread has done it (ScriptExecuter.h). None may be
// called on the host's script thread: there each answers RPC_E_WRONG_THREAD and hands over nothing.
struct IKVBScriptExecuter : IDispatch {
    using BaseInterface = IDispatch;
    static constexpr IID iid = MakeGuid("35BBEF99-0B83-4DF4-BE86-C049D64DA0DD");
    // Keeps rules and debugger (either may be null) and marks the executer unprepared; bInited
    // nonzero prepares at once and answers that preparation's result.
    virtual HRESULT InitNew(IUnknown* pRules, IKVBDebugger* pDebugger, LONG bInited) = 0;
    // Prepares when needed, then lets the host run the message. *ppRetvalItem: the item the host made
    // for it (also queued), or null; *ppNewMessage: the message to use from now on (pMessage, or the
    // host's replacement). pRules (may be null) is the caller's rule set for the host to report into.
    virtual HRESULT ProcessMessage(IKVBUser* pUser, IKVBMessage* pMessage, IUnknown* pRules,
                                   IKVBScriptExecuterItem** ppRetvalItem, IKVBMessage** ppNewMessage) = 0;
    // Lets the host run pItem; *bResult is 1 when the item's result reads as the number 0 (the rules
    // it ran succeeded), else 0.
    virtual HRESULT ExecuteMessage(IKVBScriptExecuterItem* pItem, LONG* bResult) = 0;
    // When prepared, lets the host run the queued items and then empties the queue.
    virtual HRESULT ProcessQueue() = 0;

protected:
    ~IKVBScriptExecuter() = default;
};

template <> struct vlm::DispatchTable<IKVBScriptExecuterItem> {
    static constexpr DispatchMember members[] = {
        DispGet<&IKVBScriptExecuterItem::get_Message>("Message", 1),
        DispPut<&IKVBScriptExecuterItem::put_Message>("Message", 1),
        DispMethod<&IKVBScriptExecuterItem::AddEngine>("AddEngine", 2),
        DispGet<&IKVBScriptExecuterItem::get_Engines>("Engines", 3),
        DispGet<&IKVBScriptExecuterItem::get_Debugger>("Debugger", 4),
        DispPut<&IKVBScriptExecuterItem::put_Debugger>("Debugger", 4),
        DispMethod<&IKVBScriptExecuterItem::Execute>("Execute", 5),
        DispGet<&IKVBScriptExecuterItem::get_Flags>("Flags", 6),
        DispPut<&IKVBScriptExecuterItem::put_Flags>("Flags", 6),
        DispGet<&IKVBScriptExecuterItem::get_Executer>("Executer", 7),
        DispPut<&IKVBScriptExecuterItem::put_Executer>("Executer", 7),
        DispGet<&IKVBScriptExecuterItem::get_Variables>("Variables", 8),
        DispPut<&IKVBScriptExecuterItem::put_Variables>("Variables", 8),
    };
};

// ProcessMessage has no entry: its two out-objects have no automation form here.
template <> struct vlm::DispatchTable<IKVBScriptExecuter> {
    static constexpr DispatchMember members[] = {
        DispMethod<&IKVBScriptExecuter::InitNew>("InitNew", 1),
        DispMethod<&IKVBScriptExecuter::ExecuteMessage>("ExecuteMessage", 3),
        DispMethod<&IKVBScriptExecuter::ProcessQueue>("ProcessQueue", 4),
    };
};
