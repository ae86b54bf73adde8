// One run of a rule script engine over a message, with the objects every rule script reaches: the
// message ("message"), the debugger ("debug") and the global variables ("$_vlm_globals" and one item
// per variable). Executer items run their engines through it, and so does the filtering (RuleRun.h).
#pragma once

#include "engine/RuleScript.h"
#include "framework/interfaces/DebuggerInterface.h"
#include "framework/interfaces/GlobalVariableInterface.h"
#include "framework/interfaces/MessageInterface.h"
#include "framework/layers/UserInterface.h"
#include "platform/com/Bstr.h"

#include <memory>
#include <vector>

namespace vlm {

// Whether a rule run's Result marks success: it reads as the 32-bit number 0 (the rule script sets
// 1 when the rule fails). An empty result, or one that is no number, is no success.
bool IsRuleSuccess(const VARIANT& result);

// Which engines of a list hold the plain rule script (IsPlainRuleScript, RuleScript.h), so that they
// can be run by RunPlainRule, and which a processing script that only calls its components' items
// (ReadProcessingRuleScript), which Run can run without the script. Each engine's Code is read once; an
// index is read again when another engine stands there, or after Forget (for a list that has changed).
// An engine that numbers its code (IKVBScriptRunParts::CodeVersion) is known by that number, and its Code
// is read only for a number not met before.
class PlainRuleEngines {
public:
    bool IsPlain(std::size_t index, IKVBScriptEngine* engine) { return Check(index, engine).plain; }
    // Null when the engine's script is not of that shape.
    const std::shared_ptr<const ProcessingRuleScript>& Processing(std::size_t index,
                                                                  IKVBScriptEngine* engine) {
        return Check(index, engine).processing;
    }
    void Forget() { checked_.clear(); }

    // What a script's text was read as; the texts are read once per process (a new list is made for
    // every message an executer item runs).
    struct Shape {
        bool plain = false;
        std::shared_ptr<const ProcessingRuleScript> processing;
    };

private:
    struct Checked {
        ComPtr<IKVBScriptEngine> engine;
        std::shared_ptr<const Shape> shape;
    };
    const Shape& Check(std::size_t index, IKVBScriptEngine* engine);
    std::vector<Checked> checked_;
};

class ScriptRunner {
public:
    // Any of the three may be null. The message and the debugger take part when they answer
    // IKVBUserInterface (asked once, here); variables is the global-variable array's dispatch
    // interface.
    ScriptRunner(IKVBMessage* message, IKVBDebugger* debugger, IDispatch* variables);

    // Registers the message and the debugger (GenerateScript with mask 0) and then the variables
    // (their Register method), runs engine, reads the message's Result into *result when the run
    // succeeded (the read's outcome is then the answer; result is emptied first and stays empty
    // after a failed run), withdraws "message" and "debug" (PutItemInfo with flags 0) and the
    // variables (UnRegister), whatever the run gave; last, when the message's full-message object
    // is now another object than before the run, assigns it back so the message parses the new
    // text. E_OUTOFMEMORY when the item names cannot be made. With direct, the engine's script read by
    // ReadProcessingRuleScript, the run is made without the script when it can be (ProcessingRun.h).
    HRESULT Run(IKVBScriptEngine* engine, VARIANT* result,
                const std::shared_ptr<const ProcessingRuleScript>& direct = nullptr);

    // What Run gives for an engine holding the plain rule script (IsPlainRuleScript, RuleScript.h),
    // without the engine: the message's Result put to the number 0, the message parsed (an earlier run
    // may have replaced its text, and changes made since are assembled first) and Result read. The engine
    // runs the script as Run does, so that a failure is the script's own, when the message could not take
    // part in it (none, or one that does not register itself) or its Result put or Parse fails; and so it
    // does when the variables are not the rule set's own array, whose registration only names them.
    HRESULT RunPlainRule(IKVBScriptEngine* engine, VARIANT* result);

    // RunPlainRule's work without an engine to fall back on: true, with *hr the Result read's outcome,
    // when the message could take part and its Result put and Parse succeeded; false when RunPlainRule
    // would run the script instead (what was put or parsed by then stays).
    bool TryPlainRule(VARIANT* result, HRESULT& hr);

private:
    HRESULT ReadResult(VARIANT* result);
    void RegisterVariables(IKVBScriptEngine* engine);
    void UnregisterVariables(IKVBScriptEngine* engine);

    ComPtr<IKVBMessage> message_;
    ComPtr<IKVBUserInterface> messageScript_;
    ComPtr<IKVBUserInterface> debuggerScript_;
    ComPtr<IDispatch> variables_;
    // Our own array is called through its interface: a dispatch by id per run is a measurable cost.
    ComPtr<IKVBGlobalVariableArray> array_;
    DISPID register_ = DISPID_UNKNOWN; // the variables' Register and UnRegister methods
    DISPID unregister_ = DISPID_UNKNOWN;
};

} // namespace vlm
