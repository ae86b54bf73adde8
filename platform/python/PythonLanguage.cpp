/*
 * Holds one engine's compiled script and runs it on the shared interpreter. Create starts Python
 * before an instance exists, Compile replaces code_, and Run evaluates it with the host's objects
 * wrapped as globals. Python is touched only under a GilScope, and errors leave as a
 * ScriptFailure.
 */
#include "platform/python/PythonLanguage.h"

#include "platform/python/PythonBridge.h"
#include "platform/win32/CodePage.h"

namespace vlm::python {

namespace {
// TakeFailure compares this with each frame's file name to find the script's line, so Compile and
// TakeFailure must be given the same name.
constexpr const char* kScriptFile = "<script>";
}

std::unique_ptr<scripting::ScriptLanguage> PythonLanguage::Create(scripting::ScriptFailure& failure) {
    if (!StartPython(failure))
        return nullptr;
    return std::unique_ptr<scripting::ScriptLanguage>(new PythonLanguage());
}

PythonLanguage::~PythonLanguage() {
    if (!code_)
        return;
    GilScope gil;
    Py_CLEAR(code_);
}

bool PythonLanguage::Compile(std::u16string_view code, scripting::ScriptFailure& failure) {
    const std::string source = Utf16ToUtf8Preserving(code);
    GilScope gil;
    // Dropped first, so after a failed compile Run finds no code and returns true without doing
    // anything.
    Py_CLEAR(code_);
    code_ = Py_CompileStringExFlags(source.c_str(), kScriptFile, Py_file_input, nullptr, -1);
    if (code_)
        return true;
    failure = TakeFailure(kScriptFile);
    return false;
}

bool PythonLanguage::Run(std::span<const scripting::NamedObject> objects, scripting::ScriptFailure& failure) {
    GilScope gil;
    if (!code_)
        return true;
    PyObject* globals = PyDict_New();
    PyObject* builtins = PyImport_ImportModule("builtins");
    // Once ok is false the later steps are skipped, which keeps the first exception pending for
    // TakeFailure.
    bool ok = globals && builtins && PyDict_SetItemString(globals, "__builtins__", builtins) == 0;
    Py_XDECREF(builtins);
    if (ok) {
        PyObject* name = PyUnicode_FromString("__main__");
        ok = name && PyDict_SetItemString(globals, "__name__", name) == 0;
        Py_XDECREF(name);
    }
    for (const scripting::NamedObject& object : objects) {
        if (!ok)
            break;
        PyObject* key = FromText(object.name.data(), object.name.size());
        PyObject* value = key ? WrapObject(object.object) : nullptr;
        ok = value && PyDict_SetItem(globals, key, value) == 0;
        Py_XDECREF(key);
        Py_XDECREF(value);
    }
    if (ok) {
        // One dict serves as globals and locals, so top-level names are visible inside the
        // script's functions.
        PyObject* result = PyEval_EvalCode(code_, globals, globals);
        ok = result != nullptr;
        Py_XDECREF(result);
    }
    // Taken before the globals are emptied, as releasing objects can run code that should not meet
    // a pending exception.
    if (!ok)
        failure = TakeFailure(kScriptFile);
    // Functions the run defined hold its globals in a cycle: emptying them lets the objects go now.
    if (globals) {
        PyDict_Clear(globals);
        Py_DECREF(globals);
    }
    return ok;
}

} // namespace vlm::python
