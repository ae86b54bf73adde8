// The members of the connectors' interfaces whose out-arguments the dispatch tables cannot describe
// (several out-arguments, or an out-argument before the last), reached by name through IDispatch all
// the same: each class answers their names after its table's, and calls them with these helpers. An
// out-argument passed by reference (VT_BYREF with VT_BSTR, VT_I4 or VT_VARIANT, as VBScript passes a
// variable) receives its value; any other argument in its place is left as it is.
#pragma once

#include "platform/com/Bstr.h"
#include "platform/com/Dispatch.h"

#include <span>
#include <string_view>

struct KVBExtraMember {
    std::u16string_view name;
    DISPID id;
};

// GetIDsOfNames after the table answered tableResult: a single name among extra gets its id.
HRESULT KVBExtraIDsOfNames(HRESULT tableResult, std::span<const KVBExtraMember> extra, LPOLESTR* names,
                           UINT count, DISPID* ids);

// Whether id is one of extra.
bool KVBIsExtraMember(std::span<const KVBExtraMember> extra, DISPID id);

// The arguments of a method call, count of them, in declaration order (DISPPARAMS holds them in
// reverse); DISP_E_MEMBERNOTFOUND for another kind of call, DISP_E_NONAMEDARGS, DISP_E_BADPARAMCOUNT.
HRESULT KVBMethodArguments(WORD flags, const DISPPARAMS* params, UINT count, std::span<VARIANT*> args);

// An [in] long or text argument; a missing, empty or null text is a null BSTR.
HRESULT KVBLongArgument(const VARIANT& arg, LONG& value);
HRESULT KVBTextArgument(const VARIANT& arg, vlm::Bstr& text);

// Stores a value into an out-argument passed by reference.
void KVBStoreLong(VARIANT& arg, LONG value);
void KVBStoreText(VARIANT& arg, const vlm::Bstr& text);
