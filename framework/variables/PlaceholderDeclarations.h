// Declaring the placeholder names of a component's settings in its rule's script, so that each name
// is a script variable object when the component expands its texts. A component's GenerateScript
// collects the names of all its texts into one tree or map (Placeholders.h) and declares each once,
// in ascending byte order.
//
// Only a name that is a script identifier (ScriptIdentifier.h) is declared: the Code and Variable texts
// carry it as it is, and a name that shadows a standard global (Object) would break every later
// declaration. Any other name ("my var", "a\");x();//") is not declared, and its placeholder, which then
// never receives a variable, expands to nothing.
#pragma once

#include "framework/host/HostInterfaces.h"
#include "framework/variables/Placeholders.h"

// Puts the Code line object.AddVariable("name",name); then the Variable declaration
// "name new Object"; nothing for a name that is not a script identifier. S_OK; E_POINTER without an
// engine.
HRESULT KVBDeclareScriptVariable(IKVBScriptEngine* engine, const char* object, const char* name);
// The same with the Code line object.method("name",name);.
HRESULT KVBDeclareScriptCall(IKVBScriptEngine* engine, const char* object, const char* method,
                             const char* name);
// Variable2 (scriptName, name, name, null) for every name of names that is a script identifier. S_OK;
// E_POINTER without an engine.
HRESULT KVBDeclareTreeVariables(IKVBScriptEngine* engine, BSTR scriptName, const KVBVariableTree& names);
// KVBDeclareScriptVariable (engine, object, name) for every key of names.
HRESULT KVBDeclareMapVariables(IKVBScriptEngine* engine, const char* object, const KVBVariableMap& names);
