/*
 * Fills a template from script variables and stores the result in the variable the descriptor
 * names. GenerateScript rebuilds variables_ from the names in the template and the output name;
 * Run reads from and stores into that same tree, so it depends on that step. The output name is
 * read from the descriptor anew each time it is needed.
 */
#include "output/VariableTemplateProcessor.h"

#include "framework/host/DebugOutput.h"
#include "output/ComponentFailureLog.h"
#include "output/TemplateText.h"

HRESULT CKVBVariableTemplateProcessor::SetupDescriptor(IKVBComponent* descriptor) {
    return KVBSetDescriptorDefaults(descriptor, "Set Value By Template", "SetValueByTemplate",
                                    KVBCategoryProcessors, 1, 0);
}

HRESULT CKVBVariableTemplateProcessor::GenerateScript(IKVBScriptEngine* engine, LONG) {
    variables_.RemoveAll();
    KVBCollectVariablesW(customString_.Get(), variables_);
    const std::string output = KVBDescriptorText(Descriptor(), &IKVBComponent::get_String);
    // The template need not mention the output variable, so its name is added here for Run to
    // store into.
    if (!output.empty())
        variables_.Insert(output.c_str(), nullptr);
    return WriteProcessorScript(engine, MessageArgument::None);
}

HRESULT CKVBVariableTemplateProcessor::GetVariableCount(LONG* count) {
    // Emptied first, so that a repeated call does not list the name twice.
    variableNames_.clear();
    if (std::string output = KVBDescriptorText(Descriptor(), &IKVBComponent::get_String); !output.empty())
        variableNames_.push_back(std::move(output));
    if (count)
        *count = static_cast<LONG>(variableNames_.size());
    return S_OK;
}

bool CKVBVariableTemplateProcessor::Run() {
    TraceIdentity();
    const std::string output = KVBDescriptorText(Descriptor(), &IKVBComponent::get_String);
    if (output.empty()) {
        KVBLogComponentFailure(Debugger(), Descriptor(), "No variable is named to take the value");
        return false;
    }
    std::string text;
    // On false, text holds a cut result; returning before the store leaves the variable's former
    // value in place.
    if (!KVBExpandTemplate(KVBAnsiText(customString_.Get()), variables_, text)) {
        KVBLogComponentFailure(Debugger(), Descriptor(),
                               KVBTemplateTooLargeText(("The value of " + output).c_str()));
        return false;
    }
    KVBStoreVariableText(variables_, output, text);
    WriteDebugLine("Setup variable", output.c_str(), nullptr);
    KVBWriteDebugLogLines(Debugger(), "Variable data", text.c_str(), nullptr);
    return true;
}
