// Reading and writing a script object's property, and a script variable's "value".
//
// A script variable is a script object whose property "value" holds the variable's value; it
// reaches us as IDispatchEx. Every failure of the script engine passes through as the result.
#pragma once

#include "framework/registration/Export.h"
#include "platform/com/DispatchEx.h"

// InvokeEx(dispid, LOCALE_SYSTEM_DEFAULT, DISPATCH_PROPERTYGET) without arguments, the result into
// *value. E_POINTER for a null object or value.
KVB_EXPORT HRESULT GetDispatchValueEx(IDispatchEx* object, LONG dispid, VARIANT* value);

// InvokeEx(dispid, LOCALE_SYSTEM_DEFAULT, DISPATCH_PROPERTYPUT) with *value as the one argument,
// named DISPID_PROPERTYPUT. E_POINTER for a null object or value.
KVB_EXPORT HRESULT PutDispatchValueEx(IDispatchEx* object, LONG dispid, VARIANT* value);

// The variable's "value" property, found or created with GetDispID("value", fdexNameEnsure) and, when
// the object answers DISPID_UNKNOWN, found with GetDispID("value"): reading a variable without the
// member creates it and gives its empty value. E_FAIL for a null variable or one without
// IDispatchEx; a failing GetDispID is the result.
KVB_EXPORT HRESULT GetVariableValueEx(IDispatch* variable, VARIANT* value);
KVB_EXPORT HRESULT PutVariableValueEx(IDispatch* variable, VARIANT* value);
