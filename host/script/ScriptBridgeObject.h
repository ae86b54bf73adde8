// Script objects inside COM: an IDispatchEx over one script object, which the heap keeps alive
// while the wrapper lives. One wrapper per object at a time, so COM sees one identity.
//
// - GetDispID(name): a DISPID for a property the object has (own or inherited); with
//   fdexNameEnsure a missing one is created (undefined); with fdexNameCaseInsensitive a property
//   whose name differs only in ASCII case is found. GetIDsOfNames is GetDispID without
//   fdexNameEnsure, exact names first, then ignoring case. DISPIDs stay fixed for the wrapper's
//   life; DISPID_VALUE is the object itself.
// - InvokeEx(id): DISPATCH_PROPERTYGET reads the property; DISPATCH_PROPERTYPUT(REF) writes it
//   (the value in rgvarg[0]); DISPATCH_METHOD calls a function-valued property with the object as
//   this (with DISPATCH_PROPERTYGET too, a non-function value is read instead). On DISPID_VALUE a
//   method call or DISPATCH_CONSTRUCT calls or constructs the object itself when it is a
//   function; a property get gives its primitive value. A script exception is DISP_E_EXCEPTION
//   with its text (and its "number", when it holds an HRESULT) in EXCEPINFO.
// - GetNextDispID enumerates the own enumerable properties; DeleteMember* delete (S_FALSE when
//   the object refuses); GetMemberName names a DISPID.
// - Calls run in the heap's current context (ScriptBridge.h); E_UNEXPECTED once the heap is closed
//   and inside finalizers, RPC_E_WRONG_THREAD from another thread.
#pragma once

#include "host/script/ScriptBridge.h"
#include "platform/com/DispatchEx.h"

namespace vlm::script {

// Answered by the bridge's own wrappers, so a script object coming back from COM is unwrapped.
struct IScriptObjectSource : IUnknown {
    static constexpr IID iid = MakeGuid("5B0E6C4D-2F71-4E38-9A1C-7D3E8B6F2A90");
    // The object's heap pointer when the wrapper belongs to heap and heap is open, else null.
    virtual void* HeapPointerIn(const ScriptHeap* heap) = 0;

protected:
    ~IScriptObjectSource() = default;
};

// The wrapper of the object at idx (a new reference): the one it already has, else a new one. A
// body; null for a value that is no heap object.
IDispatch* WrapScriptObject(duk_context* ctx, duk_idx_t idx);

} // namespace vlm::script
