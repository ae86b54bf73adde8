// CKVBDebugger (coclass KVBDebugger): the trace recorder of a debug run. The host creates one, sets
// LoggerPID and hands it to the script executer, which registers it in every script engine as the
// item "debug" (GenerateScript). The rule scripts bracket each rule with StartRule/EndRule and each
// component with StartComponent/EndComponent; components write their lines with WriteLog and
// WriteLog2 (DebugOutput.h, IKVBDebugSupportImpl).
//
// Every line goes
//   - to the host's logger: Write(type, LoggerPID, tag, text, &offset), tag being
//     "Debugger:%04d:%04d" with the rule number and the component number;
//   - when the "DebugFile" setting names a file, appended to it with CR LF under one process-wide
//     lock shared by every debugger, so lines of several debuggers never mix within a line;
//   - to the IKVBDebugEvents sinks as OnWriteLog(rule number, component number, type, offset).
// The rule, component and run marks are such lines too; their own event (OnStartRule, ...) follows
// with the same offset. Offsets are what the logger's Write gave (VT_EMPTY without a logger or a
// line). Log types (LogTypes.h): a bare kKVBLogStart before a run's start mark (logger only),
// kKVBLogPlain for plain and component lines, kKVBLogError for a failed component, kKVBLogRule for a
// rule that started or succeeded, kKVBLogRuleFailed for one that failed.
//
// Numbering: Start zeroes everything. StartRule advances a rule counter by 2; a filtering run
// (lFlags 0) takes the counter as its rule number, an executing run (1) the counter + 1, lFlags 2
// the counter without a phase word, other values keep the number. StartComponent gives the next
// component number and tells the component (IKVBDebugSupport: put_Debugger, put_ComponentID);
// EndComponent tags its line with the component's own number and detaches it, and ends a component that
// wrote an error line (type 2) since its start as failed whatever status it is given; EndRule sets the
// component number back to 0. lFlags -1 on StartRule sets a block mark under which EndRule keeps the
// component number; EndRule(null, -1) only sets that mark; EndRule(name, -2) under the mark zeroes
// both numbers and writes nothing.
//
// The logger's own events (IKVBLogEvents) for LoggerPID are passed on as OnLoggerEvent. The debugger
// advises a relay on the logger (LogEventRelay.h) and takes the advise back when its clients let it
// go, so a finished debugger neither lives on nor hears the logger.
//
// Created through the module registrator: the logger is the host's object for IKVBLogger and the
// string list (Strings, emptied by Start) a KVBBSTRArray; either may be missing, and the calls that
// need it are then skipped. A logger whose connection point for IKVBLogEvents cannot be found or
// advised fails the creation with that error. ComponentID and RuleID are plain stored values.
//
// Every member answers S_OK whatever the logger, the file or the sinks do (gets: E_POINTER without
// an out pointer). IKVBUserInterface: GenerateScript registers the debugger as "debug" (flags 6, its
// IKVBDebugger type information) and answers PutItemInfo's result; the rest is E_NOTIMPL.
#pragma once

#include "engine/LogEventRelay.h"
#include "framework/interfaces/DebuggerInterface.h"
#include "framework/layers/UserInterface.h"
#include "platform/atl/ComClass.h"
#include "platform/atl/ConnectionPoints.h"
#include "platform/com/DispatchImpl.h"
#include "platform/com/VariantHolder.h"

#include <atomic>
#include <set>

inline constexpr CLSID CLSID_KVBDebugger = MakeGuid("15B74416-9E83-4B57-A5D2-C0ED0A07A6F0");

class CKVBDebugger final
    : public vlm::ComClass<CKVBDebugger, vlm::DispatchImpl<IKVBDebugger>, IKVBLogEvents, IKVBUserInterface,
                           vlm::ConnectionPointContainerImpl<IKVBDebugEvents>> {
public:
    HRESULT FinalConstruct();
    void FinalRelease();

    HRESULT StartComponent(IDispatch* pDispatch) override;
    HRESULT EndComponent(IDispatch* pDispatch, LONG bStatus) override;
    HRESULT WriteLog(BSTR bstrData, LONG lFlags, VARIANT* pOffset) override;
    HRESULT get_LoggerPID(LONG* pid) override;
    HRESULT put_LoggerPID(LONG pid) override;
    HRESULT StartRule(BSTR bstrName, LONG lFlags) override;
    HRESULT EndRule(BSTR bstrName, LONG lFlags, LONG bStatus) override;
    HRESULT Start(BSTR bstrData) override;
    HRESULT End() override;
    HRESULT get_Strings(IKVBBSTRArray** strings) override;
    HRESULT WriteLog2(IDispatch* pDispatch, BSTR bstrData, LONG lFlags, VARIANT* pOffset) override;
    HRESULT get_ComponentID(LONG* id) override;
    HRESULT put_ComponentID(LONG id) override;
    HRESULT get_RuleID(LONG* id) override;
    HRESULT put_RuleID(LONG id) override;

    HRESULT OnLogEvent(LONG processId, LONG value, VARIANT data) override;

    HRESULT Configure(IUnknown* context, LONG* flags) override;
    HRESULT GenerateScript(IKVBScriptEngine* engine, LONG mask) override;
    HRESULT Close() override;
    HRESULT GetIcon(HICON* icon) override;
    HRESULT GetCommandId(LONG* id) override;
    HRESULT GetHelpPath(BSTR* path) override;

private:
    // Writes text (not null) as a line of the given type under the current numbers; the logger's
    // offset of the line, VT_EMPTY when there is none.
    vlm::Variant WriteLine(BSTR text, LONG type);
    // "-----[" + name + "]" + rest as a line; the offset.
    vlm::Variant WriteMark(std::u16string_view name, std::u16string_view rest, LONG type);

    std::atomic<LONG> loggerPid_ = 0; // read by logger events from any thread
    LONG componentIdProperty_ = 0;
    LONG ruleIdProperty_ = 0;
    ComPtr<IKVBLogger> logger_;
    ComPtr<IConnectionPoint> loggerPoint_;
    ComPtr<IKVBBSTRArray> strings_;
    vlm::Bstr ruleName_;
    vlm::Bstr startText_;
    LONG ruleNumber_ = 0;
    LONG ruleCounter_ = 0;
    LONG componentNumber_ = 0;
    // The components of the current rule that wrote an error line: each ends as failed, whatever the
    // script's status says (a processor that the rule goes on after leaves the rule's status true).
    std::set<LONG> failedComponents_;
    DWORD adviseCookie_ = 0;
    bool block_ = false;
    ComPtr<CKVBLogEventRelay> relay_;
};
