// A call into a dispatch member as a script host makes it: arguments last first, a put's one named
// argument, the member's exception read out, and the failure worded as scripts report it. The script
// bridge and the runs made without a script share it, so both fail with the same text.
#pragma once

#include "platform/com/TypeInfo.h"

#include <span>
#include <string>
#include <string_view>

namespace vlm {

struct ScriptCallOutcome {
    HRESULT hr = S_OK;          // what Invoke answered
    HRESULT number = S_OK;      // the failure's code: an exception's scode (E_FAIL without one), else hr
    std::u16string description; // an exception's description
};

// Invokes id with flags; result is not passed for a put. An exception thrown out of Invoke becomes
// E_OUTOFMEMORY (bad_alloc) or E_FAIL.
ScriptCallOutcome InvokeForScript(IDispatch* dispatch, DISPID id, WORD flags, std::span<VARIANT> arguments,
                                  VARIANT* result);

// The description, else the text of the failure's code followed by ": " and the member's name (when
// one is given).
std::u16string ScriptCallFailureText(const ScriptCallOutcome& outcome, std::u16string_view member);

// Whether info describes an interface that scripts can call through (a dual or dispatch one), and which.
bool CallableInterface(ITypeInfo* info, IID& iid);

} // namespace vlm
