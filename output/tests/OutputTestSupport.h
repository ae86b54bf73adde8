// What the output processors' tests share: the classes served in-process under a module registrator,
// the host's logger and system object for KVBLogMessage, a debugger that records its lines, script
// variables and a temporary folder.
#pragma once

#include "engine/tests/DebuggerTestObjects.h"
#include "framework/host/HostServices.h"
#include "framework/tests/HolderTestObjects.h"
#include "framework/tests/ScriptTestEngine.h"
#include "framework/tests/TestDebuggerBase.h"
#include "framework/text/BstrText.h"
#include "framework/variables/ValueExchange.h"
#include "platform/com/ExpandoObject.h"
#include "platform/testing/TempHome.h"
#include "platform/win32/CodePage.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

// Keeps the text of each WriteLog line with its type.
class OutputTestDebugger final : public TestDebuggerBase<OutputTestDebugger> {
public:
    // Text of type kKVBLogPlain is kept bare and other types get a "(type N) " prefix, so an exact
    // comparison of lines also checks the type each line was logged with.
    HRESULT WriteLog(BSTR text, LONG type, VARIANT*) override {
        lines.push_back((type == kKVBLogPlain ? "" : "(type " + std::to_string(type) + ") ") +
                        DebuggerTestText(text));
        return S_OK;
    }

    std::vector<std::string> lines;
};

// Tests derived from this reach the host's services the way the processors do, through the host
// service lookup, and read the outcome from logger directly.
class OutputFixture : public HolderFixture {
protected:
    OutputFixture() {
        vlm::CreateObject(logger);
        vlm::CreateObject(system);
        // Filled before LookUp is installed, so a lookup that arrives from then on finds both
        // objects.
        Host() = {logger, system};
        previousLookup_ = vlm::SetHostServiceLookup(&LookUp);
    }
    ~OutputFixture() override {
        // The earlier lookup goes back first, so LookUp is out of use when Host() is emptied.
        // Emptying it drops references that the static would otherwise hold until the program
        // ends.
        vlm::SetHostServiceLookup(previousLookup_);
        Host() = {};
    }

    template <class Kind> static ComPtr<IKVBComponent> DescriptorOf(Kind* component) {
        ComPtr<IKVBComponent> descriptor;
        component->get_Component(descriptor.ReleaseAndGetAddressOf());
        return descriptor;
    }
    // Not a template, so put_CustomProperty must already be declared here; HTMLPrinterTest.cpp
    // includes CustomProperty.h ahead of this header for that.
    static void PutCustom(IKVBComponent* descriptor, const char* name, const std::string& text) {
        ComPtr<IKVBPropertyArray> properties;
        descriptor->get_CustomProperties(properties.ReleaseAndGetAddressOf());
        vlm::Variant value(std::u16string_view(vlm::AnsiToWide(text)));
        put_CustomProperty(properties.Get(), name, value.Get());
    }
    static vlm::Bstr Text(const std::string& ansi) { return KVBBstrText(ansi); }

    // A script variable; its "value" holds value when one is given.
    static ComPtr<IDispatchEx> Variable(std::optional<vlm::Variant> value = std::nullopt) {
        ComPtr<IDispatchEx> variable;
        // EXPECT and not ASSERT: a fatal assertion returns void, which a function with a result
        // cannot do.
        EXPECT_EQ(vlm::CreateExpandoObject(variable.ReleaseAndGetAddressOf()), S_OK);
        if (value)
            PutVariableValueEx(variable.Get(), value->Get());
        return variable;
    }
    static vlm::Variant TextValue(const std::string& ansi) {
        return vlm::Variant(std::u16string_view(vlm::AnsiToWide(ansi)));
    }
    // The variable's value as text; "(empty)" for VT_EMPTY, "(type N)" for other non-texts.
    static std::string ValueOf(IDispatch* variable) {
        vlm::Variant value;
        GetVariableValueEx(variable, value.Get());
        if (value.Type() == VT_EMPTY)
            return "(empty)";
        // Names the type instead of converting, so a number cannot pass for its text: a VT_I4 of
        // 42 gives "(type 3)", not "42".
        if (value.Type() != VT_BSTR)
            return "(type " + std::to_string(value.Type()) + ")";
        return DebuggerTestText(value.Get()->bstrVal);
    }

    // Binary, so CR LF and NUL bytes arrive unchanged. A file that cannot be opened gives "", the
    // same as an empty one.
    static std::string ReadFile(const std::string& path) {
        std::ifstream file(path, std::ios::binary);
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    }
    static void WriteFile(const std::string& path, const std::string& text) {
        // The temporary stream closes at the end of this statement, so the file is complete when
        // the caller goes on.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    }

    // The error entries the host's logger received, as "source: text".
    std::vector<std::string> LoggedErrors() const {
        // Entries pile up over a test; one that loops over cases clears logger->entries before
        // each.
        std::vector<std::string> errors;
        for (const DebuggerTestEntry& entry : logger->entries)
            if (entry.type == kKVBLogError)
                errors.push_back(entry.source + ": " + entry.text);
        return errors;
    }

    vlm::testing::TempHome home;
    ComPtr<DebuggerTestLogger> logger;
    ComPtr<DebuggerTestSystem> system;

private:
    struct HostObjects {
        ComPtr<DebuggerTestLogger> logger;
        ComPtr<DebuggerTestSystem> system;
    };
    // LookUp is a plain function without a fixture to ask, so the objects sit in one static that
    // each fixture fills and empties.
    static HostObjects& Host() {
        static HostObjects objects;
        return objects;
    }
    static HRESULT LookUp(REFIID iid, IUnknown** out) {
        *out = nullptr;
        if (iid == IKVBLogger::iid && Host().logger)
            Host().logger->QueryInterface(iid, reinterpret_cast<void**>(out));
        else if (iid == IKVBSystemObject::iid && Host().system)
            Host().system->QueryInterface(iid, reinterpret_cast<void**>(out));
        // S_OK even when nothing matched; a null out tells the caller that there is no such
        // service. A pointer that is set carries a reference the caller must release.
        return S_OK;
    }

    vlm::HostServiceLookup previousLookup_ = nullptr;
};
