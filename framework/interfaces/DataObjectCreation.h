// KVBCreateDataObject: a data object (created by class id, so the MIME library serves it) holding
// a new one-dimensional array of vt elements (callers pass VT_UI1) with one element more than its
// data, the extra element 0. The object's window covers the data: Position 0, Length = the data
// length. *out (when not null) receives the object with one reference.
//
// Failures show a message box with the error icon, leave *out unwritten and answer:
// - the creation's error when the class cannot be created (the box gives it in eight hex digits and,
//   when no library serves the class, names it and suggests `velmora register`);
// - E_FAIL when the array cannot be made (the box gives the element count and GetLastError).
#pragma once

#include "framework/interfaces/DataObjectInterface.h"
#include "framework/registration/Export.h"
#include "platform/com/ClassFactory.h"

#include <string_view>

// length + 1 zeroed elements; a negative length is E_INVALIDARG.
KVB_EXPORT HRESULT KVBCreateDataObject(LONG length, VARTYPE vt, IKVBDataObject** out);
// The text forms fill arrays of bytes only: a vt other than VT_UI1 or VT_I1 is E_INVALIDARG.
// The bytes of text up to its terminator (null reads as empty) and a 0.
KVB_EXPORT HRESULT KVBCreateDataObject(const char* text, VARTYPE vt, IKVBDataObject** out);
// The ANSI bytes of the BSTR's whole length and a 0. The array is sized by the converted bytes,
// which may be more than the text's UTF-16 units.
KVB_EXPORT HRESULT KVBCreateDataObject(BSTR text, VARTYPE vt, IKVBDataObject** out);
// All of bytes, embedded zeros too, and a 0.
HRESULT KVBCreateDataObjectFromBytes(std::string_view bytes, VARTYPE vt, IKVBDataObject** out);
// The same, made by factory, CLSID_KVBDataObject's class object, which a caller that makes many keeps
// so that each one costs no look-up of the class.
HRESULT KVBCreateDataObjectFromBytes(IClassFactory* factory, std::string_view bytes, VARTYPE vt,
                                     IKVBDataObject** out);
