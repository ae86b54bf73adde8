// The requests the script executer hands to the host's script thread: which slot of the call table
// (the table the host window hands out on WM_USER+5, HostCallSlot.h) carries which request block.
// The executer always passes the argument 0.
//
// Every interface pointer in a block holds one reference that the block owns while the request runs.
// The host may replace the fields marked "may be set by the host": it releases what the field held
// and stores the new object with a reference added (KVBReplaceRequestField); the executer releases
// whatever the block holds when the request is done.
#pragma once

#include "engine/ScriptExecuterInterfaces.h"

#include <cstddef>

inline constexpr std::size_t KVBExecuterSlotPrepare = 1;
inline constexpr std::size_t KVBExecuterSlotProcessMessage = 2;
inline constexpr std::size_t KVBExecuterSlotExecuteMessage = 4;
inline constexpr std::size_t KVBExecuterSlotProcessQueue = 5;

// The engine arrays come empty; the host fills them for the rule set.
struct KVBPrepareRequest {
    IKVBScriptEngineArray* engines1;
    IKVBScriptEngineArray* engines2;
    IUnknown* rules; // the rule set given to InitNew (may be null)
    IKVBDebugger* debugger;
};

struct KVBProcessMessageRequest {
    IKVBScriptEngineArray* engines1;
    IKVBScriptEngineArray* engines2;
    IUnknown* rules; // the rule set given to InitNew (may be null)
    IKVBDebugger* debugger;
    IKVBUser* user;
    IKVBMessage* message;               // may be set by the host: the message to use from now on
    IUnknown* callRules;                // the rule set given to ProcessMessage (may be null)
    IKVBScriptExecuterItem* resultItem; // null on entry; may be set by the host: queued by the executer
    IUnknown* extra;                    // null on entry; may be set by the host; only released
};

// The host places the item's result in result (empty on entry).
struct KVBExecuteMessageRequest {
    VARIANT result;
    IKVBScriptExecuterItem* item;
};

// The executer empties the queue once the host is done with it. The executer must not be called
// back while the request runs.
struct KVBProcessQueueRequest {
    IKVBScriptExecuterItemArray* queue;
    IKVBScriptExecuter* executer;
};

// Stores value (a reference added) in a field the host may set, releasing what the field held.
template <class T> void KVBReplaceRequestField(T*& field, T* value) {
    if (value)
        value->AddRef();
    if (field)
        field->Release();
    field = value;
}
