// The run of a processing script that only calls its components' items (ReadProcessingRuleScript,
// RuleScript.h), made without the script: what the host's script engine does when it runs that script,
// call for call.
//
// Before anything is called every name is resolved: the engine's items (IActiveScriptSite::GetItemInfo,
// through the dual interface their type information describes, else IDispatch), then its declarations
// (IKVBScriptRunParts: "new Object" becomes an object of the run that keeps what it is given as a script
// object does, numbers as the script's one number type, a bare declaration undefined). A name that is
// neither, a declaration with another value, an engine that runs another language, or a member that the
// object's type information does not describe as the script would call it (a method, or a property get
// without arguments for a message member) leaves the run to the script, with nothing done.
//
// Then, as the engine's run: the message item's ProcessedRule is the engine's processed rule while the run
// lasts; each hand-over calls script.AddVariable(valueName, name) when the item is there, its failure
// ignored; message.Result is put to the number 0; message.Parse() is called; and the statements follow in
// order, each member read and call with the dispatch flags the script bridge uses (a method described as a
// property get too is called with both flags; a put of the message is by reference when the member is
// described so), the arguments as the bridge converts them (an item or an object as its dispatch
// interface, the very object a member read gave, a member read's value as the script keeps it, a string
// literal VT_BSTR, a number literal VT_I4), their results ignored. The first failing call ends the run as
// the script's error would: "Error: " and the failure's text (the call's exception description, else the
// text of its code and the member's name) and " (line N)" becomes the thread's error info (source
// KVBScriptEngine), and its code, or E_FAIL, the answer. Dates and arrays read or kept are passed on as
// they are, where the script would round a date to the millisecond and make an array one of variants.
//
// What was resolved is kept in the engine (IKVBScriptRunParts::KeptRun) for its next runs of the same script
// and resolved again only when the declarations or hand-overs changed, or a name stands for something else:
// an item that is gone or came, or one registered with other type information. The objects themselves are
// asked for anew in every run and let go of at its end.
#pragma once

#include "engine/RuleScript.h"
#include "framework/host/HostInterfaces.h"

#include <memory>

namespace vlm {

// False when the script has to run instead (nothing was called); else true with hr the run's outcome.
bool RunProcessingScript(IKVBScriptEngine* engine, const std::shared_ptr<const ProcessingRuleScript>& script,
                         HRESULT& hr);

} // namespace vlm
