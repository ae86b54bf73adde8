#include "platform/tcl/TclLanguage.h"

#include "platform/win32/CodePage.h"
#include "platform/win32/Thread.h"

#include <mutex>
#include <string>

namespace vlm::tcl {

namespace {

// Set up in every interpreter: the globals it starts with, the reset after a run, and exit as an error.
constexpr const char* kSetUp = R"TCL(
namespace eval ::velmora { variable baseline [info globals] }
proc ::velmora::reset {} {
    variable baseline
    foreach name [info globals] {
        if {$name ni $baseline} { unset -nocomplain ::$name }
    }
}
rename exit {}
proc exit {args} { error "exit is not allowed here" }
)TCL";

std::u16string TextOf(Tcl_Obj* value) {
    int length = 0;
    const Tcl_UniChar* text = Tcl_GetUnicodeFromObj(value, &length);
    return std::u16string(reinterpret_cast<const char16_t*>(text), static_cast<std::size_t>(length));
}

// The line (from 1) of the first command of code that does not parse, with Tcl's reason; 0 when all do.
ULONG IncompleteLine(Tcl_Interp* interp, const std::string& code, std::u16string& reason) {
    const char* start = code.c_str();
    const char* at = start;
    const char* end = start + code.size();
    while (at < end) {
        Tcl_Parse parse;
        if (Tcl_ParseCommand(interp, at, static_cast<int>(end - at), 0, &parse) != TCL_OK) {
            reason = TextOf(Tcl_GetObjResult(interp));
            while (at < end && (*at == ' ' || *at == '\t' || *at == '\n' || *at == '\r' || *at == ';'))
                ++at;
            ULONG line = 1;
            for (const char* c = start; c < at; ++c)
                line += *c == '\n' ? 1 : 0;
            return line;
        }
        at = parse.commandStart + parse.commandSize;
        Tcl_FreeParse(&parse);
    }
    return 0;
}

} // namespace

std::unique_ptr<scripting::ScriptLanguage> TclLanguage::Create(scripting::ScriptFailure& failure) {
    static std::once_flag once;
    std::call_once(once, [] { Tcl_FindExecutable(nullptr); });
    Tcl_Interp* interp = Tcl_CreateInterp();
    if (!interp) {
        failure.text = u"Tcl cannot start";
        return nullptr;
    }
    // Without the library's init.tcl only package loading is missing; the core commands work.
    Tcl_Init(interp);
    if (Tcl_Eval(interp, kSetUp) != TCL_OK) {
        failure.text = u"Tcl cannot be set up: " + TextOf(Tcl_GetObjResult(interp));
        Tcl_DeleteInterp(interp);
        return nullptr;
    }
    return std::unique_ptr<scripting::ScriptLanguage>(new TclLanguage(interp));
}

TclLanguage::TclLanguage(Tcl_Interp* interp)
    : interp_(interp), bridge_(interp), thread_(GetCurrentThreadId()) {}

TclLanguage::~TclLanguage() {
    if (thread_ != GetCurrentThreadId())
        return;
    bridge_.Clear();
    if (code_)
        Tcl_DecrRefCount(code_);
    Tcl_DeleteInterp(interp_);
}

scripting::ScriptFailure TclLanguage::FailureOf() const {
    scripting::ScriptFailure failure;
    failure.text = TextOf(Tcl_GetObjResult(interp_));
    failure.line = static_cast<ULONG>(Tcl_GetErrorLine(interp_));
    return failure;
}

bool TclLanguage::Compile(std::u16string_view code, scripting::ScriptFailure& failure) {
    if (code_) {
        Tcl_DecrRefCount(code_);
        code_ = nullptr;
    }
    std::u16string reason;
    const ULONG line = IncompleteLine(interp_, Utf16ToUtf8Preserving(code), reason);
    if (line > 0) {
        failure.text = reason;
        failure.line = line;
        return false;
    }
    code_ =
        Tcl_NewUnicodeObj(reinterpret_cast<const Tcl_UniChar*>(code.data()), static_cast<int>(code.size()));
    Tcl_IncrRefCount(code_);
    return true;
}

bool TclLanguage::Run(std::span<const scripting::NamedObject> objects, scripting::ScriptFailure& failure) {
    if (!code_)
        return true;
    for (const scripting::NamedObject& object : objects)
        bridge_.AddItem(Utf16ToUtf8Preserving(object.name), object.object);
    const bool ran = Tcl_EvalObjEx(interp_, code_, TCL_EVAL_GLOBAL) == TCL_OK;
    if (!ran)
        failure = FailureOf();
    bridge_.Clear();
    Tcl_Eval(interp_, "::velmora::reset");
    Tcl_ResetResult(interp_);
    return ran;
}

} // namespace vlm::tcl
