// The one CPython interpreter of the process, started on first use and never finalised (extension
// modules cannot be unloaded, and other engines may still hold Python objects at exit). It installs no
// signal handlers, so SIGINT and SIGTERM keep the process's own handling. Every caller holds the GIL
// through GilScope while it touches Python.
#pragma once

#include "platform/scripting/ScriptLanguage.h"

#include <Python.h>

namespace vlm::python {

// Starts the interpreter once; false with the reason in failure when it cannot start.
bool StartPython(scripting::ScriptFailure& failure);

class GilScope {
public:
    GilScope() : state_(PyGILState_Ensure()) {}
    ~GilScope() { PyGILState_Release(state_); }
    GilScope(const GilScope&) = delete;
    GilScope& operator=(const GilScope&) = delete;

private:
    PyGILState_STATE state_;
};

// The pending Python exception as a failure ("NameError: name 'x' is not defined", the line of
// the script's innermost frame, the HRESULT of a failed COM call); clears it.
scripting::ScriptFailure TakeFailure(const char* fileName);

} // namespace vlm::python
