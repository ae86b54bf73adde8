// IKVBDebugger: the trace recorder of a debug run, as components call it. The debugger object
// itself (numbering, the logger, the debug file, events and its dispatch table) comes with the rule
// engine; components only write lines to it.
//
// WriteLog(text, flags, offset): one line; flags is the log type (0 plain, 2 component failure,
// 4 rule start or success, 5 rule failure); a null text writes nothing; offset, when given,
// receives the logger's position of the line. WriteLog2 writes under the number of the given
// component. Every member answers S_OK.
#pragma once

#include "platform/com/Dispatch.h"

struct IKVBBSTRArray;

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
