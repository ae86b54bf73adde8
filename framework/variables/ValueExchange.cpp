#include "framework/variables/ValueExchange.h"

namespace {
// The DISPID of the variable's "value", created when the object does not know it yet: a variable is a
// new object for every run, so the name is ensured at once, and looked up alone only where the object
// refuses to ensure it.
HRESULT ValueMember(IDispatch* variable, ComPtr<IDispatchEx>& object, DISPID& id) {
    if (!variable || FAILED(variable->QueryInterface(IID_PPV_ARGS(object.ReleaseAndGetAddressOf()))))
        return E_FAIL;
    // Made once: every parser and processor run reads or writes a variable through it.
    static const vlm::Bstr name(u"value");
    id = DISPID_UNKNOWN;
    HRESULT hr = object->GetDispID(name.Get(), fdexNameEnsure, &id);
    if (id == DISPID_UNKNOWN)
        hr = object->GetDispID(name.Get(), 0, &id);
    return hr;
}
} // namespace

HRESULT GetDispatchValueEx(IDispatchEx* object, LONG dispid, VARIANT* value) {
    if (!object || !value)
        return E_POINTER;
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    return object->InvokeEx(dispid, LOCALE_SYSTEM_DEFAULT, DISPATCH_PROPERTYGET, &none, value, nullptr,
                            nullptr);
}

HRESULT PutDispatchValueEx(IDispatchEx* object, LONG dispid, VARIANT* value) {
    if (!object || !value)
        return E_POINTER;
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params{value, &named, 1, 1};
    return object->InvokeEx(dispid, LOCALE_SYSTEM_DEFAULT, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr,
                            nullptr);
}

HRESULT GetVariableValueEx(IDispatch* variable, VARIANT* value) {
    ComPtr<IDispatchEx> object;
    DISPID id = DISPID_UNKNOWN;
    HRESULT hr = ValueMember(variable, object, id);
    return FAILED(hr) ? hr : GetDispatchValueEx(object.Get(), id, value);
}

HRESULT PutVariableValueEx(IDispatch* variable, VARIANT* value) {
    ComPtr<IDispatchEx> object;
    DISPID id = DISPID_UNKNOWN;
    HRESULT hr = ValueMember(variable, object, id);
    return FAILED(hr) ? hr : PutDispatchValueEx(object.Get(), id, value);
}
