/*
 * Compiles script text into an anonymous Perl sub that later runs call, turning $@ into a
 * ScriptFailure when either step dies. The object owns its interpreter and one reference to the
 * compiled sub. Run puts the named objects into package scalars, calls the sub and empties the
 * package again through Reset, which relies on Run having made the interpreter current.
 */
#include "platform/perl/PerlLanguage.h"

#include "platform/win32/CodePage.h"

#include <cstdlib>
#include <string>

// The interpreter's headers last: they define macros that standard headers must not see.
#include "platform/perl/PerlBridge.h"

#include <XSUB.h>

namespace vlm::perl {

namespace {

constexpr const char* kRunPackage = "VLM::Run";

// A name Perl code can write as $name.
bool IsIdentifier(std::u16string_view name) {
    // ASCII letters, digits and underscores pass, so "item2" is accepted, while "2item" and the
    // empty name are not.
    if (name.empty() || (name[0] >= u'0' && name[0] <= u'9'))
        return false;
    for (char16_t c : name)
        if (!(c == u'_' || (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')))
            return false;
    return true;
}

// $@ as a failure: its text without the trailing line feed, and the line of "at script line N".
scripting::ScriptFailure FailureOf(pTHX) {
    STRLEN length = 0;
    const char* bytes = SvPV(ERRSV, length);
    std::string text(bytes, length);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    scripting::ScriptFailure failure;
    const std::string marker = "at script line ";
    const std::size_t at = text.rfind(marker);
    if (at != std::string::npos)
        failure.line = static_cast<ULONG>(std::strtoul(text.c_str() + at + marker.size(), nullptr, 10));
    failure.text = Utf8ToUtf16Preserving(text);
    return failure;
}

} // namespace

std::unique_ptr<scripting::ScriptLanguage> PerlLanguage::Create(scripting::ScriptFailure& failure) {
    std::unique_ptr<Interpreter> interpreter = Interpreter::Create(failure);
    if (!interpreter)
        return nullptr;
    return std::unique_ptr<scripting::ScriptLanguage>(new PerlLanguage(std::move(interpreter)));
}

PerlLanguage::~PerlLanguage() {
    interpreter_->Enter();
    dTHXa(interpreter_->Get());
    // The sub lives inside the interpreter, so its reference is dropped before interpreter_ is
    // destroyed. A null compiled_ is accepted.
    SvREFCNT_dec(static_cast<SV*>(compiled_));
}

bool PerlLanguage::Compile(std::u16string_view code, scripting::ScriptFailure& failure) {
    interpreter_->Enter();
    dTHXa(interpreter_->Get());
    SvREFCNT_dec(static_cast<SV*>(compiled_));
    compiled_ = nullptr;
    // The #line directive makes the script's first line count as 1, and the line feed before the
    // closing brace keeps a final # comment from swallowing that brace.
    const std::string source = std::string("package ") + kRunPackage + "; sub {\n#line 1 \"script\"\n" +
                               Utf16ToUtf8Preserving(code) + "\n}";
    SV* sub = eval_pv(source.c_str(), FALSE);
    if (SvTRUE(ERRSV) || !sub || !SvROK(sub)) {
        failure = FailureOf(aTHX);
        return false;
    }
    compiled_ = SvREFCNT_inc(sub);
    return true;
}

void PerlLanguage::Reset() {
    dTHXa(interpreter_->Get());
    dSP;
    PUSHMARK(SP);
    XPUSHs(sv_2mortal(newSVpv(kRunPackage, 0)));
    PUTBACK;
    call_pv("Velmora::_reset", G_DISCARD | G_EVAL);
}

bool PerlLanguage::Run(std::span<const scripting::NamedObject> objects, scripting::ScriptFailure& failure) {
    interpreter_->Enter();
    dTHXa(interpreter_->Get());
    if (!compiled_)
        return true;
    ENTER;
    SAVETMPS;
    for (const scripting::NamedObject& object : objects) {
        if (!IsIdentifier(object.name))
            continue;
        const std::string name = std::string(kRunPackage) + "::" + WideToAnsi(object.name);
        VARIANT value;
        VariantInit(&value);
        value.vt = VT_DISPATCH;
        value.pdispVal = object.object;
        sv_setsv(get_sv(name.c_str(), GV_ADD), FromVariant(aTHX_ value));
    }
    // The stack pointer is fetched after the conversions above, which may have moved Perl's stack.
    dSP;
    PUSHMARK(SP);
    PUTBACK;
    call_sv(static_cast<SV*>(compiled_), G_VOID | G_DISCARD | G_EVAL);
    const bool ran = !SvTRUE(ERRSV);
    // The message is read before Reset, whose own G_EVAL call overwrites $@.
    if (!ran)
        failure = FailureOf(aTHX);
    FREETMPS;
    LEAVE;
    Reset();
    return ran;
}

} // namespace vlm::perl
