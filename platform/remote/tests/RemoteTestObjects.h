// Objects the remote tests lend across a connection: a published object that echoes, calls back and
// fails, and a sink that records its calls.
#pragma once

#include "platform/atl/ComClass.h"
#include "platform/com/Dispatch.h"
#include "platform/com/VariantHolder.h"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace vlm::remote::testing {

inline constexpr DISPID kEcho = 1, kCallBack = 2, kFail = 3, kKeep = 4, kCallKept = 5;

// Echo(value) -> value; CallBack(sink, value): calls sink's DISPID 1 with value and answers its result;
// Fail(): DISP_E_EXCEPTION with a description; Keep(sink) holds the sink; CallKept(value) calls it.
class Published final : public ComClass<Published, IDispatch> {
public:
    HRESULT GetTypeInfoCount(UINT* count) override {
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    // Resolves every name even after one is unknown: Echo and Nope give the ids 1 and
    // DISPID_UNKNOWN, with DISP_E_UNKNOWNNAME for the whole call. Names must match in case.
    HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
        static const std::pair<std::u16string_view, DISPID> known[] = {{u"Echo", kEcho},
                                                                       {u"CallBack", kCallBack},
                                                                       {u"Fail", kFail},
                                                                       {u"Keep", kKeep},
                                                                       {u"CallKept", kCallKept}};
        HRESULT hr = S_OK;
        for (UINT i = 0; i < count; ++i) {
            ids[i] = DISPID_UNKNOWN;
            for (const auto& [name, id] : known)
                if (name == names[i])
                    ids[i] = id;
            if (ids[i] == DISPID_UNKNOWN)
                hr = DISP_E_UNKNOWNNAME;
        }
        return hr;
    }
    // Selects by id alone; the invocation flags and named arguments are ignored, so reading and
    // calling a member do the same.
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excepInfo,
                   UINT*) override {
        switch (id) {
        case kEcho:
            return params->cArgs == 1 ? VariantCopy(result, &params->rgvarg[0]) : DISP_E_BADPARAMCOUNT;
        case kCallBack: {
            // DISPPARAMS holds arguments last first, so in CallBack(sink, value) the sink is at
            // index 1 and the value at index 0.
            if (params->cArgs != 2 || params->rgvarg[1].vt != VT_DISPATCH || !params->rgvarg[1].pdispVal)
                return DISP_E_TYPEMISMATCH;
            // Borrows the caller's value for the length of the call; nothing is copied or freed
            // here.
            DISPPARAMS forwarded{&params->rgvarg[0], nullptr, 1, 0};
            return params->rgvarg[1].pdispVal->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &forwarded, result,
                                                      nullptr, nullptr);
        }
        case kFail:
            // The caller may pass no EXCEPINFO and then gets the code alone. The strings set here
            // become the caller's to free.
            if (excepInfo) {
                *excepInfo = EXCEPINFO{};
                excepInfo->bstrSource = SysAllocString(u"Published");
                excepInfo->bstrDescription = SysAllocString(u"it went wrong");
                excepInfo->scode = E_FAIL;
            }
            return DISP_E_EXCEPTION;
        case kKeep: {
            std::lock_guard lock(mutex_);
            // Anything other than a single object clears the kept sink instead of failing, so Keep
            // with no argument also lets it go.
            kept_ = params->cArgs == 1 && params->rgvarg[0].vt == VT_DISPATCH ? params->rgvarg[0].pdispVal
                                                                              : nullptr;
            return S_OK;
        }
        case kCallKept: {
            // Takes its own reference and gives up the lock before calling, so the sink may call
            // Keep, or be dropped by another thread, while the call runs.
            ComPtr<IDispatch> kept = Kept();
            if (!kept)
                return E_UNEXPECTED;
            // Passes the whole argument array on in its existing order, whatever its length, so no
            // reversing is needed.
            DISPPARAMS forwarded{params->rgvarg, nullptr, params->cArgs, 0};
            return kept->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &forwarded, result, nullptr, nullptr);
        }
        default:
            return DISP_E_MEMBERNOTFOUND;
        }
    }
    ComPtr<IDispatch> Kept() {
        std::lock_guard lock(mutex_);
        return kept_;
    }
    void DropKept() {
        // Declared before the lock so that it is destroyed after it: the reference is released
        // with the mutex free, and a release that leads back into this object cannot deadlock.
        ComPtr<IDispatch> dropped;
        std::lock_guard lock(mutex_);
        dropped.Swap(kept_);
    }

private:
    std::mutex mutex_;
    ComPtr<IDispatch> kept_;
};

// A sink whose DISPID 1 records its first argument as text and runs onCall (when set) before answering 7.
class RecordingSink final : public ComClass<RecordingSink, IDispatch> {
public:
    HRESULT GetTypeInfoCount(UINT* count) override {
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                   UINT*) override {
        if (id != 1)
            return DISP_E_MEMBERNOTFOUND;
        // Runs outside the lock, so the callback may call Calls() or lead to another Invoke on
        // this sink. The present call is not recorded yet at that point.
        if (onCall)
            onCall();
        {
            std::lock_guard lock(mutex_);
            Variant text;
            // Arguments are stored last first, so the highest index holds the first one: with
            // three arguments that is index 2.
            if (params->cArgs > 0)
                VariantChangeType(text.Get(), &params->rgvarg[params->cArgs - 1], 0, VT_BSTR);
            // A call with no argument, or one that cannot be turned into text, is still recorded,
            // as an empty string, so the number of entries equals the number of calls.
            calls.emplace_back(text.Type() == VT_BSTR && text->bstrVal ? text->bstrVal : u"");
        }
        // A caller that wants no answer passes null.
        if (result) {
            result->vt = VT_I4;
            result->lVal = 7;
        }
        return S_OK;
    }
    // Returns a copy, so a test can examine it while further calls arrive.
    std::vector<std::u16string> Calls() {
        std::lock_guard lock(mutex_);
        return calls;
    }
    // Read without the mutex, so it has to be set before calls can reach the sink.
    std::function<void()> onCall;

private:
    std::mutex mutex_;
    std::vector<std::u16string> calls;
};

} // namespace vlm::remote::testing
