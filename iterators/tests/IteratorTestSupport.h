// What the iterator and flow-actor tests share: the classes served in-process under a module
// registrator, script variables, and a debugger that records the lines written with a source.
#pragma once

#include "framework/interfaces/DebuggerInterface.h"
#include "framework/tests/HolderTestObjects.h"
#include "framework/tests/TestDebuggerBase.h"
#include "iterators/BlockIterator.h"
#include "iterators/IteratorFlowActors.h"
#include "iterators/Stopper.h"
#include "platform/com/DispatchImpl.h"
#include "platform/com/ExpandoObject.h"
#include "platform/win32/CodePage.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

// Keeps the text of each WriteLog2 line and whether it named a source; nothing else is for iterators.
class IteratorTestDebugger final : public TestDebuggerBase<IteratorTestDebugger> {
public:
    HRESULT WriteLog(BSTR text, LONG, VARIANT*) override {
        lines.push_back("(no source) " + Ansi(text));
        return S_OK;
    }
    HRESULT WriteLog2(IDispatch* source, BSTR text, LONG type, VARIANT*) override {
        lines.push_back(source && type == kKVBLogPlain ? Ansi(text) : "(bad source or type) " + Ansi(text));
        return S_OK;
    }

    std::vector<std::string> lines;

private:
    static std::string Ansi(BSTR text) {
        return text ? vlm::WideToAnsi(std::u16string_view(text, SysStringLen(text))) : std::string();
    }
};

class IteratorFixture : public HolderFixture {
protected:
    // A script variable; its "value" holds value when one is given.
    static ComPtr<IDispatchEx> Variable(std::optional<vlm::Variant> value = std::nullopt) {
        ComPtr<IDispatchEx> variable;
        EXPECT_EQ(vlm::CreateExpandoObject(variable.ReleaseAndGetAddressOf()), S_OK);
        if (value)
            PutVariableValueEx(variable.Get(), value->Get());
        return variable;
    }
    // The variable's value as text; "(empty)" for VT_EMPTY, "(type N)" for other non-texts.
    static std::string ValueOf(IDispatch* variable) {
        vlm::Variant value;
        GetVariableValueEx(variable, value.Get());
        if (value.Type() == VT_EMPTY)
            return "(empty)";
        if (value.Type() != VT_BSTR)
            return "(type " + std::to_string(value.Type()) + ")";
        BSTR text = value.Get()->bstrVal;
        return vlm::WideToAnsi(std::u16string_view(text ? text : u"", SysStringLen(text)));
    }
    static vlm::Bstr Text(const std::string& ansi) { return vlm::Bstr(vlm::AnsiToWide(ansi)); }

    ScopedClass blockIteratorClass = ScopedClass::Of<CKVBBlockIterator>(CLSID_KVBBlockIterator);
    ScopedClass stopperClass = ScopedClass::Of<CKVBStopActor>(CLSID_KVBStopActor);
    ScopedClass breakClass = ScopedClass::Of<CKVBIteratorBreak>(CLSID_KVBIteratorBreak);
    ScopedClass continueClass = ScopedClass::Of<CKVBIteratorContinue>(CLSID_KVBIteratorContinue);
};
