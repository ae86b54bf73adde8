#include "platform/perl/PerlInterpreter.h"

#include <dlfcn.h>

#include <mutex>

// The interpreter's headers last: they define macros that standard headers must not see.
#include "platform/perl/PerlBridge.h"

#include <XSUB.h>

EXTERN_C void boot_DynaLoader(pTHX_ CV* cv);

namespace vlm::perl {

namespace {

// Modules with XS code load through DynaLoader; the bridge's own functions come with it.
void InitXs(pTHX) {
    newXS("DynaLoader::boot_DynaLoader", boot_DynaLoader, __FILE__);
    BootBridge(aTHX);
}

// exit, exec, fork and dump would end, replace or fork the process that runs the rules: they die instead,
// CORE:: forms included. system, qx and pipes still start processes of their own and wait for them.
OP* RefusedProcessCall(pTHX) {
    Perl_croak(aTHX_ "%s is not allowed here\n", OP_NAME(PL_op));
    return nullptr;
}

void RefuseProcessCalls() {
    for (const int op : {OP_EXIT, OP_EXEC, OP_FORK, OP_DUMP})
        PL_ppaddr[op] = RefusedProcessCall;
}

// XS modules take libperl's symbols from the global scope, while this engine's library, and libperl
// with it, were loaded with RTLD_LOCAL.
void StartPerlOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        Dl_info info{};
        if (dladdr(reinterpret_cast<void*>(&perl_alloc), &info) && info.dli_fname)
            dlopen(info.dli_fname, RTLD_NOW | RTLD_GLOBAL | RTLD_NOLOAD);
        static int argc = 1;
        static char name[] = "velmora";
        static char* args[] = {name, nullptr};
        static char** argv = args;
        static char* noEnvironment[] = {nullptr};
        static char** env = noEnvironment;
        PERL_SYS_INIT3(&argc, &argv, &env);
        RefuseProcessCalls();
    });
}

} // namespace

std::unique_ptr<Interpreter> Interpreter::Create(scripting::ScriptFailure& failure) {
    StartPerlOnce();
    PerlInterpreter* perl = perl_alloc();
    if (!perl) {
        failure.text = u"Perl cannot start: out of memory";
        return nullptr;
    }
    PERL_SET_CONTEXT(perl);
    perl_construct(perl);
    std::unique_ptr<Interpreter> interpreter(new Interpreter(perl));
    dTHXa(perl);
    PL_exit_flags |= PERL_EXIT_DESTRUCT_END;
    static char empty[] = "";
    static char evaluate[] = "-e";
    static char nothing[] = "0";
    char* args[] = {empty, evaluate, nothing, nullptr};
    if (perl_parse(perl, InitXs, 3, args, nullptr) != 0 || perl_run(perl) != 0) {
        failure.text = u"Perl cannot start";
        return nullptr;
    }
    eval_pv(kBridgePrelude, FALSE);
    if (SvTRUE(ERRSV)) {
        failure.text = u"Perl cannot load its bridge";
        return nullptr;
    }
    return interpreter;
}

Interpreter::~Interpreter() {
    Enter();
    perl_destruct(perl_);
    perl_free(perl_);
}

void Interpreter::Enter() const {
    PERL_SET_CONTEXT(perl_);
}

} // namespace vlm::perl
