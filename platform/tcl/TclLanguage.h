// TclLanguage: one Tcl engine's code, run as a script at global level of an interpreter of its own.
// "Parsing" checks that every command of the script is complete (Tcl compiles a script when it first
// runs it, and keeps the byte code for the later runs). After every run the global variables the run
// made are unset and the object commands deleted, so nothing of one run reaches the next (procs stay).
// exit is an error here instead of the end of the process.
//
// A Tcl interpreter may be used only on the thread that made it: one released on another thread is
// left undeleted rather than deleted from the wrong thread.
#pragma once

#include "platform/scripting/ScriptLanguage.h"
#include "platform/tcl/TclBridge.h"

#include <memory>

namespace vlm::tcl {

class TclLanguage final : public scripting::ScriptLanguage {
public:
    static std::unique_ptr<scripting::ScriptLanguage> Create(scripting::ScriptFailure& failure);
    ~TclLanguage() override;

    bool Compile(std::u16string_view code, scripting::ScriptFailure& failure) override;
    bool Run(std::span<const scripting::NamedObject> objects, scripting::ScriptFailure& failure) override;

private:
    explicit TclLanguage(Tcl_Interp* interp);
    scripting::ScriptFailure FailureOf() const;

    Tcl_Interp* interp_;
    Bridge bridge_;
    Tcl_Obj* code_ = nullptr;
    DWORD thread_;
};

} // namespace vlm::tcl
