// CKVBVariableTemplateProcessor (coclass KVBVariableTemplateProcessor, "Set Value By Template"): fills its
// template (CustomString) from the script variables (TemplateText.h) and stores the result in the
// variable that the descriptor's String names.
//
// Result 1 when the template was filled (also when no variable of that name is bound, which leaves the
// result unstored); 0 with a log line without an output name or when the result would pass the limit.
// Execute answers S_OK.
#pragma once

#include "framework/layers/CommandIds.h"
#include "framework/layers/ProcessorImpl.h"
#include "framework/registration/Categories.h"

inline constexpr CLSID CLSID_KVBVariableTemplateProcessor = MakeGuid("35E43F60-5680-4D8A-9798-C0421C7AAB13");

inline constexpr KVBComponentRegistration KVBVariableTemplateProcessorRegistration{
    "Components.KVBVariableTemplateProcessor.1", "Components.KVBVariableTemplateProcessor",
    "KVBVariableTemplateProcessor Class", KVBCategoryProcessors, "SetValueByTemplate"};

class CKVBVariableTemplateProcessor final
    : public CKVBProcessorVariableImpl2<CKVBVariableTemplateProcessor, CLSID_KVBVariableTemplateProcessor,
                                        255, KVBCommandId(KVBCommandGroup::Processors, 0),
                                        KVBVariableTemplateProcessorRegistration> {
public:
    static constexpr const char* helpPage = "PrintByTemplate";

    HRESULT SetupDescriptor(IKVBComponent* descriptor);
    HRESULT GenerateScript(IKVBScriptEngine* engine, LONG mask) override;
    // The output name when it is not empty.
    HRESULT GetVariableCount(LONG* count) override;
    // The sheet "Set Value By Template" (TemplateProcessorConfig.h); *flags 1 after OK, else 0.
    HRESULT Configure(IUnknown* context, LONG* flags) override;

private:
    bool Run() override;
};
