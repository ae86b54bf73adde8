// KVBScriptEngineArray: the script engines an executer item runs, and the executer's two engine
// arrays (PVArray.h).
#pragma once

#include "engine/ScriptExecuterInterfaces.h"

class CKVBScriptEngineArray final : public CPvxPVArrayImpl<CKVBScriptEngineArray, IKVBScriptEngineArray,
                                                           IKVBScriptEngine, CLSID_KVBScriptEngineArray> {};
