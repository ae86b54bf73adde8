#include "platform/python/PythonRuntime.h"

#include "platform/python/PythonBridge.h"
#include "platform/win32/CodePage.h"

#include <dlfcn.h>

#include <mutex>
#include <string>

namespace vlm::python {

namespace {

std::u16string Wide(const std::string& text) {
    return AnsiToWide(text);
}

// Calls that would end the process, or fork it while it holds a run's pipes, raise instead: os.execl and
// the other exec helpers reach execv or execve through the os module's globals.
const char* const kRefuseProcessCalls = R"PY(
import os, posix
def _refused(name):
    def refused(*args, **kwargs):
        raise RuntimeError('os.' + name + ' is not allowed here')
    return refused
for _name in ('_exit', 'abort', 'fork', 'forkpty', 'execv', 'execve'):
    if hasattr(posix, _name):
        setattr(posix, _name, _refused(_name))
        setattr(os, _name, getattr(posix, _name))
)PY";

bool RefuseProcessCalls() {
    PyObject* globals = PyDict_New();
    if (!globals)
        return false;
    PyObject* done = nullptr;
    if (PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins()) == 0)
        done = PyRun_String(kRefuseProcessCalls, Py_file_input, globals, globals);
    Py_XDECREF(done);
    Py_DECREF(globals);
    return done != nullptr;
}

// The standard library's extension modules take the interpreter's symbols from the global scope,
// while this engine's library, and the interpreter with it, were loaded with RTLD_LOCAL.
void MakeInterpreterSymbolsGlobal() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&Py_InitializeFromConfig), &info) && info.dli_fname)
        dlopen(info.dli_fname, RTLD_NOW | RTLD_GLOBAL | RTLD_NOLOAD);
}

std::u16string Start() {
    MakeInterpreterSymbolsGlobal();
    PyConfig config;
    // Isolated: no PYTHONPATH, PYTHONHOME or user site from the environment of whoever runs us.
    PyConfig_InitIsolatedConfig(&config);
    config.install_signal_handlers = 0;
    PyStatus status = PyConfig_SetString(&config, &config.program_name, L"velmora");
    if (!PyStatus_Exception(status))
        status = Py_InitializeFromConfig(&config);
    PyConfig_Clear(&config);
    if (PyStatus_Exception(status))
        return Wide(std::string("Python cannot start: ") +
                    (status.err_msg ? status.err_msg : "unknown reason"));
    std::u16string failure;
    if (!ReadyBridge() || !RefuseProcessCalls()) {
        failure = TakeFailure("").text;
    }
    // Each engine takes the GIL when it needs it, on whatever thread it runs.
    PyEval_SaveThread();
    return failure;
}

// The text of o, or empty.
std::string TextOf(PyObject* o) {
    if (!o)
        return {};
    PyObject* text = PyObject_Str(o);
    if (!text) {
        PyErr_Clear();
        return {};
    }
    Py_ssize_t size = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(text, &size);
    std::string result = utf8 ? std::string(utf8, static_cast<std::size_t>(size)) : std::string();
    if (!utf8)
        PyErr_Clear();
    Py_DECREF(text);
    return result;
}

long LongAttribute(PyObject* o, const char* name) {
    PyObject* value = PyObject_GetAttrString(o, name);
    if (!value) {
        PyErr_Clear();
        return 0;
    }
    const long number = PyLong_Check(value) ? PyLong_AsLong(value) : 0;
    Py_DECREF(value);
    if (PyErr_Occurred())
        PyErr_Clear();
    return number;
}

// The line of the innermost frame of the traceback that runs code compiled as fileName.
ULONG LineIn(PyObject* traceback, const char* fileName) {
    ULONG line = 0;
    for (PyObject* tb = traceback; tb && tb != Py_None;) {
        auto* entry = reinterpret_cast<PyTracebackObject*>(tb);
        PyCodeObject* code = PyFrame_GetCode(entry->tb_frame);
        if (code) {
            if (TextOf(code->co_filename) == fileName)
                line = static_cast<ULONG>(entry->tb_lineno);
            Py_DECREF(code);
        }
        tb = reinterpret_cast<PyObject*>(entry->tb_next);
    }
    return line;
}

} // namespace

bool StartPython(scripting::ScriptFailure& failure) {
    static std::once_flag once;
    static std::u16string startFailure;
    std::call_once(once, [] { startFailure = Start(); });
    if (startFailure.empty())
        return true;
    failure.text = startFailure;
    failure.hr = E_FAIL;
    return false;
}

scripting::ScriptFailure TakeFailure(const char* fileName) {
    scripting::ScriptFailure failure;
    PyObject* type = nullptr;
    PyObject* value = nullptr;
    PyObject* traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);
    PyErr_NormalizeException(&type, &value, &traceback);
    std::string text = type ? std::string(reinterpret_cast<PyTypeObject*>(type)->tp_name) : "Error";
    const std::string detail = TextOf(value);
    if (!detail.empty())
        text += ": " + detail;
    failure.text = AnsiToWide(text);
    if (value && type && PyErr_GivenExceptionMatches(type, PyExc_SyntaxError))
        failure.line = static_cast<ULONG>(LongAttribute(value, "lineno"));
    else
        failure.line = LineIn(traceback, fileName);
    failure.hr = HResultOf(value);
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(traceback);
    return failure;
}

} // namespace vlm::python
