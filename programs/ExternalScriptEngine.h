// CKVBExternalScriptEngine: the script-language components. Each owns a second script engine object
// of the host (its language engine), prepared for its language and loaded with the user's code (the
// descriptor's String); the rule's script hands it the variables listed in CustomString (one name a
// line), "message" and, when the rule has it, "debug", which it registers in the language engine
// under those names, and then calls Execute, which runs the code there.
//
// The preparation mode is 1 or 3: mode 1 parses the code once, when the rule's script is generated
// (a parse error is then found there and not reported by the component); mode 3 parses it again before
// every run (a parse error gives Execute's result 0).
//
// A language engine that cannot be prepared is logged once per generation ("Can't initialize script
// engine", source the language name, type 2, to the host's log) and counted as a script failure
// (FailureTally.h); the rule's script then gets nothing from the component but its named item. Without a host
// engine object (no module registrator, or a chain that has none) GenerateScript does the same without a log
// line or a count. AddVariable without a language engine (before the first GenerateScript or after Close)
// answers S_OK with result 1 and registers nothing. Errors inside the code are logged by the host's engine
// object; Execute reports only 1 or 0.
#pragma once

#include "framework/host/DebugOutput.h"
#include "framework/interfaces/LogTypes.h"
#include "framework/layers/DescriptorText.h"
#include "framework/layers/ProcessorImpl.h"
#include "framework/registration/ModuleRegistrator.h"
#include "framework/text/BstrText.h"
#include "framework/text/VariableLines.h"
#include "programs/ExternalScriptConfigure.h"
#include "programs/ScriptLanguageScript.h"

#include <cstddef>

// A variable name is one line of the list; the rest of a longer line is no part of the name.
inline constexpr std::size_t kKVBMaxScriptLanguageVariableLine = 4095;

// What tells one member of the family from another, apart from its class identity.
struct KVBScriptLanguage {
    const char* renderTitle;
    const char* internalScriptName;
    const char* helpPage;     // "PYScriptCode"
    const char* languageName; // "PythonScript": the source of the log line of a failed preparation
    CLSID engine;
    LONG preparationMode;
    KVBScriptPageIds page;
};

template <class T, CLSID classId, int iconId, LONG commandId, const KVBComponentRegistration& registration,
          const KVBScriptLanguage& language>
class CKVBExternalScriptEngine
    : public CKVBProcessorVariableImpl2<T, classId, iconId, commandId, registration> {
public:
    static constexpr const char* helpPage = language.helpPage;
    static constexpr const KVBScriptLanguage& scriptLanguage = language;
    // The user's code writes what it wants traced; the component itself writes no debug line.
    static constexpr bool tracesStatus = false;

    HRESULT SetupDescriptor(IKVBComponent* descriptor) {
        return KVBSetDescriptorDefaults(descriptor, language.renderTitle, language.internalScriptName,
                                        KVBCategoryProcessors, 1, 0);
    }

    HRESULT GenerateScript(IKVBScriptEngine* rule, LONG) override {
        if (!rule)
            return E_POINTER;
        const std::string name = KVBDescriptorText(this->Descriptor(), &IKVBComponent::get_ScriptName);
        if (!languageEngine_)
            KVBCreateSystemInstance(CLSID_KVBScriptEngine, IKVBScriptEngine::iid,
                                    reinterpret_cast<void**>(languageEngine_.ReleaseAndGetAddressOf()));
        if (languageEngine_ &&
            SUCCEEDED(languageEngine_->Prepare(&language.engine, language.preparationMode))) {
            LONG safe = 0;
            if (this->Descriptor())
                this->Descriptor()->get_Safe(&safe);
            KVBWriteScriptLanguageCall(
                rule, name, KVBSplitVariableLines(CustomStringText(), kKVBMaxScriptLanguageVariableLine),
                safe != 0);
            languageEngine_->InitNew();
            vlm::Bstr code;
            if (this->Descriptor())
                this->Descriptor()->get_String(code.ReleaseAndGetAddressOf());
            languageEngine_->put_Code(code.Get() ? code.Get() : vlm::Bstr(u"").Get());
            if (language.preparationMode == 1)
                languageEngine_->ParseText();
        } else if (languageEngine_) {
            KVBLogMessage(nullptr, KVBBstrText(language.languageName).Get(),
                          vlm::Bstr(u"Can't initialize script engine").Get(), kKVBLogError);
            vlm::CountScriptFailure();
        }
        this->RegisterScriptItem(rule);
        return S_OK;
    }

    HRESULT AddVariable(BSTR name, IDispatch* value, LONG* result) override {
        if (result)
            *result = 0;
        HRESULT hr = S_OK;
        if (languageEngine_) {
            ComPtr<ITypeInfo> info;
            if (value)
                value->GetTypeInfo(0, 0, info.ReleaseAndGetAddressOf());
            hr = languageEngine_->PutItemInfo(name, 6, value, info.Get());
        }
        if (result)
            *result = 1;
        return hr;
    }

    HRESULT Configure(IUnknown* context, LONG* flags) override {
        return KVBConfigureScriptLanguage(language.renderTitle, language.page, this->Descriptor(), this, this,
                                          context, flags);
    }

    HRESULT Close() override {
        if (languageEngine_) {
            languageEngine_->Close();
            languageEngine_ = nullptr;
        }
        return S_OK;
    }

    // Every line of CustomString, empty ones included.
    HRESULT GetVariableCount(LONG* count) override {
        if (!count)
            return S_OK;
        this->variableNames_ = KVBSplitVariableLines(CustomStringText(), std::string::npos);
        *count = static_cast<LONG>(this->variableNames_.size());
        return S_OK;
    }

protected:
    bool Run() override {
        if (!languageEngine_)
            return false;
        if (language.preparationMode == 3 && FAILED(languageEngine_->ParseText()))
            return false;
        return SUCCEEDED(languageEngine_->Execute());
    }

    std::string CustomStringText() const {
        return this->customString_.Get() ? KVBAnsiText(this->customString_.Get()) : std::string();
    }

    ComPtr<IKVBScriptEngine> languageEngine_;
};
