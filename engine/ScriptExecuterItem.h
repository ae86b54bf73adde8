// CKVBScriptExecuterItem (coclass KVBScriptExecuterItem): one message waiting to be run by the rule
// scripts: its own message object, the engines holding the scripts, the debugger and the global
// variables. The item is made with its own message (KVBMessage) and engine array
// (KVBScriptEngineArray) through the module registrator; when either cannot be made, the creation
// fails with that result.
//
// Execute(retval):
//   1. deletes the files named by the settings DatabaseAccessFile and then DebugFile (each when set;
//      a failing delete is ignored), so the traces hold only the last item's run;
//   2. runs every engine, in index order, whatever the previous one gave (ScriptRun.h); an engine
//      holding the plain rule script is run without its script (RunPlainRule), which gives the same
//      Result and result, and one holding a processing script that only calls its components' items
//      (ReadProcessingRuleScript) runs without its script where it can (ProcessingRun.h), with the same
//      calls, Result and failure; which of them an engine holds is read from its Code once, at the first
//      Execute that runs it after AddEngine:
//      - the own message and the debugger (when set), each through its IKVBUserInterface, register
//        themselves in the engine as "message" and "debug" (GenerateScript with mask 0); then the
//        variables, when set, register themselves and "$_vlm_globals" (their Register method);
//      - the engine runs; when the run succeeds the message's Result is read, and that read's
//        outcome is the run's result;
//      - "message" and then "debug" are withdrawn (PutItemInfo with flags 0) when they answered
//        IKVBUserInterface, and the variables' UnRegister runs, also after a failed run;
//      - when the message's full-message object is afterwards a different object (the run changed
//        the message, which reassembled itself), it is assigned back to the message, which parses
//        the new text;
//      - a failed run's error, "The rule script failed: " and the thread's error info, goes to the
//        debugger, or without one to the host's logger, as an error (KVBLogMessage, source
//        "Rule script");
//      - retval, when given, receives a copy of the Result read (empty when the run failed),
//        replacing what an earlier engine left there;
//   3. empties its message's cache, so what the rules cached for the message is let go within the run,
//      a failure of that release (a cached workbook's save) counted as the message's, however long
//      another holder (a script component's language engine) keeps the message;
//   4. answers the last engine's result; S_OK, with retval untouched, when there are no engines.
#pragma once

#include "engine/ScriptExecuterInterfaces.h"
#include "engine/ScriptRun.h"
#include "platform/atl/ComClass.h"
#include "platform/com/DispatchImpl.h"

class CKVBScriptExecuterItem final
    : public vlm::ComClass<CKVBScriptExecuterItem, vlm::DispatchImpl<IKVBScriptExecuterItem>> {
public:
    static constexpr CLSID clsid = CLSID_KVBScriptExecuterItem;

    HRESULT FinalConstruct();
    void FinalRelease();

    HRESULT get_Message(IKVBMessage** message) override;
    HRESULT put_Message(IKVBMessage* message) override;
    HRESULT AddEngine(IKVBScriptEngine* engine) override;
    HRESULT get_Engines(IKVBScriptEngineArray** engines) override;
    HRESULT get_Debugger(IKVBDebugger** debugger) override;
    HRESULT put_Debugger(IKVBDebugger* debugger) override;
    HRESULT Execute(VARIANT* retval) override;
    HRESULT get_Flags(LONG* flags) override;
    HRESULT put_Flags(LONG flags) override;
    HRESULT get_Executer(IKVBScriptExecuter** executer) override;
    HRESULT put_Executer(IKVBScriptExecuter* executer) override;
    HRESULT get_Variables(IDispatch** variables) override;
    HRESULT put_Variables(IDispatch* variables) override;

private:
    ComPtr<IKVBMessage> message_;
    ComPtr<IKVBScriptEngineArray> engines_;
    ComPtr<IKVBDebugger> debugger_;
    ComPtr<IKVBScriptExecuter> executer_;
    ComPtr<IDispatch> variables_;
    LONG flags_ = 0;
    vlm::PlainRuleEngines plainEngines_;
};
