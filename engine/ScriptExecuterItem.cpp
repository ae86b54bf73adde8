/*
 * Runs one message through a list of script engines and gathers the outcome. put_Message and
 * AddEngine fill the item, then Execute builds one runner over the message, debugger and variables
 * and sends each engine through it. What the engines' scripts were found to be is remembered by
 * index in plainEngines_, so changes to the engine list must go together with a Forget. A failed
 * run is logged and counted but does not stop the engines after it.
 */
#include "engine/ScriptExecuterItem.h"

#include "engine/ScriptRun.h"
#include "framework/holders/CacheSupportInterface.h"
#include "framework/host/DebugOutput.h"
#include "framework/registration/ModuleRegistrator.h"
#include "framework/registration/Settings.h"
#include "platform/com/Bstr.h"
#include "platform/win32/FailureTally.h"

#include <cstdio>
#include <string>

namespace {

void DeleteTrace(const std::string& path) {
    if (!path.empty())
        std::remove(path.c_str());
}

template <class T> HRESULT HandOut(const ComPtr<T>& member, T** out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // An unset member is a success with a null result, so callers must test the pointer and not
    // only the HRESULT.
    return member ? member.CopyTo(out) : S_OK;
}

// A rule whose run failed (a script that does not compile, an error thrown while it runs) fails alone:
// its error goes to the debugger, or without one to the host's log, and it counts as a failed component
// of the message, so that no command takes the message for processed.
void ReportFailedRun(IKVBDebugger* debugger) {
    vlm::CountComponentFailure();
    std::u16string text = u"The rule script failed";
    ComPtr<IErrorInfo> info;
    // GetErrorInfo takes the error object off the calling thread, so this must run on the thread
    // of the failed run and before another run can replace it. With no error object the text stays
    // "The rule script failed".
    if (GetErrorInfo(0, info.ReleaseAndGetAddressOf()) == S_OK && info) {
        vlm::Bstr description;
        info->GetDescription(description.ReleaseAndGetAddressOf());
        text += u": ";
        text += description.View();
    }
    KVBLogMessage(debugger, vlm::Bstr(u"Rule script").Get(), vlm::Bstr(text).Get(), kKVBLogError);
}

} // namespace

HRESULT CKVBScriptExecuterItem::FinalConstruct() {
    HRESULT hr = KVBCreateInstance(CLSID_KVBMessage, IID_PPV_ARGS(message_.ReleaseAndGetAddressOf()));
    if (FAILED(hr))
        return hr;
    return KVBCreateInstance(CLSID_KVBScriptEngineArray, IID_PPV_ARGS(engines_.ReleaseAndGetAddressOf()));
}

void CKVBScriptExecuterItem::FinalRelease() {
    message_ = nullptr;
    engines_ = nullptr;
    plainEngines_.Forget();
    debugger_ = nullptr;
    executer_ = nullptr;
    variables_ = nullptr;
}

HRESULT CKVBScriptExecuterItem::get_Message(IKVBMessage** message) {
    return HandOut(message_, message);
}

HRESULT CKVBScriptExecuterItem::put_Message(IKVBMessage* message) {
    if (!message)
        return S_OK;
    ComPtr<IDispatch> text;
    message->get_Message(text.ReleaseAndGetAddressOf());
    // The getters' results are not checked: an object the source does not give is passed on as
    // null and replaces what the own message had.
    message_->put_Message(text.Get());
    ComPtr<IKVBSession> session;
    message->get_Session(session.ReleaseAndGetAddressOf());
    message_->put_Session(session.Get());
    BSTR account = nullptr;
    message->get_Account(&account);
    message_->put_Account(account);
    // The string from get_Account belongs to this method; SysFreeString accepts null, so a missing
    // account needs no test.
    SysFreeString(account);
    return S_OK;
}

HRESULT CKVBScriptExecuterItem::AddEngine(IKVBScriptEngine* engine) {
    engines_->put_Item(engine, nullptr);
    // Earlier findings no longer match the grown list; the next Execute reads the engines' scripts
    // again.
    plainEngines_.Forget();
    return S_OK;
}

HRESULT CKVBScriptExecuterItem::get_Engines(IKVBScriptEngineArray** engines) {
    return HandOut(engines_, engines);
}

HRESULT CKVBScriptExecuterItem::get_Debugger(IKVBDebugger** debugger) {
    return HandOut(debugger_, debugger);
}

HRESULT CKVBScriptExecuterItem::put_Debugger(IKVBDebugger* debugger) {
    debugger_ = debugger;
    return S_OK;
}

HRESULT CKVBScriptExecuterItem::Execute(VARIANT* retval) {
    vlm::ScriptRunner runner(message_.Get(), debugger_.Get(), variables_.Get());
    const CKVBSettings& settings = vlm::Settings();
    DeleteTrace(settings.databaseAccessFile);
    DeleteTrace(settings.debugFile);

    // Stays 0 when the size cannot be read, and then no engine runs.
    LONG count = 0;
    engines_->get_Size(&count);
    HRESULT hr = S_OK;
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IKVBScriptEngine> engine;
        engines_->get_Item(i, engine.ReleaseAndGetAddressOf());
        VARIANT result;
        VariantInit(&result);
        const auto index = static_cast<std::size_t>(i);
        // The plain check comes first, as such a script needs no run at all. Otherwise Processing
        // supplies what was read of a script that only makes calls, and Run gets it along with the
        // engine.
        hr = plainEngines_.IsPlain(index, engine.Get())
                 ? runner.RunPlainRule(engine.Get(), &result)
                 : runner.Run(engine.Get(), &result, plainEngines_.Processing(index, engine.Get()));
        // hr is overwritten in the next round, so a failure must be reported here. With three
        // engines of which only the second fails, Execute answers the third's success, and the
        // failure shows only in the log and the count.
        if (FAILED(hr))
            ReportFailedRun(debugger_.Get());
        // VariantCopy clears its target first, so the caller must pass an initialised VARIANT. The
        // last engine's value is the one that remains.
        if (retval)
            VariantCopy(retval, &result);
        VariantClear(&result);
    }
    // Let go now, not with the message: a failure of that release (a cached workbook's save) is the
    // message's, and a script component's language engine may hold the message long after.
    ComPtr<IKVBCacheSupport> cache;
    // Done once after the loop, so what one engine's rules cached is still there for the next
    // engine. It does not alter hr.
    if (SUCCEEDED(message_.As(cache)) && cache)
        cache->RemoveAll();
    return hr;
}

HRESULT CKVBScriptExecuterItem::get_Flags(LONG* flags) {
    if (!flags)
        return E_POINTER;
    *flags = flags_;
    return S_OK;
}

HRESULT CKVBScriptExecuterItem::put_Flags(LONG flags) {
    flags_ = flags;
    return S_OK;
}

HRESULT CKVBScriptExecuterItem::get_Executer(IKVBScriptExecuter** executer) {
    return HandOut(executer_, executer);
}

HRESULT CKVBScriptExecuterItem::put_Executer(IKVBScriptExecuter* executer) {
    // This is a counted reference: the executer lives at least as long as an item that names it,
    // until another or null is put.
    executer_ = executer;
    return S_OK;
}

HRESULT CKVBScriptExecuterItem::get_Variables(IDispatch** variables) {
    return HandOut(variables_, variables);
}

HRESULT CKVBScriptExecuterItem::put_Variables(IDispatch* variables) {
    variables_ = variables;
    return S_OK;
}
