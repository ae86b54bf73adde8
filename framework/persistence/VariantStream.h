// VARIANTs and counted wide strings in binary streams, all integers little-endian.
//
// A counted string is a 4-byte byte count that includes a 2-byte terminator, then the UTF-16 units
// and the terminator; a null string is a count of 0 and nothing else.
//
// A value is its VARTYPE in 2 bytes, then: 1 byte for VT_I1 and VT_UI1; 2 for VT_I2, VT_BOOL and VT_UI2;
// 4 for VT_I4, VT_R4, VT_ERROR, VT_UI4, VT_INT and VT_UINT; 8 for VT_R8, VT_CY, VT_DATE, VT_I8 and
// VT_UI8; for VT_UNKNOWN and VT_DISPATCH the object's class id and its own stream data (a null object:
// 16 zero bytes); for VT_ARRAY | VT_UI1 (a one-dimensional byte array) a 4-byte count and the bytes;
// for every other type the value converted to a counted string.
#pragma once

#include "platform/com/Stream.h"
#include "platform/com/Variant.h"

namespace vlm {
// The first failing write's result, else S_OK; a short write is STG_E_MEDIUMFULL.
HRESULT WriteCountedString(IStream* stream, BSTR text);
// *text receives a new BSTR (null for a count of 0), also the part read before a short read, which
// is STG_E_READFAULT. A count is never trusted for an allocation beyond the bytes that arrive.
HRESULT ReadCountedString(IStream* stream, BSTR* text);

// Objects are written through IPersistStream, else IPersistStreamInit; an object with neither is
// E_NOINTERFACE. A value that does not convert to a string fails with the conversion's result.
HRESULT WriteVariant(IStream* stream, const VARIANT& value);
// *value (cleared first) receives what was read. An object whose class is not registered (a null
// object too) reads as VT_EMPTY with S_OK; one that fails to load as VT_EMPTY with the failure.
// VT_EMPTY and VT_NULL come back as themselves; a string that does not convert back to its stored
// type stays VT_BSTR. A short read is STG_E_READFAULT.
HRESULT ReadVariant(IStream* stream, VARIANT* value);
} // namespace vlm
