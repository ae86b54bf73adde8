// PerlLanguage: one Perl engine's code, compiled as the body of a sub in package VLM::Run (file name
// "script", so messages say "at script line 2."). The named objects are that package's scalars
// ($message, $a) while a run lasts; after every run the package's variables are emptied, so what a
// run leaves in them does not reach the next one (state variables and subs stay). Each engine has an
// interpreter of its own.
#pragma once

#include "platform/perl/PerlInterpreter.h"

namespace vlm::perl {

class PerlLanguage final : public scripting::ScriptLanguage {
public:
    static std::unique_ptr<scripting::ScriptLanguage> Create(scripting::ScriptFailure& failure);
    ~PerlLanguage() override;

    bool Compile(std::u16string_view code, scripting::ScriptFailure& failure) override;
    bool Run(std::span<const scripting::NamedObject> objects, scripting::ScriptFailure& failure) override;

private:
    explicit PerlLanguage(std::unique_ptr<Interpreter> interpreter) : interpreter_(std::move(interpreter)) {}
    void Reset();

    std::unique_ptr<Interpreter> interpreter_;
    void* compiled_ = nullptr; // the sub (SV*), one reference
};

} // namespace vlm::perl
