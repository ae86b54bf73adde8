// The processing of a matched message whose every engine holds the plain rule script, answered on the
// session's own thread: the executer item's run would only reset the message's Result, settle and parse
// the message and read Result (ScriptRunner::RunPlainRule), which needs no script thread, so the item is
// not handed to one.
#pragma once

#include "engine/ScriptExecuterInterfaces.h"

#include <unordered_set>

namespace vlm::host {

using PlainEngines = std::unordered_set<IKVBScriptEngine*>;

// The engines of the array that hold the plain rule script. On the engines' script thread.
PlainEngines PlainEnginesOf(IKVBScriptEngineArray* engines);

// Whether every engine of the array (its null entries aside) is among plain, so that no match's
// processing runs a component.
bool AllEnginesPlain(IKVBScriptEngineArray* engines, const PlainEngines& plain);

// Whether the item's run would be plain runs alone: it has engines, all of them among plain, and its
// variables are none or a global-variable array (other variables would see their registration). On
// the script thread the item's engines belong to.
bool RunsOnlyPlainRules(IKVBScriptExecuterItem* item, const PlainEngines& plain);

// For an item of which RunsOnlyPlainRules holds: does to its message what its run would and marks it
// run, and succeeded when Result reads as success, as the executer host does. False, with the item left
// for its run, when that run would do more: delete the trace files the settings name, or run a script
// because the message cannot take part in a plain run (none, without text, not a script item).
bool RunPlainProcessing(IKVBScriptExecuterItem* item);

} // namespace vlm::host
