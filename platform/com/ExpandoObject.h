// An expando object: an IDispatchEx whose members are named values created at run time, the way
// a script's plain object behaves. Values may be read and written from any thread.
//
// Members
// - A member is created by GetDispID with fdexNameEnsure, holding VT_EMPTY. DISPIDs are 1, 2, 3...
//   in creation order and never given to another name.
// - Names are compared by UTF-16 unit, whole length; fdexNameCaseInsensitive (and GetIDsOfNames,
//   as IDispatch callers expect) folds ASCII letters, finding the earliest-created match.
// - A deleted member keeps its DISPID: GetDispID with fdexNameEnsure brings the same name back
//   under it, VT_EMPTY again. Until then it is unknown to every call; deleting a name that does
//   not exist succeeds, deleting a DISPID never given is DISP_E_MEMBERNOTFOUND.
// - GetNextDispID walks the live members in DISPID order from DISPID_STARTENUM (or from any
//   DISPID given out, deleted or not); S_FALSE and DISPID_UNKNOWN after the last.
//
// Calls (Invoke and InvokeEx; Invoke's riid must be IID_NULL, else DISP_E_UNKNOWNINTERFACE)
// - DISPATCH_PROPERTYPUT / PUTREF store a copy of the one argument (by-reference values are
//   copied through): any other count is DISP_E_BADPARAMCOUNT, a named argument other than
//   DISPID_PROPERTYPUT DISP_E_NONAMEDARGS.
// - DISPATCH_PROPERTYGET without arguments gives a copy of the value.
// - DISPATCH_METHOD, or a get with arguments, on a member holding an object calls the object's
//   DISPID_VALUE with the same arguments and flags (a function object); on any other value a
//   method is DISP_E_MEMBERNOTFOUND and a get with arguments DISP_E_BADPARAMCOUNT.
// - A DISPID that is not a live member: DISP_E_MEMBERNOTFOUND.
// GetMemberName and GetMemberProperties (CanGet, CanPut, and CanCall or CannotCall by the value,
// masked by the fetch flags) answer DISP_E_UNKNOWNNAME for a DISPID that is not a live member.
// There is no type information (GetTypeInfoCount answers 0) and no namespace parent (E_NOTIMPL).
#pragma once

#include "platform/com/DispatchEx.h"

namespace vlm {
// A new empty expando object; *out is null on failure.
HRESULT CreateExpandoObject(IDispatchEx** out);
} // namespace vlm
