// IKVBDebugger: the trace recorder of a debug run (coclass KVBDebugger, engine/Debugger.h), and
// IKVBDebugEvents, what it raises to the host's debug views.
//
// WriteLog(text, flags, offset): one line; flags is the log type (LogTypes.h); a null text writes nothing;
// offset, when given, is an initialised VARIANT that receives the logger's position of the line. WriteLog2
// writes under the number of the given component. Every member answers S_OK.
#pragma once

#include "framework/holders/BSTRArrayInterface.h"
#include "framework/interfaces/LogTypes.h"
#include "platform/com/DispatchTable.h"

struct IKVBDebugger : IDispatch {
    using BaseInterface = IDispatch;
    static constexpr IID iid = MakeGuid("8D248F96-1E4A-4D96-896E-B5402EA0236C");
    virtual HRESULT StartComponent(IDispatch* pDispatch) = 0;
    virtual HRESULT EndComponent(IDispatch* pDispatch, LONG bStatus) = 0;
    virtual HRESULT WriteLog(BSTR bstrData, LONG lFlags, VARIANT* pOffset) = 0;
    virtual HRESULT get_LoggerPID(LONG* pid) = 0;
    virtual HRESULT put_LoggerPID(LONG pid) = 0;
    virtual HRESULT StartRule(BSTR bstrName, LONG lFlags) = 0;
    virtual HRESULT EndRule(BSTR bstrName, LONG lFlags, LONG bStatus) = 0;
    virtual HRESULT Start(BSTR bstrData) = 0;
    virtual HRESULT End() = 0;
    virtual HRESULT get_Strings(IKVBBSTRArray** strings) = 0;
    virtual HRESULT WriteLog2(IDispatch* pDispatch, BSTR bstrData, LONG lFlags, VARIANT* pOffset) = 0;
    virtual HRESULT get_ComponentID(LONG* id) = 0;
    virtual HRESULT put_ComponentID(LONG id) = 0;
    virtual HRESULT get_RuleID(LONG* id) = 0;
    virtual HRESULT put_RuleID(LONG id) = 0;

protected:
    ~IKVBDebugger() = default;
};

// The offset of WriteLog and WriteLog2 is an [out] argument, not the call's result.
template <> struct vlm::DispatchTable<IKVBDebugger> {
    static constexpr DispatchMember members[] = {
        DispMethod<&IKVBDebugger::StartComponent>("StartComponent", 1),
        DispMethod<&IKVBDebugger::EndComponent>("EndComponent", 2),
        DispMethodWithOutArgument<&IKVBDebugger::WriteLog>("WriteLog", 3).Optional(1),
        DispGet<&IKVBDebugger::get_LoggerPID>("LoggerPID", 4),
        DispPut<&IKVBDebugger::put_LoggerPID>("LoggerPID", 4),
        DispMethod<&IKVBDebugger::StartRule>("StartRule", 5),
        DispMethod<&IKVBDebugger::EndRule>("EndRule", 6),
        DispMethod<&IKVBDebugger::Start>("Start", 7),
        DispMethod<&IKVBDebugger::End>("End", 8),
        DispGet<&IKVBDebugger::get_Strings>("Strings", 9),
        DispMethodWithOutArgument<&IKVBDebugger::WriteLog2>("WriteLog2", 10).Optional(1),
        DispGet<&IKVBDebugger::get_ComponentID>("ComponentID", 11),
        DispPut<&IKVBDebugger::put_ComponentID>("ComponentID", 11),
        DispGet<&IKVBDebugger::get_RuleID>("RuleID", 12),
        DispPut<&IKVBDebugger::put_RuleID>("RuleID", 12),
    };
};

// The debugger's events. They carry the rule and component numbers of the line's source tag and
// the logger's offset of the line just written (VT_EMPTY when none was written), by value; only
// OnStart and OnEnd carry text, a view reads the others' lines from the log at the offset.
// OnLoggerEvent passes on the logger's own event for the debugger's LoggerPID.
struct IKVBDebugEvents : IUnknown {
    static constexpr IID iid = MakeGuid("9EBE8070-8C8E-4478-A7C8-49820038D4DB");
    virtual HRESULT OnStartComponent(IDispatch* component, LONG ruleNumber, LONG componentNumber,
                                     VARIANT offset) = 0;
    virtual HRESULT OnEndComponent(IDispatch* component, LONG ruleNumber, LONG componentNumber, LONG bStatus,
                                   VARIANT offset) = 0;
    virtual HRESULT OnWriteLog(LONG ruleNumber, LONG componentNumber, LONG type, VARIANT offset) = 0;
    virtual HRESULT OnStartRule(LONG ruleNumber, LONG lFlags, VARIANT offset) = 0;
    virtual HRESULT OnEndRule(LONG ruleNumber, LONG lFlags, LONG bStatus, VARIANT offset) = 0;
    virtual HRESULT OnStart(BSTR text, VARIANT offset) = 0;
    virtual HRESULT OnEnd(BSTR line, VARIANT offset) = 0;
    virtual HRESULT OnLoggerEvent(LONG value, VARIANT data) = 0;

protected:
    ~IKVBDebugEvents() = default;
};
