// PythonLanguage: one Python engine's code, compiled with compile() as the file "<script>" and run
// with exec() in a new globals dict per run, in which the named objects are globals by their names.
// The interpreter itself (sys.modules, builtins) is the process's one, shared by every Python engine.
#pragma once

#include "platform/python/PythonRuntime.h"

#include <memory>

namespace vlm::python {

class PythonLanguage final : public scripting::ScriptLanguage {
public:
    static std::unique_ptr<scripting::ScriptLanguage> Create(scripting::ScriptFailure& failure);
    ~PythonLanguage() override;

    bool Compile(std::u16string_view code, scripting::ScriptFailure& failure) override;
    bool Run(std::span<const scripting::NamedObject> objects, scripting::ScriptFailure& failure) override;

private:
    PythonLanguage() = default;
    PyObject* code_ = nullptr;
};

} // namespace vlm::python
