// TestDebuggerBase<Derived>: a debugger for tests that answers E_NOTIMPL to every member; a test
// debugger derives from it and overrides WriteLog and WriteLog2 as far as its tests read them, since
// those are the only members components call.
#pragma once

#include "framework/interfaces/DebuggerInterface.h"
#include "framework/layers/DebugSupport.h"
#include "platform/atl/ComClass.h"
#include "platform/com/DispatchImpl.h"

#include <gtest/gtest.h>

template <class Derived>
class TestDebuggerBase : public vlm::ComClass<Derived, vlm::DispatchImpl<IKVBDebugger>> {
public:
    HRESULT WriteLog(BSTR, LONG, VARIANT*) override { return E_NOTIMPL; }
    HRESULT WriteLog2(IDispatch*, BSTR, LONG, VARIANT*) override { return E_NOTIMPL; }
    HRESULT StartComponent(IDispatch*) override { return E_NOTIMPL; }
    HRESULT EndComponent(IDispatch*, LONG) override { return E_NOTIMPL; }
    HRESULT get_LoggerPID(LONG*) override { return E_NOTIMPL; }
    HRESULT put_LoggerPID(LONG) override { return E_NOTIMPL; }
    HRESULT StartRule(BSTR, LONG) override { return E_NOTIMPL; }
    HRESULT EndRule(BSTR, LONG, LONG) override { return E_NOTIMPL; }
    HRESULT Start(BSTR) override { return E_NOTIMPL; }
    HRESULT End() override { return E_NOTIMPL; }
    HRESULT get_Strings(IKVBBSTRArray**) override { return E_NOTIMPL; }
    HRESULT get_ComponentID(LONG*) override { return E_NOTIMPL; }
    HRESULT put_ComponentID(LONG) override { return E_NOTIMPL; }
    HRESULT get_RuleID(LONG*) override { return E_NOTIMPL; }
    HRESULT put_RuleID(LONG) override { return E_NOTIMPL; }
};

// Gives component the debugger through its IKVBDebugSupport. Call through ASSERT_NO_FATAL_FAILURE where
// the test must not go on without it.
inline void AttachDebugger(IUnknown* component, IKVBDebugger* debugger) {
    ComPtr<IKVBDebugSupport> support;
    ASSERT_EQ(QueryInterfaceTo(component, support), S_OK);
    support->put_Debugger(debugger);
}

// A new Debugger given to component.
template <class Debugger> ComPtr<Debugger> AttachNewDebugger(IUnknown* component) {
    ComPtr<Debugger> debugger;
    EXPECT_EQ(vlm::CreateObject(debugger), S_OK);
    AttachDebugger(component, debugger.Get());
    return debugger;
}
