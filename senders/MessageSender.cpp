/*
 * Sends the message handed to the script on again over SMTP, with the fields the settings choose
 * replaced. GenerateScript collects the variables that the settings mention; Run later fills the
 * same settings from them through ExpandSettings, checks them, has the resent message built and
 * passes the envelope to the SMTP dialogue. variables_ and message_ carry the state between the
 * two, so GenerateScript has to come before Run.
 */
#include "senders/MessageSender.h"

#include "framework/host/DebugOutput.h"
#include "framework/layers/SimpleError.h"
#include "platform/seal/PasswordSeal.h"
#include "senders/HeloDomain.h"
#include "senders/SenderPassword.h"
#include "senders/SenderText.h"
#include "senders/SmtpAddresses.h"
#include "senders/SmtpDataText.h"

#include <new>

namespace message_sender {
// The texts filled from placeholders and declared to the script, the password apart.
constexpr const char* kDeclaredTexts[] = {"From", "Recipient", "Sender", "Subject", "To",     "CC",
                                          "BCC",  "Helo",      "Server", "Account", "Headers"};
} // namespace message_sender

HRESULT CKVBMessageSender::SetupDescriptor(IKVBComponent* descriptor) {
    const HRESULT hr =
        KVBSetDescriptorDefaults(descriptor, "Message Sender", "MessageSender", KVBCategoryProcessors, 1, 0);
    if (FAILED(hr))
        return hr;
    ComPtr<IKVBPropertyArray> properties;
    descriptor->get_CustomProperties(properties.ReleaseAndGetAddressOf());
    // Port 25 is only the starting value of a new descriptor; ExpandSettings reads whatever is
    // stored later.
    vlm::Variant port(25);
    if (properties)
        put_CustomProperty(properties.Get(), "Port", port.Get());
    return S_OK;
}

HRESULT CKVBMessageSender::get_Component(IKVBComponent** component) {
    // The stored password is sealed before the base class hands the component out, so the caller
    // receives it after that step.
    password_.SealStored(Descriptor());
    return CKVBProcessorImpl2::get_Component(component);
}

HRESULT CKVBMessageSender::GenerateScript(IKVBScriptEngine* engine, LONG) {
    message_.Reset();
    // Names from an earlier generation are dropped first. A setting that ExpandSettings newly
    // fills from placeholders also needs its name in kDeclaredTexts, or its variables are not
    // collected here.
    variables_.RemoveAll();
    for (const char* name : message_sender::kDeclaredTexts)
        KVBCollectVariables(CustomText(name).c_str(), variables_);
    password_.CollectVariables(Descriptor(), variables_);
    return WriteProcessorScript(engine, MessageArgument::Set);
}

bool CKVBMessageSender::Run() {
    // Stands before the early return so that it covers every way out of Run, exceptions included.
    const KVBMessageRelease release(message_);
    if (!Descriptor() || !message_)
        return false;
    KVBResendSettings resend;
    KVBSmtpEnvelope envelope;
    ExpandSettings(resend, envelope);
    // The first failed check in this order is the one reported. From, To and Subject may be empty
    // as long as their replacement is switched off. Port 0 also stands for a missing or unreadable
    // number, see CustomNumber.
    const std::pair<bool, const char*> checks[] = {
        {envelope.server.empty(), "Invalid SMTP server"},
        {envelope.port == 0, "Invalid Port parameter"},
        {resend.replaceFrom && resend.from.empty(), "Invalid From parameter"},
        {resend.replaceTo && resend.to.empty(), "Invalid To parameter"},
        {resend.replaceSubject && resend.subject.empty(), "Invalid Subject parameter"},
    };
    for (const auto& [failed, text] : checks)
        if (failed)
            ThrowSimpleError(text, nullptr, E_FAIL);
    // Only a Helo text that is empty after its placeholders are filled falls back to the local
    // name.
    if (envelope.heloDomain.empty())
        envelope.heloDomain = KVBLocalHeloDomain();

    KVBResentMessage resent = KVBResendMessage(message_.Get(), resend);
    if (Debugger()) {
        TraceIdentity();
        WriteDebugLine("Resend message to", (envelope.server + ":" + std::to_string(envelope.port)).c_str(),
                       nullptr);
        WriteDebugLine("From", resent.from.c_str(), nullptr);
        WriteDebugLine("To", resent.to.c_str(), nullptr);
        WriteDebugLine("Subject", resent.subject.c_str(), nullptr);
        KVBWriteDebugLogLines(Debugger(), "Message", resent.shown.c_str(), nullptr);
    }
    envelope.mailFrom = std::move(resent.mailFrom);
    envelope.recipients = std::move(resent.recipients);
    envelope.mainRecipients = resent.mainRecipients;
    envelope.dataText = KVBSmtpDataText(resent.text);
    // The data text is now a second copy of the message, so the first is given up before the
    // possibly long dialogue. clear alone would usually keep the memory, hence shrink_to_fit.
    resent.text.clear();
    resent.text.shrink_to_fit();

    // The password is expanded last, after the checks and the debug lines, so that it stays
    // readable in memory only around the dialogue.
    if (const std::string problem = password_.Expand(Descriptor(), variables_, envelope.password);
        !problem.empty())
        ThrowSimpleError(problem.c_str(), nullptr, E_FAIL);
    KVBSmtpDialogue dialogue(kKVBMessageSenderStyle, Debugger(),
                             KVBDescriptorText(Descriptor(), &IKVBComponent::get_RenderTitle),
                             KVBDescriptorText(Descriptor(), &IKVBComponent::get_ScriptName));
    bool sent = false;
    // The dialogue may throw, and the password has to be wiped then too; the exception is passed
    // on unchanged.
    try {
        sent = dialogue.Run(envelope);
    } catch (...) {
        vlm::accounts::WipePassword(envelope.password);
        throw;
    }
    vlm::accounts::WipePassword(envelope.password);
    return sent;
}

void CKVBMessageSender::ExpandSettings(KVBResendSettings& resend, KVBSmtpEnvelope& envelope) {
    resend.replaceFrom = Flag("CheckFrom");
    resend.replaceTo = Flag("CheckTo");
    resend.replaceSubject = Flag("CheckSubject");
    resend.fixedSender = Flag("CheckSender");
    resend.fixedRecipient = Flag("CheckRecipient");
    resend.removeTransport = Flag("RemoveTransport");
    envelope.port = CustomNumber("Port");
    envelope.timeout = KVBSmtpReplyTimeout(CustomNumber("Timeout"));
    envelope.authenticate = Flag("CheckAuth");

    resend.from = KVBFilledSenderText(CustomText("From"), variables_, "From");
    resend.to = KVBFilledRecipientText(CustomText("To"), variables_, "To");
    resend.subject = KVBFilledSenderText(CustomText("Subject"), variables_, "Subject");
    resend.sender = KVBFilledSenderText(CustomText("Sender"), variables_, "Sender");
    resend.recipient = KVBFilledSenderText(CustomText("Recipient"), variables_, "Recipient");
    // Values filled into header lines must not add lines of their own.
    resend.headers =
        KVBFilledSenderText(CustomText("Headers"), variables_, "Headers", KVBValueLines::Flatten);
    envelope.heloDomain = KVBFilledSenderText(CustomText("Helo"), variables_, "Helo");
    envelope.server = KVBFilledSenderText(CustomText("Server"), variables_, "Server");
    envelope.account = KVBFilledSenderText(CustomText("Account"), variables_, "Account");
    // Each of these is a single-line value. The headers are left out because they may hold several
    // lines of their own; only the values filled into them were flattened above.
    for (std::string* single : {&resend.from, &resend.to, &resend.subject, &resend.sender, &resend.recipient})
        KVBFlattenLineBreaks(*single);
    // Both lists end up in the same copies, CC before BCC. With CheckCC off and CheckBCC on, the
    // CC text is still filled but only the BCC addresses are appended.
    for (const auto& [check, list] : {std::pair{"CheckCC", "CC"}, std::pair{"CheckBCC", "BCC"}}) {
        const std::string addresses = KVBFilledRecipientText(CustomText(list), variables_, list);
        if (Flag(check))
            KVBAppendEnvelopeAddresses(addresses, resend.copies);
    }
}

// Gives 0 whenever there is no usable number: no descriptor, no properties, or a value that does
// not convert, such as the text "abc". Callers therefore cannot tell a stored 0 from a missing
// setting.
LONG CKVBMessageSender::CustomNumber(const char* name) {
    ComPtr<IKVBPropertyArray> properties;
    if (!Descriptor() || FAILED(Descriptor()->get_CustomProperties(properties.ReleaseAndGetAddressOf())) ||
        !properties)
        return 0;
    vlm::Variant value(0);
    get_CustomProperty(properties.Get(), name, value.Get());
    return SUCCEEDED(value.ChangeType(VT_I4)) ? value.Get()->lVal : 0;
}
