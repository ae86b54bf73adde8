/*
 * Has an external COM object check one text and hands its answer back to the rule. The calls build
 * on each other: GenerateScript fixes the two variable names, AddVariable keeps the objects whose
 * names match them, and Run reads the input object, polls the verifier and writes the output
 * object. inputValue_ carries the last text read from one step to the next.
 */
#include "senders/CheckvaneProcessor.h"

#include "framework/variables/ValueExchange.h"
#include "platform/com/ClassRegistry.h"
#include "senders/CheckvaneProgram.h"
#include "senders/DriverSettings.h"
#include "senders/ProgramFailure.h"

#include <strings.h>

#include <cstdint>

namespace checkvane_processor {

constexpr const char* kSource = "CKV";

bool SameName(const std::string& setting, const std::string& name) {
    return strcasecmp(setting.c_str(), name.c_str()) == 0;
}

} // namespace checkvane_processor

HRESULT CKVBCKVProcessor::SetupDescriptor(IKVBComponent* descriptor) {
    return KVBSetDescriptorDefaults(descriptor, "Checkvane", "CKV", KVBCategoryProcessors, 1, 0);
}

HRESULT CKVBCKVProcessor::GenerateScript(IKVBScriptEngine* engine, LONG) {
    if (!engine)
        return E_POINTER;
    // AddVariable compares with these copies and not with the descriptor, so a name changed later
    // is matched only after the script has been generated again.
    inputName_ = InputName();
    outputName_ = OutputName();
    const vlm::Bstr scriptName(
        vlm::AnsiToWide(KVBDescriptorText(Descriptor(), &IKVBComponent::get_ScriptName)));
    KVBDeclareDriverVariable(engine, scriptName.Get(), inputName_);
    KVBDeclareDriverVariable(engine, scriptName.Get(), outputName_);
    return WriteProcessorScript(engine, MessageArgument::None);
}

HRESULT CKVBCKVProcessor::AddVariable(BSTR name, IDispatch* variable, LONG* result) {
    // Set first, so that the early returns below report the variable as not taken.
    if (result)
        *result = 0;
    const std::string ansi = KVBAnsiText(name);
    // The output is tested first: if both settings hold the same name, the object is kept as the
    // output only.
    if (checkvane_processor::SameName(outputName_, ansi)) {
        output_ = variable;
    } else if (checkvane_processor::SameName(inputName_, ansi)) {
        input_ = variable;
        // The object stays in input_ even when 0 is reported, because Run reads its value again
        // and may find text by then.
        if (!TakeInputText())
            return S_OK;
    } else {
        return S_OK;
    }
    if (result)
        *result = 1;
    return S_OK;
}

// Rebuilds variableNames_ from the current settings on each call, so the list does not grow. With
// only the input named, the count is 1. A null count leaves the list as it was.
HRESULT CKVBCKVProcessor::GetVariableCount(LONG* count) {
    if (!count)
        return S_OK;
    variableNames_.clear();
    for (std::string name : {InputName(), OutputName()})
        if (!name.empty())
            variableNames_.push_back(std::move(name));
    *count = static_cast<LONG>(variableNames_.size());
    return S_OK;
}

void CKVBCKVProcessor::LogRunFailure(const std::string& text) {
    KVBLogProgramText(Debugger(), checkvane_processor::kSource, text);
}

bool CKVBCKVProcessor::Run() {
    const LONG timeout = KVBCustomLong(Descriptor(), "Timeout", 0);
    ComPtr<ICheckvaneVerifier> verifier;
    // The extra null test covers a call that reports success but delivers no object.
    if (FAILED(CoCreateInstance(CLSID_CheckvaneVerifier, nullptr, CLSCTX_ALL, ICheckvaneVerifier::iid,
                                reinterpret_cast<void**>(verifier.ReleaseAndGetAddressOf()))) ||
        !verifier) {
        KVBLogProgramText(Debugger(), checkvane_processor::kSource, "Create Checkvane Component");
        return false;
    }
    // The variable is handed over when the rule's run starts, before the components ahead of this one
    // have filled it: its text is taken again now.
    TakeInputText();
    verifier->put_Email(inputValue_.Get());
    // Setting the address has already started the check, so time spent inside put_Email does not
    // count towards the limit.
    const std::uint64_t start = clock_->Milliseconds();
    LONG state = 0;
    HRESULT stateRead = S_OK;
    // The pause comes before the query, so even an instant answer costs one polling interval.
    while (state != kKVBCheckvaneFinished) {
        clock_->Sleep(kKVBPollInterval);
        // A separate variable keeps a failed query from changing state, which therefore cannot
        // read as finished after the break.
        LONG read = 0;
        if (stateRead = verifier->get_State(&read); FAILED(stateRead))
            break;
        state = read;
        // The limit must be exceeded, not just reached: with 30000, an elapsed 30000 polls on and
        // 30001 stops.
        if (timeout != 0 && static_cast<std::int64_t>(clock_->Milliseconds() - start) > timeout)
            break;
    }
    // Judged by the state and not by how the loop ended: a 3 read in the same round in which the
    // limit passes still counts as finished.
    const bool finished = state == kKVBCheckvaneFinished;
    if (finished) {
        vlm::Bstr text;
        verifier->get_Result(text.ReleaseAndGetAddressOf());
        if (output_) {
            // A null result text is written as an empty string.
            vlm::Variant value(std::u16string_view(text.Get() ? text.Get() : u""));
            PutVariableValueEx(output_.Get(), value.Get());
        }
    }
    if (Debugger()) {
        // Title and getter are paired through member pointers so both texts share one body. They
        // are written ahead of the failure lines below.
        for (const auto& [title, read] : {std::pair("Checkvane comment:", &ICheckvaneVerifier::get_Comment),
                                          std::pair("Checkvane log:", &ICheckvaneVerifier::get_Log)}) {
            vlm::Bstr text;
            (verifier.Get()->*read)(text.ReleaseAndGetAddressOf());
            WriteDebugLine(title, nullptr, nullptr);
            WriteDebugLine(KVBAnsiText(text.Get()).c_str(), nullptr, nullptr);
        }
    }
    // Tested before finished, which is false in this case too; otherwise a failed query would be
    // logged as a timeout.
    if (FAILED(stateRead))
        KVBLogProgramFailure(Debugger(), checkvane_processor::kSource, "get_State", stateRead);
    else if (!finished)
        KVBLogProgramText(Debugger(), checkvane_processor::kSource,
                          "The check did not finish within " + std::to_string(timeout) + " ms");
    return finished;
}

// Leaves inputValue_ untouched when there is no object, the read fails or the value is not a
// string. A null BSTR is a valid empty string and is taken as one.
bool CKVBCKVProcessor::TakeInputText() {
    vlm::Variant value;
    if (!input_ || FAILED(GetVariableValueEx(input_.Get(), value.Get())) || value.Type() != VT_BSTR)
        return false;
    inputValue_ = vlm::Bstr(value.Get()->bstrVal ? value.Get()->bstrVal : u"");
    return true;
}

std::string CKVBCKVProcessor::InputName() {
    return KVBDescriptorText(Descriptor(), &IKVBComponent::get_String);
}

std::string CKVBCKVProcessor::OutputName() {
    return KVBAnsiText(customString_.Get());
}
