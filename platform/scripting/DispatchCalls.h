// What every language bridge does with an object it was handed: find a member by name, read it (or
// learn that it is a method to call later), write it, call it with positional arguments. Failures come
// back as an HRESULT with the object's description (EXCEPINFO), else a text for the HRESULT.
#pragma once

#include "platform/com/Dispatch.h"
#include "platform/com/DispatchEx.h"

#include <span>
#include <string>
#include <string_view>

namespace vlm::scripting {

struct CallFailure {
    HRESULT hr = S_OK;
    std::u16string text;
};

// The member's DISPID; DISP_E_UNKNOWNNAME when the object does not know the name. With ensure, an
// object that answers IDispatchEx adds the name (for a write to a new expando member).
HRESULT FindMember(IDispatch* object, std::u16string_view name, bool ensure, DISPID* id);
// The member to read or call. A script variable's "value" that nothing wrote yet is made, so that it
// reads as the empty value, as components read it; any other unknown name is DISP_E_UNKNOWNNAME.
HRESULT FindReadMember(IDispatch* object, std::u16string_view name, DISPID* id);

// Reads member id: a property get without arguments is invoked into *value (S_OK); a method, or a
// property that needs arguments, is left for CallMember and answers S_FALSE. A member the type
// information does not describe is tried as a property get first.
HRESULT ReadMember(IDispatch* object, DISPID id, VARIANT* value, CallFailure& failure);
// DISPATCH_PROPERTYPUT of value (PUTREF for an object the member only takes by reference).
HRESULT WriteMember(IDispatch* object, DISPID id, const VARIANT& value, CallFailure& failure);
// Invokes member id as a method (or a property get with arguments) with args in source order.
HRESULT CallMember(IDispatch* object, DISPID id, std::span<VARIANT> args, VARIANT* result,
                   CallFailure& failure);

// "description (0x80020009)" of a failure, the form the bridges raise.
std::u16string FailureText(const CallFailure& failure, std::u16string_view member);

} // namespace vlm::scripting
