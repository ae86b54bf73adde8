// CKVBLocatorProcessor: the one design of the two locator drivers (LocatorDrivers.h). A driver hands the
// text of the variable its input setting names to its locator program, waits for the lookup
// (LocatorWait.h; "Timeout" in milliseconds, 0 gives up once a second has passed) and copies the
// answer fields into the variables its output settings name. Settings name variables as typed, with no
// placeholders; an empty output setting copies its field nowhere, and so does a name the rule never
// handed over.
//
// Every failure is one line "Error: " text " failed. Code: " hex (ProgramFailure.h) under the driver's
// internal script name: the program's object cannot be created (the creation failure text, E_FAIL),
// reading the state fails (the query failure text), the time limit passes ("Timeout. " and it), reading
// a field fails ("Get " and its name; the later fields are not read). Result 1 only when the lookup
// finished, nothing was reported and every field was read; Execute answers S_OK.
#pragma once

#include "framework/host/DebugOutput.h"
#include "framework/layers/ProcessorImpl.h"
#include "framework/registration/Categories.h"
#include "framework/text/BstrText.h"
#include "framework/variables/ValueExchange.h"
#include "platform/com/ClassRegistry.h"
#include "senders/DriverSettings.h"
#include "senders/LocatorPageLayout.h"
#include "senders/LocatorWait.h"
#include "senders/PollClock.h"
#include "senders/ProgramFailure.h"

#include <new>
#include <string>
#include <vector>

// What tells one locator driver from the other.
template <class Program> struct KVBLocatorProfile {
    struct Field {
        const char* name; // the output setting, and the field in "Get " failures
        HRESULT (Program::*read)(BSTR*);
    };
    const char* renderTitle;
    const char* internalScriptName;
    const char* queryCaption;
    const char* queryFailure;
    const char* creationFailure;
    CLSID programClass;
    HRESULT (Program::*setQuery)(BSTR);
    HRESULT (Program::*readState)(LONG*);
    std::vector<Field> fields; // in reading order
    KVBLocatorPageLayout page;
};

template <class T, class Program, CLSID classId, int iconId, LONG commandId,
          const KVBComponentRegistration& registration>
class CKVBLocatorProcessor : public CKVBProcessorVariableImpl2<T, classId, iconId, commandId, registration> {
public:
    HRESULT SetupDescriptor(IKVBComponent* descriptor) {
        return KVBSetDescriptorDefaults(descriptor, T::profile.renderTitle, T::profile.internalScriptName,
                                        KVBCategoryProcessors, 1, 0);
    }

    HRESULT GenerateScript(IKVBScriptEngine* engine, LONG) override {
        this->message_ = nullptr;
        this->variables_.RemoveAll();
        for (const std::string& name : SettingValues())
            this->variables_.Insert(name.c_str(), nullptr);
        return this->WriteProcessorScript(engine, CKVBLocatorProcessor::MessageArgument::None);
    }

    // The input setting's and the output settings' names, in the page's order, when not empty.
    HRESULT GetVariableCount(LONG* count) override {
        if (!count)
            return S_OK;
        this->variableNames_ = SettingValues();
        *count = static_cast<LONG>(this->variableNames_.size());
        return S_OK;
    }

    // The sheet titled by the render title with the one page (LocatorConfig.h); *flags 1 after OK.
    HRESULT Configure(IUnknown* context, LONG* flags) override {
        return KVBConfigureLocator(T::profile.page, T::profile.renderTitle, this->Descriptor(), *this,
                                   context, flags);
    }

    // The clock of the wait; the system's until a test hands in its own.
    void SetPollClock(KVBPollClock& clock) { clock_ = &clock; }

private:
    std::vector<std::string> SettingValues() {
        std::vector<std::string> names;
        for (const KVBLocatorPageField& field : T::profile.page.fields)
            if (std::string name = this->CustomText(field.setting); !name.empty())
                names.push_back(std::move(name));
        return names;
    }

    void LogRunFailure(const std::string& text) override {
        KVBLogProgramText(this->Debugger(), T::profile.internalScriptName, text);
    }

    void Report(const std::string& what, HRESULT code) {
        KVBLogProgramFailure(this->Debugger(), T::profile.internalScriptName, what, code);
    }

    // The text of the variable the input setting names; empty without one or for a value that is no
    // text.
    std::string QueryText() {
        const std::string name = this->CustomText(T::profile.page.fields.front().setting);
        if (name.empty())
            return std::string();
        const ComPtr<IDispatch> variable = this->variables_.Lookup(name.c_str());
        vlm::Variant value;
        if (!variable || FAILED(GetVariableValueEx(variable.Get(), value.Get())) || value.Type() != VT_BSTR)
            return std::string();
        return KVBAnsiText(value.Get()->bstrVal);
    }

    bool Run() override {
        const KVBLocatorProfile<Program>& profile = T::profile;
        this->TraceIdentity();
        ComPtr<Program> program;
        const HRESULT created = CoCreateInstance(profile.programClass, nullptr, CLSCTX_ALL, Program::iid,
                                                 reinterpret_cast<void**>(program.ReleaseAndGetAddressOf()));
        if (FAILED(created) || !program) {
            Report(profile.creationFailure, E_FAIL);
            return false;
        }
        const std::string query = QueryText();
        (program.Get()->*profile.setQuery)(KVBBstrText(query).Get());
        const LONG seconds = KVBCustomLong(this->Descriptor(), "Timeout", 0) / 1000;
        this->WriteDebugLine(profile.queryCaption, query.c_str(), nullptr);
        this->WriteDebugLine("Timeout (seconds)", std::to_string(seconds).c_str(), nullptr);
        const KVBLocatorWait wait = KVBWaitForLocator(
            [&](LONG* state) { return (program.Get()->*profile.readState)(state); }, seconds, *clock_,
            profile.queryFailure, [&](const std::string& what, HRESULT code) { Report(what, code); });
        if (!wait.finished)
            return false;
        for (const auto& field : profile.fields) {
            vlm::Bstr text;
            if (const HRESULT hr = (program.Get()->*field.read)(text.ReleaseAndGetAddressOf()); FAILED(hr)) {
                Report(std::string("Get ") + field.name, hr);
                return false;
            }
            CopyField(field.name, KVBAnsiText(text.Get()));
        }
        return !wait.reported;
    }

    void CopyField(const char* setting, const std::string& text) {
        const std::string name = this->CustomText(setting);
        if (name.empty())
            return;
        if (const ComPtr<IDispatch> variable = this->variables_.Lookup(name.c_str())) {
            vlm::Variant value(std::u16string_view(vlm::AnsiToWide(text)));
            PutVariableValueEx(variable.Get(), value.Get());
        }
        if (this->Debugger()) {
            this->WriteDebugLine("Setup variable", name.c_str(), nullptr);
            KVBWriteDebugLogLines(this->Debugger(), "Variable data", text.c_str(), nullptr);
        }
    }

    KVBPollClock* clock_ = &KVBSystemPollClock();
};
