// Calls an object through IDispatch the way a script engine does: the member's DISPID from GetIDsOfNames,
// the arguments in reverse order, a put's value (the last argument) as the named argument DISPID_PROPERTYPUT,
// and always a place for the result.
#pragma once

#include "platform/com/Dispatch.h"
#include "platform/com/VariantHolder.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vlm::testing {

// What a call answered; result is VT_EMPTY when the member gave none.
struct DispatchOutcome {
    HRESULT hr = E_FAIL;
    Variant result;
};

// The member's DISPID, DISPID_UNKNOWN when the object does not know the name.
inline DISPID DispIdOf(IDispatch* object, std::u16string_view name) {
    std::u16string text(name);
    LPOLESTR names[] = {text.data()};
    DISPID id = DISPID_UNKNOWN;
    if (FAILED(object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id)))
        return DISPID_UNKNOWN;
    return id;
}

inline DispatchOutcome DispatchInvoke(IDispatch* object, DISPID id, WORD flags,
                                      std::vector<Variant> args = {}) {
    std::vector<VARIANT> reversed;
    for (auto arg = args.rbegin(); arg != args.rend(); ++arg)
        reversed.push_back(**arg);
    DISPID put = DISPID_PROPERTYPUT;
    DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
    if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
        params.rgdispidNamedArgs = &put;
        params.cNamedArgs = 1;
    }
    DispatchOutcome outcome;
    outcome.hr = object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, outcome.result.Get(),
                                nullptr, nullptr);
    return outcome;
}

// By name: DISP_E_UNKNOWNNAME, and no call, for a name the object does not know.
inline DispatchOutcome DispatchInvoke(IDispatch* object, std::u16string_view name, WORD flags,
                                      std::vector<Variant> args = {}) {
    const DISPID id = DispIdOf(object, name);
    if (id == DISPID_UNKNOWN)
        return {DISP_E_UNKNOWNNAME, {}};
    return DispatchInvoke(object, id, flags, std::move(args));
}

// object.name(args...)
inline DispatchOutcome DispatchCall(IDispatch* object, std::u16string_view name,
                                    std::vector<Variant> args = {}) {
    return DispatchInvoke(object, name, DISPATCH_METHOD, std::move(args));
}

// object.name or object.name(index...) read as a property
inline DispatchOutcome DispatchGet(IDispatch* object, std::u16string_view name,
                                   std::vector<Variant> index = {}) {
    return DispatchInvoke(object, name, DISPATCH_PROPERTYGET, std::move(index));
}

// object.name = value, or object.name(index...) = value
inline HRESULT DispatchPut(IDispatch* object, std::u16string_view name, Variant value,
                           std::vector<Variant> index = {}) {
    index.push_back(std::move(value));
    return DispatchInvoke(object, name, DISPATCH_PROPERTYPUT, std::move(index)).hr;
}

} // namespace vlm::testing
