/*
 * Carries values, attribute access and calls between Python and COM. ReadyBridge fills the three
 * shared pointers below, and wrapping, binding and converting rely on them, so it has to succeed
 * first. Reading an attribute goes through GetAttr, which gives either a converted value or a
 * BoundMethod; calling that, or the object itself, ends in Call, where ToVariant converts the
 * arguments and FromVariant the result. A failed COM call becomes a ComError through RaiseFailure,
 * and HResultOf later reads the code back out of it.
 */
#include "platform/python/PythonBridge.h"

#include "platform/com/Bstr.h"
#include "platform/com/VariantHolder.h"
#include "platform/scripting/DispatchCalls.h"
#include "platform/win32/CodePage.h"

#include <climits>
#include <string>
#include <vector>

namespace vlm::python {

namespace {

using scripting::CallFailure;

PyTypeObject* objectType = nullptr;
PyTypeObject* methodType = nullptr;
PyObject* comError = nullptr;

struct ComObject {
    PyObject_HEAD IDispatch* dispatch;
};

// What GetAttr returns for a method. It holds its own references on dispatch and name, so f =
// obj.Name still works after obj is gone. The call goes by id; name serves only the failure text.
struct BoundMethod {
    PyObject_HEAD IDispatch* dispatch;
    DISPID id;
    PyObject* name;
};

// The UTF-16 text of a Python str, lone surrogates kept; false with an exception set.
bool WideOf(PyObject* text, std::u16string& wide) {
    // The -le codec writes no byte order mark, which plain utf-16 would put in front of the text.
    PyObject* bytes = PyUnicode_AsEncodedString(text, "utf-16-le", "surrogatepass");
    if (!bytes)
        return false;
    const auto* data = reinterpret_cast<const char16_t*>(PyBytes_AS_STRING(bytes));
    // The size is in bytes: a three-letter name gives 6 bytes and so 3 units.
    wide.assign(data, static_cast<std::size_t>(PyBytes_GET_SIZE(bytes)) / 2);
    Py_DECREF(bytes);
    return true;
}

// Returns null in every case, so callers can return its result directly; SetAttr, whose failure
// value is -1, ignores it.
PyObject* RaiseFailure(const CallFailure& failure, const std::u16string& member) {
    const std::u16string text = scripting::FailureText(failure, member);
    PyObject* message = FromText(text.data(), text.size());
    if (!message)
        return nullptr;
    // The instance is built here, not left to PyErr_SetObject, because hresult has to be attached
    // to it before it is raised.
    PyObject* error = PyObject_CallOneArg(comError, message);
    Py_DECREF(message);
    if (!error)
        return nullptr;
    PyObject* code = PyLong_FromLong(failure.hr);
    if (code) {
        PyObject_SetAttrString(error, "hresult", code);
        Py_DECREF(code);
    }
    PyErr_SetObject(comError, error);
    Py_DECREF(error);
    return nullptr;
}

// The variant a call gives back, as Python; the variant is cleared.
PyObject* TakeResult(Variant& result) {
    PyObject* value = FromVariant(*result.Get());
    // The Python value has its own copy of the text or its own reference by now, so clearing
    // cannot take it away. This runs even when the conversion failed.
    VariantClear(result.Get());
    return value;
}

// Converts a tuple of positional arguments; false with an exception set.
bool ArgumentsOf(PyObject* args, std::vector<Variant>& out) {
    const Py_ssize_t count = PyTuple_GET_SIZE(args);
    out.resize(static_cast<std::size_t>(count));
    for (Py_ssize_t i = 0; i < count; ++i)
        if (!ToVariant(PyTuple_GET_ITEM(args, i), out[static_cast<std::size_t>(i)].Get()))
            return false;
    return true;
}

PyObject* Call(IDispatch* dispatch, DISPID id, const std::u16string& name, PyObject* args, PyObject* kwargs) {
    // kwargs may be null or an empty dict, as from f(**{}); both pass.
    if (kwargs && PyDict_GET_SIZE(kwargs) > 0) {
        PyErr_SetString(PyExc_TypeError, "COM members take positional arguments only");
        return nullptr;
    }
    std::vector<Variant> held;
    if (!ArgumentsOf(args, held))
        return nullptr;
    // raw copies only the VARIANT bits and takes no references. held stays the owner, so it must
    // outlive CallMember, and the entries of raw must not be cleared as well.
    std::vector<VARIANT> raw;
    raw.reserve(held.size());
    for (Variant& v : held)
        raw.push_back(*v.Get());
    Variant result;
    CallFailure failure;
    if (FAILED(scripting::CallMember(dispatch, id, raw, result.Get(), failure)))
        return RaiseFailure(failure, name);
    return TakeResult(result);
}

void DeallocObject(PyObject* self) {
    auto* object = reinterpret_cast<ComObject*>(self);
    if (object->dispatch)
        object->dispatch->Release();
    // An instance of a heap type owns a reference to its type. The type is read before tp_free,
    // since self is gone afterwards, and released last.
    PyTypeObject* type = Py_TYPE(self);
    type->tp_free(self);
    Py_DECREF(type);
}

// Reads of names such as __class__ are answered by Python's own lookup and do not reach COM; _x,
// with a single underscore, still does.
bool IsSpecialName(const std::u16string& name) {
    return name.size() > 1 && name[0] == u'_' && name[1] == u'_';
}

PyObject* GetAttr(PyObject* self, PyObject* nameObject) {
    std::u16string name;
    if (!WideOf(nameObject, name))
        return nullptr;
    if (IsSpecialName(name))
        return PyObject_GenericGetAttr(self, nameObject);
    IDispatch* dispatch = reinterpret_cast<ComObject*>(self)->dispatch;
    DISPID id = DISPID_UNKNOWN;
    if (FAILED(scripting::FindReadMember(dispatch, name, &id))) {
        PyErr_Format(PyExc_AttributeError, "the object has no member %R", nameObject);
        return nullptr;
    }
    Variant value;
    CallFailure failure;
    const HRESULT hr = scripting::ReadMember(dispatch, id, value.Get(), failure);
    if (FAILED(hr))
        return RaiseFailure(failure, name);
    // S_OK means a value was read. Another success code means the member is a method, which is
    // bound for a later call instead of being run now.
    if (hr == S_OK)
        return TakeResult(value);
    auto* method = PyObject_New(BoundMethod, methodType);
    if (!method)
        return nullptr;
    dispatch->AddRef();
    method->dispatch = dispatch;
    method->id = id;
    Py_INCREF(nameObject);
    method->name = nameObject;
    return reinterpret_cast<PyObject*>(method);
}

int SetAttr(PyObject* self, PyObject* nameObject, PyObject* value) {
    std::u16string name;
    if (!WideOf(nameObject, name))
        return -1;
    // Python calls this slot with a null value for del obj.Name.
    if (!value) {
        PyErr_SetString(PyExc_AttributeError, "COM members cannot be deleted");
        return -1;
    }
    IDispatch* dispatch = reinterpret_cast<ComObject*>(self)->dispatch;
    // Converted before the lookup: FindMember may add the name to an expando object, and a value
    // that cannot be converted should leave no new member behind.
    Variant converted;
    if (!ToVariant(value, converted.Get()))
        return -1;
    DISPID id = DISPID_UNKNOWN;
    if (FAILED(scripting::FindMember(dispatch, name, true, &id))) {
        PyErr_Format(PyExc_AttributeError, "the object has no member %R", nameObject);
        return -1;
    }
    CallFailure failure;
    if (FAILED(scripting::WriteMember(dispatch, id, *converted.Get(), failure))) {
        RaiseFailure(failure, name);
        return -1;
    }
    return 0;
}

PyObject* CallObject(PyObject* self, PyObject* args, PyObject* kwargs) {
    return Call(reinterpret_cast<ComObject*>(self)->dispatch, DISPID_VALUE, u"", args, kwargs);
}

// str() raises no COM error: a default member that fails, is a method or has no text form falls
// through to the fixed text.
PyObject* StrObject(PyObject* self) {
    Variant value;
    CallFailure failure;
    IDispatch* dispatch = reinterpret_cast<ComObject*>(self)->dispatch;
    if (scripting::ReadMember(dispatch, DISPID_VALUE, value.Get(), failure) == S_OK &&
        SUCCEEDED(VariantChangeType(value.Get(), value.Get(), 0, VT_BSTR)))
        return FromText(value.Get()->bstrVal, SysStringLen(value.Get()->bstrVal));
    return PyUnicode_FromString("<velmora.Object>");
}

void DeallocMethod(PyObject* self) {
    auto* method = reinterpret_cast<BoundMethod*>(self);
    method->dispatch->Release();
    Py_DECREF(method->name);
    PyTypeObject* type = Py_TYPE(self);
    type->tp_free(self);
    Py_DECREF(type);
}

PyObject* CallMethod(PyObject* self, PyObject* args, PyObject* kwargs) {
    auto* method = reinterpret_cast<BoundMethod*>(self);
    std::u16string name;
    if (!WideOf(method->name, name))
        return nullptr;
    return Call(method->dispatch, method->id, name, args, kwargs);
}

PyType_Slot objectSlots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(&DeallocObject)},
    {Py_tp_getattro, reinterpret_cast<void*>(&GetAttr)},
    {Py_tp_setattro, reinterpret_cast<void*>(&SetAttr)},
    {Py_tp_call, reinterpret_cast<void*>(&CallObject)},
    {Py_tp_str, reinterpret_cast<void*>(&StrObject)},
    {0, nullptr},
};
// Without Py_TPFLAGS_BASETYPE, Python code cannot derive a class from this type.
PyType_Spec objectSpec{"velmora.Object", sizeof(ComObject), 0, Py_TPFLAGS_DEFAULT, objectSlots};

PyType_Slot methodSlots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(&DeallocMethod)},
    {Py_tp_call, reinterpret_cast<void*>(&CallMethod)},
    {0, nullptr},
};
PyType_Spec methodSpec{"velmora.Method", sizeof(BoundMethod), 0, Py_TPFLAGS_DEFAULT, methodSlots};

} // namespace

bool ReadyBridge() {
    objectType = reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&objectSpec));
    methodType = reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&methodSpec));
    comError = PyErr_NewException("velmora.ComError", PyExc_RuntimeError, nullptr);
    if (!objectType || !methodType || !comError)
        return false;
    // Code may name it in an except clause.
    PyObject* builtins = PyImport_ImportModule("builtins");
    if (!builtins)
        return false;
    // PythonLanguage::Run gives each globals dict this same module as __builtins__, so scripts
    // find ComError without an import.
    const int stored = PyObject_SetAttrString(builtins, "ComError", comError);
    Py_DECREF(builtins);
    return stored == 0;
}

// Takes its own reference, so the caller keeps and releases the one it has; null becomes None.
// Each call makes a new Python object, so two reads of the same COM object do not compare as
// identical with "is".
PyObject* WrapObject(IDispatch* dispatch) {
    if (!dispatch)
        Py_RETURN_NONE;
    auto* object = PyObject_New(ComObject, objectType);
    if (!object)
        return nullptr;
    dispatch->AddRef();
    object->dispatch = dispatch;
    return reinterpret_cast<PyObject*>(object);
}

PyObject* FromText(const OLECHAR* text, std::size_t length) {
    // -1 fixes little-endian order. With 0 the decoder would take a leading U+FEFF for a byte
    // order mark and drop it. length counts 16-bit units, so 3 units are decoded from 6 bytes.
    int littleEndian = -1;
    return PyUnicode_DecodeUTF16(reinterpret_cast<const char*>(text), static_cast<Py_ssize_t>(length * 2),
                                 "surrogatepass", &littleEndian);
}

PyObject* FromVariant(const VARIANT& source) {
    Variant copy;
    const VARIANT* value = &source;
    // A by-reference value is first copied to a plain one, so VT_BYREF | VT_I4 reaches the switch
    // as VT_I4. A reference that cannot be followed gives None, not an exception.
    if (source.vt & VT_BYREF) {
        if (FAILED(VariantCopyInd(copy.Get(), &source)))
            Py_RETURN_NONE;
        value = copy.Get();
    }
    switch (value->vt) {
    case VT_EMPTY:
    case VT_NULL:
        Py_RETURN_NONE;
    case VT_BOOL:
        // VARIANT_TRUE is -1, so the test is against VARIANT_FALSE and any nonzero value counts as
        // True.
        return PyBool_FromLong(value->boolVal != VARIANT_FALSE);
    case VT_I1:
        return PyLong_FromLong(value->cVal);
    case VT_UI1:
        return PyLong_FromLong(value->bVal);
    case VT_I2:
        return PyLong_FromLong(value->iVal);
    case VT_UI2:
        return PyLong_FromLong(value->uiVal);
    case VT_I4:
    case VT_INT:
        return PyLong_FromLong(value->lVal);
    case VT_UI4:
    case VT_UINT:
        return PyLong_FromUnsignedLong(value->ulVal);
    case VT_I8:
        return PyLong_FromLongLong(value->llVal);
    case VT_UI8:
        return PyLong_FromUnsignedLongLong(value->ullVal);
    case VT_R4:
        return PyFloat_FromDouble(value->fltVal);
    case VT_R8:
        return PyFloat_FromDouble(value->dblVal);
    case VT_BSTR:
        return FromText(value->bstrVal, SysStringLen(value->bstrVal));
    case VT_DISPATCH:
        return WrapObject(value->pdispVal);
    // Only an object that offers IDispatch can be wrapped; another, or a null pointer, comes out
    // as None. WrapObject adds its own reference before the ComPtr lets go.
    case VT_UNKNOWN: {
        ComPtr<IDispatch> dispatch;
        if (value->punkVal)
            QueryInterfaceTo(value->punkVal, dispatch);
        return WrapObject(dispatch.Get());
    }
    // Currency and decimal become float, not text, so a currency of 1.25 arrives as 1.25 and can
    // be used in arithmetic; digits beyond a double's precision are lost.
    case VT_CY:
    case VT_DECIMAL: {
        Variant number;
        if (SUCCEEDED(VariantChangeType(number.Get(), value, 0, VT_R8)))
            return PyFloat_FromDouble(number.Get()->dblVal);
        Py_RETURN_NONE;
    }
    // Dates, for example, arrive as text. A type that VariantChangeType cannot turn into a string
    // gives None.
    default: {
        Variant text;
        if (SUCCEEDED(VariantChangeType(text.Get(), value, 0, VT_BSTR)))
            return FromText(text.Get()->bstrVal, SysStringLen(text.Get()->bstrVal));
        Py_RETURN_NONE;
    }
    }
}

bool ToVariant(PyObject* value, VARIANT* out) {
    // Sets VT_EMPTY, which is already the answer for None. Old content is overwritten without
    // being freed, so out must own nothing on entry.
    VariantInit(out);
    if (value == Py_None)
        return true;
    // bool is a subclass of int in Python, so it has to be tested first or True would go out as
    // the integer 1.
    if (PyBool_Check(value)) {
        out->vt = VT_BOOL;
        out->boolVal = value == Py_True ? VARIANT_TRUE : VARIANT_FALSE;
        return true;
    }
    if (PyLong_Check(value)) {
        int overflow = 0;
        const long long number = PyLong_AsLongLongAndOverflow(value, &overflow);
        // 2147483647 still goes out as VT_I4; 2147483648 takes the double path below.
        if (overflow == 0 && number >= INT32_MIN && number <= INT32_MAX) {
            out->vt = VT_I4;
            out->lVal = static_cast<LONG>(number);
            return true;
        }
        // Above 2^53 this can round: 9007199254740993 becomes 9007199254740992.0. An int too large
        // for a double raises OverflowError. As -1.0 is also a valid result, PyErr_Occurred
        // decides.
        const double approximate = PyLong_AsDouble(value);
        if (approximate == -1.0 && PyErr_Occurred())
            return false;
        out->vt = VT_R8;
        out->dblVal = approximate;
        return true;
    }
    if (PyFloat_Check(value)) {
        out->vt = VT_R8;
        out->dblVal = PyFloat_AS_DOUBLE(value);
        return true;
    }
    // Only wrapped objects match. A bound method, such as obj.Name passed without calling it, goes
    // on to str() and arrives as text.
    if (PyObject_TypeCheck(value, objectType)) {
        out->vt = VT_DISPATCH;
        out->pdispVal = reinterpret_cast<ComObject*>(value)->dispatch;
        out->pdispVal->AddRef();
        return true;
    }
    std::u16string wide;
    // Bytes are handled apart because str(b'ab') would give the characters b'ab', prefix and
    // quotes included.
    if (PyBytes_Check(value)) {
        wide = AnsiToWide(
            std::string_view(PyBytes_AS_STRING(value), static_cast<std::size_t>(PyBytes_GET_SIZE(value))));
    } else {
        // The str branch takes an extra reference, so both branches own one and the Py_DECREF
        // below fits either.
        PyObject* text = PyUnicode_Check(value) ? (Py_INCREF(value), value) : PyObject_Str(value);
        if (!text)
            return false;
        const bool converted = WideOf(text, wide);
        Py_DECREF(text);
        if (!converted)
            return false;
    }
    out->bstrVal = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    if (!out->bstrVal) {
        PyErr_NoMemory();
        return false;
    }
    // Set only once the string exists; after a failed allocation out is still VT_EMPTY and has
    // nothing to free.
    out->vt = VT_BSTR;
    return true;
}

HRESULT HResultOf(PyObject* exception) {
    // comError is still null if ReadyBridge failed before making it, and TakeFailure calls this
    // for that failure too.
    if (!exception || !comError || !PyObject_TypeCheck(exception, reinterpret_cast<PyTypeObject*>(comError)))
        return E_FAIL;
    PyObject* code = PyObject_GetAttrString(exception, "hresult");
    if (!code) {
        PyErr_Clear();
        return E_FAIL;
    }
    const long hr = PyLong_AsLong(code);
    Py_DECREF(code);
    // Scripts can overwrite hresult. One that is not a number, or does not fit a long, is dropped
    // along with the error it raised.
    if (PyErr_Occurred()) {
        PyErr_Clear();
        return E_FAIL;
    }
    // A caller must not see a failure reported as success, so an hresult of 0 or 1 also comes out
    // as E_FAIL.
    return FAILED(static_cast<HRESULT>(hr)) ? static_cast<HRESULT>(hr) : E_FAIL;
}

} // namespace vlm::python
