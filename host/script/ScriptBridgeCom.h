// COM objects inside scripts: each is a Proxy whose callable target holds one reference to the
// object (released by the finalizer of a holder that only the target reaches) and whose traps turn
// script operations into IDispatch calls. Value and target are frozen: defining properties on them,
// changing their prototype or giving them a finalizer throws a TypeError.
//
// - Reading obj.Name asks GetIDsOfNames, then the type information (the item's own, else
//   IDispatch::GetTypeInfo) tells the member's kind: a property get without arguments is invoked
//   at once; a method or a property get with arguments gives a function that invokes it
//   (DISPATCH_METHOD, or DISPATCH_METHOD | DISPATCH_PROPERTYGET for such a property). A member the
//   type information does not describe is tried as a property get, and becomes such a function
//   when the object answers that it is no property. Unknown names read as undefined, except
//   toString and valueOf, which read the default member (DISPID_VALUE).
// - obj.Name = v is DISPATCH_PROPERTYPUT with the named argument DISPID_PROPERTYPUT
//   (DISPATCH_PROPERTYPUTREF for an object when the member only has that, or has both, or when
//   an undescribed member refuses the put). A name the object does not know is added through
//   IDispatchEx::GetDispID with fdexNameEnsure when the object answers IDispatchEx, else throws.
// - obj(args) invokes the default member; "Name" in obj says whether the name is known.
// - Arguments convert as ScriptValue.h says; omitted trailing arguments are not passed, so the
//   object sees them as missing optional ones.
// - A failing call throws an Error with the EXCEPINFO description (or a text for the HRESULT) and
//   the HRESULT as its "number".
// - A member function read from a value works only while the value answers for the object it was read
//   from (ArmComSlot), and throws afterwards.
// typeof gives "function" for these values, as their target must be callable.
#pragma once

#include "host/script/ScriptBridge.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace vlm::script {

// What a value PushComObject made answers for, kept in a script buffer that the value reaches and freed with
// it: the engine keeps it beside a value it keeps alive, and swaps the value's object there without a script
// call.
struct ComSlot;

// Pushes a new script value for object and answers its slot. dispatch is what scripts call through
// (null: the value can only travel back to COM); info describes dispatch (null: asked of it when first
// needed). A body.
ComSlot* PushComObject(duk_context* ctx, IUnknown* object, IDispatch* dispatch, ITypeInfo* info);

// Lets go of the slot's object at once: from then on its value answers as one whose object is gone
// (reads give undefined, calls and writes throw). The heap is entered.
void ReleaseComSlot(ScriptHeap& heap, ComSlot& slot) noexcept;
// Makes the slot's value answer for object, as if pushed for it; false without memory, the value then
// answering for none. The heap is entered.
bool ArmComSlot(ScriptHeap& heap, ComSlot& slot, IUnknown* object, IDispatch* dispatch,
                ITypeInfo* info) noexcept;
// Makes the slot's value hand out one frozen member function per member while it answers for one
// object, instead of a new one per read. Only for a value kept alive anyway: value and functions hold
// each other.
void CacheMemberFunctions(ComSlot& slot) noexcept;

// What calling the member name (its script bytes) of the slot's value calls, as reading it finds it: a member
// that the type information describes as a method or a property get with arguments. False, having called
// nothing, when reading it gives anything else or the value answers for no object. The heap is entered.
struct MemberCall {
    ComPtr<IDispatch> dispatch;
    DISPID id = DISPID_UNKNOWN;
    WORD flags = 0;
};
// What was found for one name on one object's record: found again, on the record the slot still holds, with
// no look-up.
struct FoundMember {
    std::uint64_t serial = 0; // the record's; 0 for none
    DISPID id = DISPID_UNKNOWN;
    WORD flags = 0;
};
bool FindMemberCall(ScriptHeap& heap, ComSlot& slot, std::string_view name, MemberCall& call,
                    FoundMember& found) noexcept;
// Makes that call with args (last argument first) and drops its result; its HRESULT.
HRESULT InvokeMemberCall(const MemberCall& call, std::span<VARIANT> args) noexcept;

// The COM object behind a value PushComObject made (no reference added); nulls for any other
// value. A body.
struct ComObjectRef {
    IUnknown* object = nullptr;
    IDispatch* dispatch = nullptr;
};
ComObjectRef ComObjectAt(duk_context* ctx, duk_idx_t idx);

// Push the proxy handler and the finalizer shared by every COM value of a heap (kept in its stash,
// as "comHandler" and "comFinalizer"). Bodies.
void PushComHandler(duk_context* ctx);
void PushComFinalizer(duk_context* ctx);

} // namespace vlm::script
