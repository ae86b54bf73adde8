// Objects handed to Python code: each wraps one IDispatch (a reference held while the Python object
// lives).
// - obj.Name reads a property; for a method it gives a callable that invokes it with positional
//   arguments (obj.Name(a, b)); obj.Name = v writes the property (adding it to an expando object).
//   A name the object does not know raises AttributeError.
// - obj(args) calls the default member; str(obj) reads it.
// - A failing COM call raises velmora.ComError (a RuntimeError) whose hresult attribute is the
//   HRESULT.
// Values: VT_EMPTY and VT_NULL are None; booleans, integers and doubles are bool, int and float;
// text is str (lone UTF-16 surrogates kept); objects are wrapped; anything else is its text.
// None goes back as VT_EMPTY, an int as VT_I4 (VT_R8 beyond its range), bytes as ANSI text, any
// other Python object as its str().
#pragma once

#include "platform/com/Dispatch.h"

#include <Python.h>

namespace vlm::python {

// Makes the bridge's types; once, with the GIL, after the interpreter started. False with a Python
// exception set.
bool ReadyBridge();

// New references; null with a Python exception set.
PyObject* WrapObject(IDispatch* object);
PyObject* FromVariant(const VARIANT& value);
// Fills out (VariantInit'ed by the caller); false with a Python exception set.
bool ToVariant(PyObject* value, VARIANT* out);
PyObject* FromText(const OLECHAR* text, std::size_t length);

// The HRESULT a ComError carries; E_FAIL for any other exception value.
HRESULT HResultOf(PyObject* exception);

} // namespace vlm::python
