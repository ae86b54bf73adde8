/*
 * Sends one message through the Sendwick automation object and reports the outcome in a script
 * variable. One table ties each setting to its setter; GenerateScript walks it to collect the
 * variables the texts use, and Run walks it to fill and pass them. The inner Run does the work and
 * sets a status only once Send has been called; the outer one stores that status under the result
 * variable's name.
 */
#include "senders/SendwickProcessor.h"

#include "framework/text/BstrText.h"
#include "framework/variables/BoundedExpansion.h"
#include "platform/com/ClassRegistry.h"
#include "senders/ProgramFailure.h"
#include "senders/SenderText.h"
#include "senders/SendwickProgram.h"

#include <new>

namespace sendwick_processor {

constexpr const char* kSource = "SWK";

struct Text {
    const char* setting;
    const char* call; // named in the failure line
    HRESULT (ISendwickMailer::*put)(BSTR);
};

// The order of the rows is the order of the calls. A row added here is picked up by both
// GenerateScript and Run.
constexpr Text kTexts[] = {
    {"From", "put_Email call", &ISendwickMailer::put_Email},
    {"To", "put_To call", &ISendwickMailer::put_To},
    {"Subject", "put_Subject call", &ISendwickMailer::put_Subject},
    {"Headers", "put_Kludges call", &ISendwickMailer::put_Kludges},
    {"Body", "put_Body call", &ISendwickMailer::put_Body},
};

} // namespace sendwick_processor

const char* KVBSendwickStatusText(LONG code) {
    switch (code) {
    case kKVBSendwickInvalidSender:
        return "Invalid sender email";
    case kKVBSendwickInvalidRecipient:
        return "Invalid recipient email";
    case kKVBSendwickFileError:
        return "File read/write error";
    case kKVBSendwickNoMemory:
        return "Not enough memory";
    default:
        return "Unknown error";
    }
}

HRESULT CKVBSWKProcessor::SetupDescriptor(IKVBComponent* descriptor) {
    return KVBSetDescriptorDefaults(descriptor, "Sendwick", "SWK", KVBCategoryProcessors, 1, 0);
}

HRESULT CKVBSWKProcessor::GenerateScript(IKVBScriptEngine* engine, LONG) {
    // Starts from an empty tree, so names from an earlier generation do not stay in it.
    variables_.RemoveAll();
    for (const sendwick_processor::Text& text : sendwick_processor::kTexts)
        KVBCollectVariables(CustomText(text.setting).c_str(), variables_);
    variables_.Insert(ResultVariable().c_str(), nullptr);
    return WriteProcessorScript(engine, MessageArgument::None);
}

HRESULT CKVBSWKProcessor::GetVariableCount(LONG* count) {
    // A null count is accepted: nothing is collected and the call still succeeds.
    if (!count)
        return S_OK;
    variableNames_.clear();
    if (std::string name = ResultVariable(); !name.empty())
        variableNames_.push_back(std::move(name));
    *count = static_cast<LONG>(variableNames_.size());
    return S_OK;
}

bool CKVBSWKProcessor::Run() {
    std::string status;
    const bool sent = Run(status);
    // An empty status means the run ended before Send, and the result variable is then left as it
    // was.
    if (!status.empty())
        KVBStoreVariableText(variables_, ResultVariable(), status);
    return sent;
}

bool CKVBSWKProcessor::Run(std::string& status) {
    ComPtr<ISendwickMailer> mailer;
    // The extra test for null covers a creation that reports success without handing out an
    // object.
    if (FAILED(CoCreateInstance(CLSID_SendwickMailer, nullptr, CLSCTX_ALL, ISendwickMailer::iid,
                                reinterpret_cast<void**>(mailer.ReleaseAndGetAddressOf()))) ||
        !mailer) {
        LogRunFailure("Create Sendwick Component");
        return false;
    }
    // Each text is filled and put before the next one is looked at. If "Body" is too long, the
    // four texts before it have already been put, but Send is not reached.
    for (const sendwick_processor::Text& text : sendwick_processor::kTexts) {
        std::string filled;
        if (!KVBExpandSenderText(CustomText(text.setting), variables_, KVBValueLines::Keep, filled)) {
            LogRunFailure(KVBSenderTextTooLongText(text.setting));
            return false;
        }
        // The temporary BSTR holder lives to the end of this statement, and so through the call.
        const HRESULT hr = (mailer.Get()->*text.put)(KVBBstrText(filled).Get());
        if (FAILED(hr)) {
            LogRunFailure(KVBProgramFailureText(text.call, hr));
            return false;
        }
    }
    // Compared with S_OK and not tested with SUCCEEDED, because S_FALSE also means that the
    // message was not sent.
    if (mailer->Send() == S_OK) {
        status = "succeeded";
        return true;
    }
    LONG code = 0;
    if (const HRESULT hr = mailer->get_ErrorCode(&code); FAILED(hr)) {
        LogRunFailure(KVBProgramFailureText("Send() call", hr));
        // Drops whatever the failed query may have written; 0 matches no known code and so gives
        // "Unknown error".
        code = 0;
    }
    status = KVBSendwickStatusText(code);
    return false;
}

std::string CKVBSWKProcessor::ResultVariable() {
    return KVBDescriptorText(Descriptor(), &IKVBComponent::get_String);
}

void CKVBSWKProcessor::LogRunFailure(const std::string& text) {
    KVBLogProgramText(Debugger(), sendwick_processor::kSource, text);
}
