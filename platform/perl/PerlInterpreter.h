// One Perl interpreter per engine (libperl is built with MULTIPLICITY here). The process-wide set-up
// (PERL_SYS_INIT3) runs once and is never undone. Every use of an interpreter makes it the thread's
// current one first (PerlScope).
//
// Each interpreter loads the bridge (PerlBridge.h) and replaces exit, which would end the whole process,
// with a die.
#pragma once

#include "platform/scripting/ScriptLanguage.h"

#include <memory>

struct interpreter;

namespace vlm::perl {

class Interpreter {
public:
    // A new interpreter; null with the reason in failure.
    static std::unique_ptr<Interpreter> Create(scripting::ScriptFailure& failure);
    ~Interpreter();
    Interpreter(const Interpreter&) = delete;
    Interpreter& operator=(const Interpreter&) = delete;

    interpreter* Get() const { return perl_; }
    // Makes it the thread's current interpreter.
    void Enter() const;

private:
    explicit Interpreter(interpreter* perl) : perl_(perl) {}
    interpreter* perl_;
};

} // namespace vlm::perl
