// What the drivers of the sibling programs read of their descriptor and declare to the rule's script.
#pragma once

#include "framework/host/HostInterfaces.h"
#include "framework/layers/ComponentInterface.h"

#include <string>

// The custom property name as a number (created with fallback when it is missing); fallback when it
// holds nothing that converts to one.
LONG KVBCustomLong(IKVBComponent* descriptor, const char* name, LONG fallback);

// put_Variable2 (scriptName, name, name, no object) for a name that is a script identifier; an empty or
// other name is left out, as no declaration could hold it. S_OK; E_POINTER without an engine.
HRESULT KVBDeclareDriverVariable(IKVBScriptEngine* engine, BSTR scriptName, const std::string& name);
