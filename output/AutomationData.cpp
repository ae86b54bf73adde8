/*
 * Sends named values to automation clients through the message's OnData. GenerateScript prepares
 * the run: it drops the old message and collects the variables that Run later fills the
 * placeholders from. Run splits both properties into lines, expands the values and passes two
 * arrays of equal length, so that an index means the same pair in both.
 */
#include "output/AutomationData.h"

#include "framework/host/DebugOutput.h"
#include "framework/text/BstrText.h"
#include "framework/text/TextFunctions.h"
#include "output/ComponentFailureLog.h"
#include "output/TemplateText.h"
#include "platform/com/ComError.h"
#include "platform/com/SafeArray.h"

#include <vector>

namespace {

// A VARIANT of VT_ARRAY | VT_BSTR holding texts (an empty one as a null BSTR); VT_EMPTY when the
// array cannot be made.
vlm::Variant AutomationDataArray(const std::vector<std::string>& texts) {
    vlm::Variant array;
    SAFEARRAY* made = SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(texts.size()));
    BSTR* elements = nullptr;
    if (!made || FAILED(SafeArrayAccessData(made, reinterpret_cast<void**>(&elements)))) {
        if (made)
            SafeArrayDestroy(made);
        return array;
    }
    // Detach hands each string over to the array, which frees it when it is destroyed.
    for (std::size_t i = 0; i < texts.size(); ++i)
        elements[i] = texts[i].empty() ? nullptr : KVBBstrText(texts[i]).Detach();
    // Ends the access lock before the Variant takes over, since a locked SAFEARRAY cannot be
    // destroyed.
    SafeArrayUnaccessData(made);
    // The type is set only now, with the array complete; a failure above therefore returns
    // VT_EMPTY, which Run tests for.
    array.Get()->vt = VT_ARRAY | VT_BSTR;
    array.Get()->parray = made;
    return array;
}

} // namespace

HRESULT CKVBAutomationData::SetupDescriptor(IKVBComponent* descriptor) {
    return KVBSetDescriptorDefaults(descriptor, "Data Sender", "AutoData", KVBCategoryAutomation, 1, 0);
}

HRESULT CKVBAutomationData::GenerateScript(IKVBScriptEngine* engine, LONG) {
    // Clears what an earlier generation left, so that its variables do not mix with those
    // collected here.
    message_.Reset();
    variables_.RemoveAll();
    KVBCollectVariables(CustomText("Names").c_str(), variables_);
    KVBCollectVariables(CustomText("Values").c_str(), variables_);
    return WriteProcessorScript(engine, MessageArgument::Set);
}

bool CKVBAutomationData::Run() {
    // Tied to the scope, so the message is let go on the early failure returns as well as after
    // the send.
    const KVBMessageRelease release(message_);
    TraceIdentity();
    std::vector<std::string> names, values;
    KVBSplitLines(CustomText("Names").c_str(), names);
    KVBSplitLines(CustomText("Values").c_str(), values);
    // A failed run is counted as such, whose reason the log must hold.
    if (names.empty()) {
        KVBLogComponentFailure(Debugger(), Descriptor(), "No data names to send");
        return false;
    }
    if (!message_) {
        KVBLogComponentFailure(Debugger(), Descriptor(), "No message to send the data with");
        return false;
    }
    // The values filled, a missing value line as empty; all of them within one limit.
    std::vector<std::string> filled(names.size());
    std::size_t room = kKVBMaxExpandedText;
    // Stops at the shorter list: names a, b, c with values 1, 2 leave the third text empty, and
    // value lines beyond the last name are ignored.
    for (std::size_t i = 0; i < names.size() && i < values.size(); ++i) {
        if (!KVBExpandTemplate(values[i], variables_, filled[i], room)) {
            KVBLogComponentFailure(Debugger(), Descriptor(), KVBTemplateTooLargeText("The values to send"));
            return false;
        }
        // The limit is shared by all values: once the first takes 100 bytes, the rest have 100
        // fewer between them.
        room -= filled[i].size();
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        WriteDebugLine("Send variable", names[i].c_str(), nullptr);
        KVBWriteDebugLogLines(Debugger(), "Variable data", filled[i].c_str(), nullptr);
    }
    vlm::Variant nameArray = AutomationDataArray(names);
    vlm::Variant valueArray = AutomationDataArray(filled);
    if (nameArray.Type() == VT_EMPTY || valueArray.Type() == VT_EMPTY) {
        KVBLogComponentFailure(Debugger(), Descriptor(), vlm::ComError(E_OUTOFMEMORY).what());
        return false;
    }
    // Starts at 0, so a send that leaves it untouched counts as refused and the run fails.
    LONG given = 0;
    message_->OnData(static_cast<LONG>(names.size()), *nameArray.Get(), *valueArray.Get(), &given);
    if (given == 0)
        KVBLogComponentFailure(Debugger(), Descriptor(), "The message did not take the data");
    return given != 0;
}
