// CKVBFileTemplateProcessor (coclass KVBFileTemplateProcessor, "Set Value By File Template"): fills the
// template read from the file that CustomString names (placeholders in the name are filled at run time)
// and stores the result in the variable that the descriptor's String names.
//
// GenerateScript reads the file as named, to declare its placeholders; when it cannot, and the name
// holds no placeholder, it logs "Can't open file for reading: " to the host, writes no call, counts a
// script failure (FailureTally.h: each message the rule takes counts it as a failed component) and every
// run until the next generation fails. Execute reads the file again, whole (TemplateFile.h, bounded),
// up to its first NUL byte; a file it cannot read is logged ("Can't read template from file: ") and
// leaves the output variable as it was. Result 1 when the template was filled (also when no output
// variable is bound), else 0; Execute answers S_OK.
#pragma once

#include "framework/layers/CommandIds.h"
#include "framework/layers/ProcessorImpl.h"
#include "framework/registration/Categories.h"

inline constexpr CLSID CLSID_KVBFileTemplateProcessor = MakeGuid("4319F468-7734-4F54-BDC6-8CEFEBA62EAE");

inline constexpr KVBComponentRegistration KVBFileTemplateProcessorRegistration{
    "Components.KVBFileTemplateProcessor.1", "Components.KVBFileTemplateProcessor",
    "KVBFileTemplateProcessor Class", KVBCategoryProcessors, "SetValueByFileTemplate"};

class CKVBFileTemplateProcessor final
    : public CKVBProcessorVariableImpl2<CKVBFileTemplateProcessor, CLSID_KVBFileTemplateProcessor, 256,
                                        KVBCommandId(KVBCommandGroup::Processors, 1),
                                        KVBFileTemplateProcessorRegistration> {
public:
    static constexpr const char* helpPage = "PrintByFile";

    HRESULT SetupDescriptor(IKVBComponent* descriptor);
    HRESULT GenerateScript(IKVBScriptEngine* engine, LONG mask) override;
    // The output name when it is not empty.
    HRESULT GetVariableCount(LONG* count) override;
    // The sheet "Set Value By File Template" (TemplateProcessorConfig.h); *flags 1 after OK, else 0.
    HRESULT Configure(IUnknown* context, LONG* flags) override;

private:
    bool Run() override;

    // Set by a script generation that found the template or a file name with placeholders.
    bool ready_ = false;
};
