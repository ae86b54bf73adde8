// ActiveScriptEngine<T>: a language engine over one interpreter (ScriptLanguage.h), answering
// IActiveScript and IActiveScriptParse as a host uses them:
// - SetScriptSite, then InitNew (again: drops the parsed code, keeps the named items).
// - AddNamedItem: a name the site resolves (GetItemInfo, SCRIPTINFO_IUNKNOWN) at the start of every
//   run, so an object registered again before a run is the one that run sees; a name the site no
//   longer knows, or whose object has no IDispatch, is left out of that run.
// - ParseScriptText compiles the text (replacing the code parsed before); in state STARTED it runs it
//   at once as well. SetScriptState(STARTED or CONNECTED) runs the parsed code; INITIALIZED makes it
//   ready to run again. UNINITIALIZED drops the code; Close drops the interpreter, the items and the site.
// - A compile or run failure goes to the site's OnScriptError (an IActiveScriptError whose source is
//   the language's name) and the call answers SCRIPT_E_REPORTED.
// - Apartment-threaded: the interpreter is made on the thread of the first InitNew or parse and used on
//   that thread only; a call from any other thread answers RPC_E_WRONG_THREAD.
// There is no time limit: a script that loops for ever does not return.
//
// T supplies
//     static constexpr const char16_t* languageName;   // u"PythonScript"
//     static std::unique_ptr<ScriptLanguage> NewLanguage(ScriptFailure& failure);
#pragma once

#include "platform/atl/ComClass.h"
#include "platform/com/ActiveScript.h"
#include "platform/scripting/ScriptLanguage.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vlm::scripting {

// The state and the rules above; one per engine object.
class ActiveScriptCore {
public:
    using LanguageFactory = std::function<std::unique_ptr<ScriptLanguage>(ScriptFailure&)>;
    ActiveScriptCore(std::u16string languageName, LanguageFactory factory);
    ~ActiveScriptCore();

    HRESULT SetScriptSite(IActiveScriptSite* site);
    HRESULT GetScriptSite(REFIID iid, void** site);
    HRESULT SetScriptState(SCRIPTSTATE state);
    HRESULT GetScriptState(SCRIPTSTATE* state);
    HRESULT Close();
    HRESULT AddNamedItem(LPCOLESTR name, DWORD flags);
    HRESULT InitNew();
    HRESULT ParseScriptText(LPCOLESTR code, DWORD flags, EXCEPINFO* info);

private:
    HRESULT OnThread();
    HRESULT EnsureLanguage(EXCEPINFO* info);
    HRESULT Run(EXCEPINFO* info);
    HRESULT Report(const ScriptFailure& failure, EXCEPINFO* info);

    std::u16string languageName_;
    LanguageFactory factory_;
    ComPtr<IActiveScriptSite> site_;
    std::unique_ptr<ScriptLanguage> language_;
    std::vector<std::u16string> names_;
    SCRIPTSTATE state_ = SCRIPTSTATE_UNINITIALIZED;
    bool parsed_ = false;
    bool running_ = false;
    DWORD thread_ = 0;
};

template <class T> class ActiveScriptEngine : public ComClass<T, IActiveScript, IActiveScriptParse> {
public:
    static constexpr Aggregation aggregation = Aggregation::NotAllowed;

    HRESULT SetScriptSite(IActiveScriptSite* site) override { return core_.SetScriptSite(site); }
    HRESULT GetScriptSite(REFIID iid, void** site) override { return core_.GetScriptSite(iid, site); }
    HRESULT SetScriptState(SCRIPTSTATE state) override { return core_.SetScriptState(state); }
    HRESULT GetScriptState(SCRIPTSTATE* state) override { return core_.GetScriptState(state); }
    HRESULT Close() override { return core_.Close(); }
    HRESULT AddNamedItem(LPCOLESTR name, DWORD flags) override { return core_.AddNamedItem(name, flags); }
    HRESULT AddTypeLib(REFGUID, DWORD, DWORD, DWORD) override { return E_NOTIMPL; }
    HRESULT GetScriptDispatch(LPCOLESTR, IDispatch** dispatch) override {
        if (dispatch)
            *dispatch = nullptr;
        return E_NOTIMPL;
    }
    HRESULT GetCurrentScriptThreadID(SCRIPTTHREADID*) override { return E_NOTIMPL; }
    HRESULT GetScriptThreadID(DWORD, SCRIPTTHREADID*) override { return E_NOTIMPL; }
    HRESULT GetScriptThreadState(SCRIPTTHREADID, SCRIPTTHREADSTATE*) override { return E_NOTIMPL; }
    HRESULT InterruptScriptThread(SCRIPTTHREADID, const EXCEPINFO*, DWORD) override { return E_NOTIMPL; }
    HRESULT Clone(IActiveScript** script) override {
        if (script)
            *script = nullptr;
        return E_NOTIMPL;
    }

    HRESULT InitNew() override { return core_.InitNew(); }
    HRESULT AddScriptlet(LPCOLESTR, LPCOLESTR, LPCOLESTR, LPCOLESTR, LPCOLESTR, LPCOLESTR, DWORD, ULONG,
                         DWORD, BSTR* name, EXCEPINFO*) override {
        if (name)
            *name = nullptr;
        return E_NOTIMPL;
    }
    HRESULT ParseScriptText(LPCOLESTR code, LPCOLESTR, IUnknown*, LPCOLESTR, DWORD, ULONG, DWORD flags,
                            VARIANT* result, EXCEPINFO* info) override {
        if (result)
            VariantInit(result);
        return core_.ParseScriptText(code, flags, info);
    }

private:
    ActiveScriptCore core_{T::languageName, &T::NewLanguage};
};

} // namespace vlm::scripting
