// The executer item, counting its runs: served under its class id by the host registrator, it tells a
// test whether the rules' processing reached a script thread. The real item within is compiled into the
// test program, whose framework copy must find the host's chain (KVBSetModuleRegistrator).
#pragma once

#include "engine/ScriptExecuterItem.h"

#include <atomic>

namespace vlm::testing {

// Execute calls of the items made since the test last set it.
inline std::atomic<int> gExecuterItemRuns{0};

class CountingExecuterItem final
    : public ComClass<CountingExecuterItem, DispatchImpl<IKVBScriptExecuterItem>> {
public:
    HRESULT get_Message(IKVBMessage** message) override { return inner->get_Message(message); }
    HRESULT put_Message(IKVBMessage* message) override { return inner->put_Message(message); }
    HRESULT AddEngine(IKVBScriptEngine* engine) override { return inner->AddEngine(engine); }
    HRESULT get_Engines(IKVBScriptEngineArray** engines) override { return inner->get_Engines(engines); }
    HRESULT get_Debugger(IKVBDebugger** debugger) override { return inner->get_Debugger(debugger); }
    HRESULT put_Debugger(IKVBDebugger* debugger) override { return inner->put_Debugger(debugger); }
    HRESULT Execute(VARIANT* retval) override {
        ++gExecuterItemRuns;
        return inner->Execute(retval);
    }
    HRESULT get_Flags(LONG* flags) override { return inner->get_Flags(flags); }
    HRESULT put_Flags(LONG flags) override { return inner->put_Flags(flags); }
    HRESULT get_Executer(IKVBScriptExecuter** executer) override { return inner->get_Executer(executer); }
    HRESULT put_Executer(IKVBScriptExecuter* executer) override { return inner->put_Executer(executer); }
    HRESULT get_Variables(IDispatch** variables) override { return inner->get_Variables(variables); }
    HRESULT put_Variables(IDispatch* variables) override { return inner->put_Variables(variables); }

    ComPtr<IKVBScriptExecuterItem> inner;
};

inline HRESULT CreateCountingExecuterItem(IUnknown*, REFIID riid, void** ppv) {
    ComPtr<CountingExecuterItem> item;
    ComPtr<CKVBScriptExecuterItem> inner;
    HRESULT hr = CreateObject(item);
    if (SUCCEEDED(hr))
        hr = CreateObject(inner);
    if (FAILED(hr))
        return hr;
    item->inner = inner;
    return item->QueryInterface(riid, ppv);
}

} // namespace vlm::testing
