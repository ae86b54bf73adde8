/*
 * Gathers a page's texts from the descriptor's custom properties, opens a new socket connector to
 * the server and hands both to an SNPP dialogue. GenerateScript rebuilds the variable list that
 * Run then fills placeholders from, so the two share variables_. Problems met before the dialogue
 * starts are logged and end the run with false, while a CKVBSimpleError from the dialogue goes on
 * to the caller. The expanded password lives only in Run's local page and is wiped after a failed
 * connection, a dialogue error or a sent page.
 */
#include "senders/SMSSender.h"

#include "framework/host/DebugOutput.h"
#include "framework/interfaces/LogTypes.h"
#include "framework/layers/SimpleError.h"
#include "framework/registration/ModuleRegistrator.h"
#include "framework/text/BstrText.h"
#include "platform/com/ComError.h"
#include "platform/seal/PasswordSeal.h"
#include "platform/win32/CodePage.h"
#include "senders/SenderPassword.h"
#include "senders/SenderText.h"
#include "senders/SnppDialogue.h"

#include <cstdlib>
#include <new>

namespace sms_sender {
// "Password" is not listed because it is stored sealed; password_ collects its variables itself.
constexpr const char* kDeclaredTexts[] = {"Phone", "Message", "Server", "Username"};

// The environment variable can only shorten the wait. Text without a leading number parses as 0,
// and 0, negative values and values above the limit all give the limit: "250" gives 250 ms,
// "400000" gives 300000 ms.
LONG ReadTimeout() {
    const char* text = std::getenv("VELMORA_SNPP_TIMEOUT_MS");
    const long value = text ? std::strtol(text, nullptr, 10) : 0;
    return value > 0 && value <= kKVBSnppReadTimeout ? static_cast<LONG>(value) : kKVBSnppReadTimeout;
}
} // namespace sms_sender

HRESULT CKVBSMSSender::SetupDescriptor(IKVBComponent* descriptor) {
    return KVBSetDescriptorDefaults(descriptor, "SMS Sender", "SMSSender", KVBCategoryProcessors, 1, 0);
}

HRESULT CKVBSMSSender::get_Component(IKVBComponent** component) {
    password_.SealStored(Descriptor());
    return CKVBProcessorImpl2::get_Component(component);
}

HRESULT CKVBSMSSender::GenerateScript(IKVBScriptEngine* engine, LONG) {
    // Without this, variables of texts edited since the last call would stay in the list.
    variables_.RemoveAll();
    for (const char* name : sms_sender::kDeclaredTexts)
        KVBCollectVariables(CustomText(name).c_str(), variables_);
    password_.CollectVariables(Descriptor(), variables_);
    return WriteProcessorScript(engine, MessageArgument::None);
}

bool CKVBSMSSender::Run() {
    if (!Descriptor())
        return false;
    KVBSnppPage page;
    page.phone = KVBFilledSenderText(CustomText("Phone"), variables_, "Phone");
    page.message = KVBFilledSenderText(CustomText("Message"), variables_, "Message");
    const std::string server = KVBFilledSenderText(CustomText("Server"), variables_, "Server");
    page.user = KVBFilledSenderText(CustomText("Username"), variables_, "Username");
    const LONG port = CustomNumber("Port");
    const LONG method = CustomNumber("Method");
    // Traced ahead of the checks below, so a run that stops at a port of 0 still shows its target,
    // ending in ":0".
    if (Debugger()) {
        TraceIdentity();
        WriteDebugLine("Send SMS to", (server + ":" + std::to_string(port)).c_str(), nullptr);
        if (method == 0)
            WriteDebugLine("Method", "SNPP", nullptr);
        KVBWriteDebugLogLines(Debugger(), "Message", page.message.c_str(), nullptr);
    }
    // CustomNumber also answers 0 for a value that does not convert to a number, so this catches
    // more than a stored 0.
    if (port == 0) {
        LogRunFailure("Invalid Port parameter");
        return false;
    }
    // An empty result means success. The password is expanded only after the port check, so a run
    // that fails there never holds it in the clear.
    if (const std::string problem = password_.Expand(Descriptor(), variables_, page.password);
        !problem.empty()) {
        LogRunFailure(problem);
        return false;
    }

    ComPtr<IKVBConnector> connector;
    if (FAILED(KVBCreateSystemInstance(CLSID_KVBSocketConnector, IKVBConnector::iid,
                                       reinterpret_cast<void**>(connector.ReleaseAndGetAddressOf()))) ||
        !connector) {
        vlm::accounts::WipePassword(page.password);
        LogRunFailure("Can't create the socket connector");
        return false;
    }
    // A failing result from Open is turned into the same exception that a throwing call raises, so
    // both reach the one failure branch below, with the cause's text kept for the log.
    HRESULT opened = S_OK;
    std::string cause;
    try {
        connector->put_Timeout(sms_sender::ReadTimeout());
        vlm::ThrowIfFailed(connector->Open(nullptr, KVBBstrText(server).Get(), port, 0));
    } catch (const vlm::ComError& error) {
        opened = error.Error();
        cause = error.what();
    }
    if (FAILED(opened)) {
        vlm::accounts::WipePassword(page.password);
        LogRunFailure("Can't connect to SNPP server: " + server + (cause.empty() ? "" : ": " + cause));
        return false;
    }
    // The dialogue gets a bare pointer; connector is declared before it and so is released after
    // it.
    KVBSnppDialogue dialogue(connector.Get(), Debugger(),
                             KVBDescriptorText(Descriptor(), &IKVBComponent::get_RenderTitle),
                             sms_sender::ReadTimeout());
    // Caught only to wipe the password; the bare throw passes on the original error.
    try {
        dialogue.Run(page);
    } catch (CKVBSimpleError&) {
        vlm::accounts::WipePassword(page.password);
        throw;
    }
    vlm::accounts::WipePassword(page.password);
    return true;
}

// No descriptor, no property list or a value that does not convert to VT_I4 all give 0, so callers
// cannot tell these from a stored 0.
LONG CKVBSMSSender::CustomNumber(const char* name) {
    ComPtr<IKVBPropertyArray> properties;
    if (!Descriptor() || FAILED(Descriptor()->get_CustomProperties(properties.ReleaseAndGetAddressOf())) ||
        !properties)
        return 0;
    vlm::Variant value(0);
    get_CustomProperty(properties.Get(), name, value.Get());
    return SUCCEEDED(value.ChangeType(VT_I4)) ? value.Get()->lVal : 0;
}
