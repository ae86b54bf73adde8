// What a script-language component writes into its rule's script, apart from the component class:
// per listed variable a declaration and a hand-over line, then one piece that hands over "message" and,
// when the rule has it, "debug", and calls Execute.
#pragma once

#include "framework/host/HostInterfaces.h"

#include <string>
#include <vector>

// True when the rule's engine answers IActiveScriptSite and knows a named item "debug".
bool KVBRuleHasDebugItem(IKVBScriptEngine* rule);

// For each variable v that is a script identifier (ScriptIdentifier.h; the rule's generation logs the
// others): put_Variable "v new Object" and put_Code name.AddVariable("v",v); then the final piece (see
// above), with "Retval = " before the call when safe is not 0.
void KVBWriteScriptLanguageCall(IKVBScriptEngine* rule, const std::string& name,
                                const std::vector<std::string>& variables, bool safe);
