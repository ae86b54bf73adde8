// CKVBProcessorImpl: the processor layer. A processor's own persisted property is CustomString (null
// at first); its map is Component [1], CustomString [2]. Message [5] keeps the running message with a
// reference; AddVariable binds names to the script's variable objects (vlm::AddVariableTo). The class
// supplies Execute, GenerateScript and SetupDescriptor.
//
// CKVBProcessorVariableImpl adds IKVBVariableSupport (the class supplies GetVariableCount);
// CKVBProcessorDatasourceImpl adds it and IKVBDatasourceSupport.
//
// CKVBProcessorImpl2 and CKVBProcessorVariableImpl2 (the same with IKVBVariableSupport) add the one
// Execute every processor shares, and their fragment, their trace lines and the reading of their
// settings. The class supplies
//     bool Run() override;   // true when the processor did its work
// and may override LogRunFailure to log under its own source. A class whose run ends without a "Status"
// trace line declares
//     static constexpr bool tracesStatus = false;
#pragma once

#include "framework/host/DebugOutput.h"
#include "framework/interfaces/LogTypes.h"
#include "framework/layers/ComponentBase.h"
#include "framework/layers/DatasourceSupport.h"
#include "framework/layers/DescriptorText.h"
#include "framework/layers/SimpleError.h"
#include "framework/persistence/CustomProperty.h"
#include "framework/text/BstrText.h"
#include "framework/variables/PlaceholderDeclarations.h"
#include "platform/com/ComError.h"
#include "platform/com/VariantHolder.h"
#include "platform/win32/FailureTally.h"

#include <string>

template <class T, CLSID classId, int iconId, LONG commandId, const KVBComponentRegistration& registration,
          class... Extra>
class CKVBProcessorImpl
    : public CKVBComponentBase<T, IKVBProcessor, classId, iconId, commandId, registration, Extra...> {
public:
    static const vlm::PropertyMapEntry* GetPropertyMap() {
        static constexpr vlm::PropertyMapEntry map[] = {
            vlm::PropEntryEx(u"Component", 1, CLSID_NULL, IKVBProcessor::iid),
            vlm::PropEntryEx(u"CustomString", 2, CLSID_NULL, IKVBProcessor::iid),
            vlm::PropMapEnd(),
        };
        return map;
    }

    HRESULT get_CustomString(BSTR* text) override { return vlm::GetHeldText(customString_, text); }
    HRESULT put_CustomString(BSTR text) override { return vlm::PutHeldText(customString_, text); }
    HRESULT AddVariable(BSTR name, IDispatch* variable, LONG* result) override {
        return vlm::AddVariableTo(variables_, name, variable, result);
    }
    HRESULT get_Message(IKVBMessage** message) override {
        if (message)
            message_.CopyTo(message);
        return S_OK;
    }
    HRESULT put_Message(IKVBMessage* message) override {
        message_ = message;
        return S_OK;
    }

    // The source's CustomString through its IKVBProcessor, then its descriptor; answers the read of its
    // Component (E_POINTER, or the query's failure, before anything is copied).
    HRESULT CopyFrom(IUnknown* source) override {
        ComPtr<IKVBProcessor> from;
        const HRESULT hr = this->SourceOf(source, from);
        if (FAILED(hr))
            return hr;
        vlm::Bstr text;
        if (SUCCEEDED(from->get_CustomString(text.ReleaseAndGetAddressOf())))
            put_CustomString(text.Get());
        return this->CopyDescriptorFrom(from.Get());
    }

protected:
    vlm::Bstr customString_;
    ComPtr<IKVBMessage> message_;
    CKVBUnknownStringTree<IDispatch> variables_;
};

template <class T, CLSID classId, int iconId, LONG commandId, const KVBComponentRegistration& registration>
class CKVBProcessorVariableImpl
    : public CKVBProcessorImpl<T, classId, iconId, commandId, registration, IKVBVariableSupportImpl<T>> {};

template <class T, CLSID classId, int iconId, LONG commandId, const KVBComponentRegistration& registration>
class CKVBProcessorDatasourceImpl
    : public CKVBProcessorImpl<T, classId, iconId, commandId, registration, IKVBVariableSupportImpl<T>,
                               IKVBDatasourceSupportImpl<T>> {};

// Releases a processor's running message when Run leaves, by return or by throw.
class KVBMessageRelease {
public:
    explicit KVBMessageRelease(ComPtr<IKVBMessage>& message) : message_(message) {}
    ~KVBMessageRelease() { message_ = nullptr; }
    KVBMessageRelease(const KVBMessageRelease&) = delete;
    KVBMessageRelease& operator=(const KVBMessageRelease&) = delete;

private:
    ComPtr<IKVBMessage>& message_;
};

template <class T, CLSID classId, int iconId, LONG commandId, const KVBComponentRegistration& registration,
          class... Extra>
class CKVBProcessorImpl2 : public CKVBProcessorImpl<T, classId, iconId, commandId, registration, Extra...> {
public:
    static constexpr bool tracesStatus = true;

    // Runs Run inside the one boundary (ComError.h). Anything it throws (a ComError, std::bad_alloc, a
    // CKVBSimpleError with its FormatError text, any other exception) is one LogRunFailure line and a
    // failed run. A failed run adds one to the process's component failures (FailureTally.h); then
    // "Status" (TraceStatus) unless T::tracesStatus is false. *result (when given) 1 when Run returned
    // true, else 0. S_OK.
    HRESULT Execute(LONG* result) override {
        if (result)
            *result = 0;
        bool succeeded = false;
        const HRESULT hr = vlm::InterfaceCall(kErrorSource, [&] {
            try {
                succeeded = Run();
            } catch (CKVBSimpleError& error) {
                throw vlm::ComError(E_FAIL, std::string_view(FormatError(error)));
            }
            return S_OK;
        });
        if (!succeeded)
            vlm::CountComponentFailure();
        vlm::InterfaceCall(kErrorSource, [&] {
            if (FAILED(hr))
                LogRunFailure(ThrownText(hr));
            if constexpr (T::tracesStatus)
                TraceStatus(succeeded);
            return S_OK;
        });
        SetErrorInfo(0, nullptr);
        if (result)
            *result = succeeded ? 1 : 0;
        return S_OK;
    }

protected:
    virtual bool Run() = 0;
    // Logs an error text under the script name (KVBLogMessage, kKVBLogError): to the attached debugger and,
    // in any case, to the host's logger.
    virtual void LogRunFailure(const std::string& text) {
        const vlm::Bstr source =
            KVBBstrText(KVBDescriptorText(this->Descriptor(), &IKVBComponent::get_ScriptName));
        const vlm::Bstr line = KVBBstrText(text);
        KVBLogMessage(this->Debugger(), source.Get(), line.Get(), kKVBLogError);
        if (this->Debugger())
            KVBLogMessage(nullptr, source.Get(), line.Get(), kKVBLogError);
    }

    enum class MessageArgument { None, Set };

    // Declares every name of the variable table (KVBDeclareTreeVariables), then puts the fragment as one
    // Code piece: with MessageArgument::Set the script name and ".Message = message;" CR LF first, then
    // "Retval = " only when Safe is not 0, the script name and ".Execute();". Answers the registration of
    // the script item (E_POINTER without an engine).
    HRESULT WriteProcessorScript(IKVBScriptEngine* engine, MessageArgument message) {
        if (!engine)
            return E_POINTER;
        return vlm::InterfaceCall(kErrorSource, [&] {
            IKVBComponent* descriptor = this->Descriptor();
            vlm::Bstr scriptName;
            LONG safe = 0;
            if (descriptor) {
                descriptor->get_ScriptName(scriptName.ReleaseAndGetAddressOf());
                descriptor->get_Safe(&safe);
            }
            KVBDeclareTreeVariables(engine, scriptName.Get(), this->variables_);
            const std::string name = KVBAnsiText(scriptName.Get());
            std::string code;
            if (message == MessageArgument::Set)
                code = name + ".Message = message;\r\n";
            if (safe != 0)
                code += "Retval = ";
            code += name + ".Execute();";
            engine->put_Code(KVBBstrText(code).Get());
            return this->RegisterScriptItem(engine);
        });
    }

    // "RenderTitle" and "ScriptName" with their values (only while a debugger is attached).
    void TraceIdentity() {
        if (!this->Debugger())
            return;
        this->WriteDebugLine("RenderTitle",
                             KVBDescriptorText(this->Descriptor(), &IKVBComponent::get_RenderTitle).c_str(),
                             nullptr);
        this->WriteDebugLine("ScriptName",
                             KVBDescriptorText(this->Descriptor(), &IKVBComponent::get_ScriptName).c_str(),
                             nullptr);
    }
    // "Status" with "Succeeded" or "Failed".
    void TraceStatus(bool succeeded) {
        this->WriteDebugLine("Status", succeeded ? "Succeeded" : "Failed", nullptr);
    }

    // The ANSI text of the custom property name (created as the empty text when missing); empty when it
    // holds no text.
    std::string CustomText(const char* name) {
        ComPtr<IKVBPropertyArray> properties;
        if (!this->Descriptor() ||
            FAILED(this->Descriptor()->get_CustomProperties(properties.ReleaseAndGetAddressOf())) ||
            !properties)
            return std::string();
        vlm::Variant value(std::u16string_view(u""));
        get_CustomProperty(properties.Get(), name, value.Get());
        return value.Type() == VT_BSTR ? KVBAnsiText(value.Get()->bstrVal) : std::string();
    }

    // Stores text as the custom property name (a BSTR).
    void PutCustomText(const char* name, const std::string& text) {
        ComPtr<IKVBPropertyArray> properties;
        if (!this->Descriptor() ||
            FAILED(this->Descriptor()->get_CustomProperties(properties.ReleaseAndGetAddressOf())) ||
            !properties)
            return;
        vlm::Variant value(std::u16string_view(vlm::AnsiToWide(text)));
        put_CustomProperty(properties.Get(), name, value.Get());
    }

private:
    // The description the boundary left in the thread's error info, else the HRESULT's own text.
    static std::string ThrownText(HRESULT hr) {
        ComPtr<IErrorInfo> info;
        vlm::Bstr description;
        if (GetErrorInfo(0, info.ReleaseAndGetAddressOf()) == S_OK && info)
            info->GetDescription(description.ReleaseAndGetAddressOf());
        return description.Empty() ? vlm::ComError(hr).what() : vlm::WideToAnsi(description.View());
    }

    static constexpr vlm::ErrorSource kErrorSource{u"Processor", IKVBProcessor::iid};
};

template <class T, CLSID classId, int iconId, LONG commandId, const KVBComponentRegistration& registration>
class CKVBProcessorVariableImpl2
    : public CKVBProcessorImpl2<T, classId, iconId, commandId, registration, IKVBVariableSupportImpl<T>> {};
