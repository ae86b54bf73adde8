// Declaring the placeholder names of a component's settings in its rule's script, so that each name
// is a script variable object when the component expands its texts. A component's GenerateScript
// collects the names of all its texts into one tree or map (Placeholders.h) and declares each once,
// in ascending byte order. Names go into the script text as they are: a name that is not a script
// identifier makes the script fail to compile.
#pragma once

#include "framework/host/HostInterfaces.h"
#include "framework/variables/Placeholders.h"

// Puts the Code line object.AddVariable("name",name); then the Variable declaration
// "name new Object". S_OK; E_POINTER without an engine.
HRESULT KVBDeclareScriptVariable(IKVBScriptEngine* engine, const char* object, const char* name);
// The same with the Code line object.method("name",name);.
HRESULT KVBDeclareScriptCall(IKVBScriptEngine* engine, const char* object, const char* method,
                             const char* name);
// Variable2 (scriptName, name, name, null) for every name of names. S_OK; E_POINTER without an engine.
HRESULT KVBDeclareTreeVariables(IKVBScriptEngine* engine, BSTR scriptName, const KVBVariableTree& names);
// KVBDeclareScriptVariable (engine, object, name) for every key of names.
HRESULT KVBDeclareMapVariables(IKVBScriptEngine* engine, const char* object, const KVBVariableMap& names);
