// get_CustomProperty / put_CustomProperty: how components read and write one of their settings in
// their property array by name. Both answer the name's KVBNameCRC32 id (of its ANSI form), which
// callers keep to reach the same item later with ItemByID. props must not be null (a null array
// does nothing).
#pragma once

#include "framework/persistence/PropertyArrayInterface.h"
#include "framework/registration/Export.h"

// *value receives the item's value. A missing item is created from the caller's *value, so *value
// holds the default on entry and the stored value on return either way.
KVB_EXPORT LONG get_CustomProperty(IKVBPropertyArray* props, const char* name, VARIANT* value);
// The same with a wide name, which must be a BSTR: its length prefix is used.
KVB_EXPORT LONG get_CustomProperty(IKVBPropertyArray* props, BSTR name, VARIANT* value);

// Stores *value in the item, creating the item at the end when it is missing.
KVB_EXPORT LONG put_CustomProperty(IKVBPropertyArray* props, const char* name, VARIANT* value);
KVB_EXPORT LONG put_CustomProperty(IKVBPropertyArray* props, BSTR name, VARIANT* value);
