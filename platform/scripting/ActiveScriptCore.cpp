/*
 * Takes script text from a host, compiles it with one interpreter and runs it against objects
 * fetched from the host's site. The interpreter is made by the first parse and kept until the
 * engine is closed. A parse leaves compiled code behind, and either that parse or a later change
 * of state runs it, depending on whether the state is already started. A flag set around the
 * interpreter's run makes calls that would replace the code, change the state or drop the
 * interpreter fail while a script is still executing. Compile and run failures take one path, to
 * the caller's EXCEPINFO and to the site.
 */
#include "platform/scripting/ActiveScriptEngine.h"

#include "platform/scripting/ScriptError.h"
#include "platform/win32/Thread.h"

#include <algorithm>
#include <signal.h>

namespace vlm::scripting {

namespace {

// Code may ignore or catch SIGTERM, or block it on its thread: each run leaves SIGTERM as it found it,
// so that a later run that loops can still be ended.
class TermSignalKeeper {
public:
    // Reads both the process-wide handler and this thread's signal mask; unless both were read,
    // the destructor restores nothing.
    TermSignalKeeper() {
        kept_ =
            sigaction(SIGTERM, nullptr, &action_) == 0 && pthread_sigmask(SIG_SETMASK, nullptr, &mask_) == 0;
    }
    TermSignalKeeper(const TermSignalKeeper&) = delete;
    TermSignalKeeper& operator=(const TermSignalKeeper&) = delete;
    ~TermSignalKeeper() {
        if (!kept_)
            return;
        sigaction(SIGTERM, &action_, nullptr);
        sigset_t term;
        sigemptyset(&term);
        sigaddset(&term, SIGTERM);
        // Only SIGTERM's own bit is put back: it is blocked again if it was blocked before and
        // unblocked otherwise, while the rest of the mask stays as the run left it.
        pthread_sigmask(sigismember(&mask_, SIGTERM) ? SIG_BLOCK : SIG_UNBLOCK, &term, nullptr);
    }

private:
    struct sigaction action_ {};
    sigset_t mask_{};
    bool kept_ = false;
};

} // namespace

ActiveScriptCore::ActiveScriptCore(std::u16string languageName, LanguageFactory factory)
    : languageName_(std::move(languageName)), factory_(std::move(factory)) {}

ActiveScriptCore::~ActiveScriptCore() = default;

// The first call that gets here binds the engine to its thread; 0 means not bound yet. Close does
// not clear the binding.
HRESULT ActiveScriptCore::OnThread() {
    const DWORD current = GetCurrentThreadId();
    if (thread_ == 0)
        thread_ = current;
    return thread_ == current ? S_OK : RPC_E_WRONG_THREAD;
}

HRESULT ActiveScriptCore::SetScriptSite(IActiveScriptSite* site) {
    if (!site)
        return E_POINTER;
    if (site_)
        return E_UNEXPECTED;
    site_ = site;
    state_ = SCRIPTSTATE_INITIALIZED;
    return S_OK;
}

HRESULT ActiveScriptCore::GetScriptSite(REFIID iid, void** site) {
    if (!site)
        return E_POINTER;
    *site = nullptr;
    return site_ ? site_->QueryInterface(iid, site) : S_FALSE;
}

HRESULT ActiveScriptCore::GetScriptState(SCRIPTSTATE* state) {
    if (!state)
        return E_POINTER;
    *state = state_;
    return S_OK;
}

HRESULT ActiveScriptCore::AddNamedItem(LPCOLESTR name, DWORD) {
    if (!name || !*name)
        return E_INVALIDARG;
    std::u16string text(name);
    if (std::find(names_.begin(), names_.end(), text) == names_.end())
        names_.push_back(std::move(text));
    return S_OK;
}

// Named items and the interpreter survive; only the parsed code is forgotten, so the next start
// runs nothing until a new parse succeeds.
HRESULT ActiveScriptCore::InitNew() {
    HRESULT hr = OnThread();
    if (FAILED(hr))
        return hr;
    if (running_)
        return E_UNEXPECTED;
    parsed_ = false;
    if (state_ == SCRIPTSTATE_UNINITIALIZED && site_)
        state_ = SCRIPTSTATE_INITIALIZED;
    return S_OK;
}

// A failed factory call leaves language_ null, so the next parse tries again.
HRESULT ActiveScriptCore::EnsureLanguage(EXCEPINFO* info) {
    if (language_)
        return S_OK;
    ScriptFailure failure;
    language_ = factory_(failure);
    return language_ ? S_OK : Report(failure, info);
}

HRESULT ActiveScriptCore::ParseScriptText(LPCOLESTR code, DWORD, EXCEPINFO* info) {
    if (info)
        *info = EXCEPINFO{};
    HRESULT hr = OnThread();
    if (FAILED(hr))
        return hr;
    if (running_ || state_ == SCRIPTSTATE_CLOSED)
        return E_UNEXPECTED;
    hr = EnsureLanguage(info);
    if (FAILED(hr))
        return hr;
    // Cleared before compiling, so that after a syntax error a later start cannot run the code
    // parsed before.
    parsed_ = false;
    ScriptFailure failure;
    if (!language_->Compile(code ? std::u16string_view(code) : std::u16string_view(), failure))
        return Report(failure, info);
    parsed_ = true;
    return state_ == SCRIPTSTATE_STARTED || state_ == SCRIPTSTATE_CONNECTED ? Run(info) : S_OK;
}

HRESULT ActiveScriptCore::SetScriptState(SCRIPTSTATE state) {
    HRESULT hr = OnThread();
    if (FAILED(hr))
        return hr;
    if (running_ || state_ == SCRIPTSTATE_CLOSED)
        return E_UNEXPECTED;
    switch (state) {
    case SCRIPTSTATE_STARTED:
    case SCRIPTSTATE_CONNECTED:
        if (!site_)
            return E_UNEXPECTED;
        // The state is set before the run and stays set if the run fails. Asking for STARTED again
        // while already started runs the parsed code once more.
        state_ = state;
        return parsed_ ? Run(nullptr) : S_OK;
    case SCRIPTSTATE_INITIALIZED:
        state_ = site_ ? SCRIPTSTATE_INITIALIZED : SCRIPTSTATE_UNINITIALIZED;
        return S_OK;
    case SCRIPTSTATE_UNINITIALIZED:
        parsed_ = false;
        state_ = SCRIPTSTATE_UNINITIALIZED;
        return S_OK;
    default:
        return E_INVALIDARG;
    }
}

HRESULT ActiveScriptCore::Run(EXCEPINFO* info) {
    // The objects are asked of the site at every run: the host registers them again per message.
    std::vector<ComPtr<IDispatch>> held;
    // These entries go to the interpreter, while held keeps a reference to each object until the
    // run and any failure report are over.
    std::vector<NamedObject> objects;
    for (const std::u16string& name : names_) {
        ComPtr<IUnknown> item;
        if (FAILED(site_->GetItemInfo(name.c_str(), SCRIPTINFO_IUNKNOWN, item.ReleaseAndGetAddressOf(),
                                      nullptr)) ||
            !item)
            continue;
        ComPtr<IDispatch> dispatch;
        if (FAILED(QueryInterfaceTo(item.Get(), dispatch)))
            continue;
        objects.push_back({name, dispatch.Get()});
        held.push_back(std::move(dispatch));
    }
    ComPtr<IActiveScriptSite> site = site_; // the run may close the engine
    site->OnEnterScript();
    running_ = true;
    ScriptFailure failure;
    bool ran = false;
    {
        // The inner scope ends the keeper, and so restores SIGTERM, before the site is told that
        // the script has left.
        const TermSignalKeeper keeper;
        ran = language_->Run(objects, failure);
    }
    running_ = false;
    site->OnLeaveScript();
    return ran ? S_OK : Report(failure, info);
}

// Answers SCRIPT_E_REPORTED even when there is no site or the error object cannot be made; info is
// filled first either way.
HRESULT ActiveScriptCore::Report(const ScriptFailure& failure, EXCEPINFO* info) {
    FillExcepInfo(languageName_, failure, info);
    ComPtr<IActiveScriptError> error;
    if (site_ && SUCCEEDED(CreateScriptError(languageName_, failure, error.ReleaseAndGetAddressOf())))
        site_->OnScriptError(error.Get());
    return SCRIPT_E_REPORTED;
}

HRESULT ActiveScriptCore::Close() {
    if (running_)
        return E_UNEXPECTED;
    // The thread matters only while an interpreter exists, since it has to be destroyed on the
    // thread that used it; without one, any thread may close.
    if (thread_ != 0 && thread_ != GetCurrentThreadId() && language_)
        return RPC_E_WRONG_THREAD;
    language_.reset();
    names_.clear();
    site_ = nullptr;
    parsed_ = false;
    state_ = SCRIPTSTATE_CLOSED;
    return S_OK;
}

} // namespace vlm::scripting
