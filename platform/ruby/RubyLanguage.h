// RubyLanguage: one Ruby engine's code, run on Ruby's thread (RubyThread.h) in a module of its own
// made for every run: the rule's objects are methods of it (and constants, for names that can be),
// what the code defines stays in it, and the global variables a run made are set to nil after it
// (Ruby cannot remove them). Threads the code started are killed after the run. A parse compiles the
// code to find its syntax errors. exit raises SystemExit, which fails the run; exit!, exec, fork,
// trap and the calls that start or wait for child processes (system, backticks, spawn, popen, open
// of "|command", Process.wait and the like) raise as well, so the code can neither end, replace or
// fork the process, take its signals, nor reap its children.
#pragma once

#include "platform/scripting/ScriptLanguage.h"

#include <memory>
#include <string>

namespace vlm::ruby {

class RubyLanguage final : public scripting::ScriptLanguage {
public:
    static std::unique_ptr<scripting::ScriptLanguage> Create(scripting::ScriptFailure& failure);

    bool Compile(std::u16string_view code, scripting::ScriptFailure& failure) override;
    bool Run(std::span<const scripting::NamedObject> objects, scripting::ScriptFailure& failure) override;

private:
    RubyLanguage() = default;

    std::string code_; // UTF-8
    bool compiled_ = false;
};

} // namespace vlm::ruby
