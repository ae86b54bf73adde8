// KVBScriptExecuterItemArray: the executer's queue of items (PVArray.h).
#pragma once

#include "engine/ScriptExecuterInterfaces.h"

class CKVBScriptExecuterItemArray final
    : public CPvxPVArrayImpl<CKVBScriptExecuterItemArray, IKVBScriptExecuterItemArray, IKVBScriptExecuterItem,
                             CLSID_KVBScriptExecuterItemArray> {};
