/*
 * Fills a template read from a file and stores the result in a variable. GenerateScript runs
 * first: it rebuilds variables_ from the placeholders it finds and sets ready_, and Run depends on
 * both. Run then fills the file name, reads that file afresh, expands its text and stores it. Each
 * failure in Run is logged and returns before the output variable is touched.
 */
#include "output/FileTemplateProcessor.h"

#include "framework/host/DebugOutput.h"
#include "framework/variables/PathFill.h"
#include "output/ComponentFailureLog.h"
#include "output/OutputPath.h"
#include "output/TemplateFile.h"
#include "output/TemplateText.h"

HRESULT CKVBFileTemplateProcessor::SetupDescriptor(IKVBComponent* descriptor) {
    return KVBSetDescriptorDefaults(descriptor, "Set Value By File Template", "SetValueByFileTemplate",
                                    KVBCategoryProcessors, 1, 0);
}

HRESULT CKVBFileTemplateProcessor::GenerateScript(IKVBScriptEngine* engine, LONG) {
    variables_.RemoveAll();
    // Cleared first, so a generation that fails can't leave the readiness of an earlier one
    // behind.
    ready_ = false;
    const std::string name = KVBAnsiText(customString_.Get());
    std::string text;
    const KVBTemplateRead read = KVBReadTemplateFile(name, text);
    if (read == KVBTemplateRead::Read) {
        KVBCollectVariables(text.c_str(), variables_);
    } else {
        // A name with placeholders often can't be opened yet, so its own placeholders are declared
        // instead. Only a name without any makes the failed read final.
        KVBCollectVariables(name.c_str(), variables_);
        if (variables_.Count() == 0) {
            KVBLogComponentFailure(nullptr, Descriptor(),
                                   KVBTemplateFileReport("Can't open file for reading: ", name, read));
            vlm::CountScriptFailure();
            // The item is still registered with the engine, but WriteProcessorScript is skipped.
            return engine ? RegisterScriptItem(engine) : E_POINTER;
        }
    }
    const std::string output = KVBDescriptorText(Descriptor(), &IKVBComponent::get_String);
    // The output is declared with no value, beside the placeholders, so that Run has an entry to
    // store into.
    if (!output.empty())
        variables_.Insert(output.c_str(), nullptr);
    ready_ = true;
    return WriteProcessorScript(engine, MessageArgument::None);
}

HRESULT CKVBFileTemplateProcessor::GetVariableCount(LONG* count) {
    variableNames_.clear();
    if (std::string output = KVBDescriptorText(Descriptor(), &IKVBComponent::get_String); !output.empty())
        variableNames_.push_back(std::move(output));
    if (count)
        *count = static_cast<LONG>(variableNames_.size());
    return S_OK;
}

bool CKVBFileTemplateProcessor::Run() {
    TraceIdentity();
    if (!ready_)
        return false;
    std::string name;
    // The name is filled on each run from the current values, so two runs can read different
    // files.
    if (!KVBFillPathSetting(KVBAnsiText(customString_.Get()), variables_, name, kKVBMaxPathText)) {
        KVBLogComponentFailure(Debugger(), Descriptor(),
                               KVBTemplateTooLargeText("The template file name", kKVBMaxPathText));
        return false;
    }
    WriteDebugLine("Input file name", name.c_str(), nullptr);
    std::string text;
    if (const KVBTemplateRead read = KVBReadTemplateFile(name, text); read != KVBTemplateRead::Read) {
        KVBLogComponentFailure(Debugger(), Descriptor(),
                               KVBTemplateFileReport("Can't read template from file: ", name, read));
        return false;
    }
    const std::string output = KVBDescriptorText(Descriptor(), &IKVBComponent::get_String);
    std::string filled;
    // The text is expanded into a separate string, so one that grows too large leaves the old
    // value in place.
    if (!KVBExpandTemplate(text, variables_, filled)) {
        KVBLogComponentFailure(Debugger(), Descriptor(),
                               KVBTemplateTooLargeText(("The value of " + output).c_str()));
        return false;
    }
    if (!output.empty())
        KVBStoreVariableText(variables_, output, filled);
    WriteDebugLine("Setup variable", output.c_str(), nullptr);
    KVBWriteDebugLogLines(Debugger(), "Variable data", filled.c_str(), nullptr);
    return true;
}
