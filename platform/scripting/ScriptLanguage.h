// ScriptLanguage: what one interpreter gives a language engine (ActiveScriptEngine.h). One object
// per engine, made on the engine's thread when code is first parsed, called on that thread only.
#pragma once

#include "platform/com/Dispatch.h"

#include <span>
#include <string>
#include <string_view>

namespace vlm::scripting {

// A compile or run failure: "NameError: name 'x' is not defined", the line counted from 1 (0: not
// known) and the HRESULT of a failed COM call, else E_FAIL.
struct ScriptFailure {
    std::u16string text;
    ULONG line = 0;
    HRESULT hr = E_FAIL;
};

struct NamedObject {
    std::u16string name;
    IDispatch* object = nullptr; // held by the engine for the run
};

class ScriptLanguage {
public:
    virtual ~ScriptLanguage() = default;
    // Compiles code, replacing what was compiled before; the code does not run.
    virtual bool Compile(std::u16string_view code, ScriptFailure& failure) = 0;
    // Runs the compiled code once with the objects as its globals, in a namespace of its own: what a
    // run defines does not reach the next run.
    virtual bool Run(std::span<const NamedObject> objects, ScriptFailure& failure) = 0;
};

} // namespace vlm::scripting
