/*
 * Reads the sender's settings from its descriptor, fills their placeholders and sends the
 * resulting mail over SMTP. GenerateScript gathers the placeholder names into variables_, and Run
 * later fills the texts from that same tree. A run goes through filling, checking, composing and
 * opening the password, then hands one envelope to the dialogue; the first step that fails logs
 * its reason and ends the run. The password takes a path of its own through password_, so that it
 * stays out of the trace and is wiped after use.
 */
#include "senders/SMTPSender.h"

#include "framework/host/DebugOutput.h"
#include "framework/registration/Settings.h"
#include "framework/text/BstrText.h"
#include "framework/variables/PathFill.h"
#include "platform/seal/PasswordSeal.h"
#include "platform/win32/CodePage.h"
#include "senders/HeloDomain.h"
#include "senders/RecipientFill.h"
#include "senders/SenderPassword.h"
#include "senders/SenderText.h"
#include "senders/SmtpAddresses.h"
#include "senders/SmtpComposer.h"
#include "senders/SmtpDataText.h"
#include "senders/SmtpDialogue.h"

#include <new>

namespace smtp_sender {
// The texts filled from placeholders (and declared to the script), besides the password.
constexpr const char* kExpandedTexts[] = {"Helo",    "Server",  "From", "To",       "CC",     "BCC",
                                          "Subject", "Headers", "Body", "Attaches", "Account"};

// The converted texts are temporaries that live until the end of the full expression, so both
// pointers stay valid for the length of the call.
void Log(IKVBDebugger* debugger, const std::string& source, const std::string& text, LONG type) {
    KVBLogMessage(debugger, KVBBstrText(source).Get(), KVBBstrText(text).Get(), type);
}

// A setting other than 0 wins, so 65001 is returned as it is. For 0 the stored parse setting is
// used if it is present and not 0 itself, and the system's ANSI code page otherwise.
LONG CodePage(LONG setting) {
    if (setting != 0)
        return setting;
    const vlm::MessageParseSettings stored = vlm::CurrentMessageParseSettings();
    return stored.hasCodePage && stored.codePage != 0 ? stored.codePage : static_cast<LONG>(GetACP());
}
} // namespace smtp_sender

// Only a failure to set the defaults is reported; without a property array the port is simply not
// preset, and CustomNumber then reads it as 0.
HRESULT CKVBSMTPProcessor::SetupDescriptor(IKVBComponent* descriptor) {
    const HRESULT hr =
        KVBSetDescriptorDefaults(descriptor, "SMTP Sender", "SMTPSender", KVBCategoryProcessors, 1, 0);
    if (FAILED(hr))
        return hr;
    ComPtr<IKVBPropertyArray> properties;
    descriptor->get_CustomProperties(properties.ReleaseAndGetAddressOf());
    vlm::Variant port(25);
    if (properties)
        put_CustomProperty(properties.Get(), "Port", port.Get());
    return S_OK;
}

HRESULT CKVBSMTPProcessor::get_Component(IKVBComponent** component) {
    // Sealing comes before the base class hands the descriptor out, so a caller that saves it
    // writes the sealed text where sealing succeeded.
    password_.SealStored(Descriptor());
    return CKVBProcessorImpl2::get_Component(component);
}

HRESULT CKVBSMTPProcessor::GenerateScript(IKVBScriptEngine* engine, LONG) {
    // Names left from an earlier call would otherwise still be declared, even after their
    // placeholders were removed from the settings.
    variables_.RemoveAll();
    for (const char* name : smtp_sender::kExpandedTexts)
        KVBCollectVariables(CustomText(name).c_str(), variables_);
    // The stored password may be sealed, so its placeholders can't be found by scanning the
    // property's text as the loop does for the others.
    password_.CollectVariables(Descriptor(), variables_);
    return WriteProcessorScript(engine, MessageArgument::None);
}

// Returns true only when the dialogue reports the message as sent. The numbers are read first, as
// they need no filling.
bool CKVBSMTPProcessor::Run() {
    if (!Descriptor())
        return false;
    KVBSmtpMessageSettings message;
    message.codePage = smtp_sender::CodePage(CustomNumber("DefaultEncoding"));
    message.textEncoding = CustomNumber("DefaultTextEncoding");
    // The sense turns round here: a stored 0 gives allow8 1, any other value gives 0.
    message.allow8 = CustomNumber("Allow8BitHeaders") == 0 ? 1 : 0;
    KVBSmtpEnvelope envelope;
    envelope.port = CustomNumber("Port");
    envelope.timeout = KVBSmtpReplyTimeout(CustomNumber("Timeout"));
    // Only the low 16 bits count: -1 and 1 both ask for authentication, 0x10000 does not.
    envelope.authenticate = (CustomNumber("Require") & 0xFFFF) != 0;
    if (!ExpandSettings(message, envelope))
        return false;
    // Traced before the checks, so the filled values can be seen even when one of them is then
    // refused.
    if (Debugger()) {
        TraceIdentity();
        WriteDebugLine("Send mail to", (envelope.server + ":" + std::to_string(envelope.port)).c_str(),
                       nullptr);
        WriteDebugLine("From", message.from.c_str(), nullptr);
        WriteDebugLine("To", message.to.c_str(), nullptr);
        WriteDebugLine("Subject", message.subject.c_str(), nullptr);
    }
    // The order matters: the password is opened last, so a refused setting or a file that can't be
    // attached ends the run before any clear copy is in the envelope. When ExpandPassword itself
    // fails it leaves the password empty, so this return has nothing to wipe.
    if (!CheckSettings(message, envelope) || !Compose(message, envelope) || !ExpandPassword(envelope))
        return false;
    KVBSmtpDialogue dialogue(kKVBSmtpSenderStyle, Debugger(),
                             KVBDescriptorText(Descriptor(), &IKVBComponent::get_RenderTitle),
                             KVBDescriptorText(Descriptor(), &IKVBComponent::get_ScriptName));
    const bool sent = dialogue.Run(envelope);
    // Done whether or not the message was sent, as the envelope holds the filled password in the
    // clear.
    vlm::accounts::WipePassword(envelope.password);
    return sent;
}

bool CKVBSMTPProcessor::ExpandSettings(KVBSmtpMessageSettings& message, KVBSmtpEnvelope& envelope) {
    // These pointers pair with kExpandedTexts by index: "Helo" at 0 fills heloDomain, "Account" at
    // 10 fills the account. A name added to or moved in one list needs the same change in the
    // other, or texts land in the wrong fields.
    std::string* const texts[] = {&envelope.heloDomain, &envelope.server,  &message.from,    &message.to,
                                  &message.cc,          &message.bcc,      &message.subject, &message.headers,
                                  &message.body,        &message.attaches, &envelope.account};
    for (std::size_t i = 0; i < std::size(smtp_sender::kExpandedTexts); ++i) {
        const char* name = smtp_sender::kExpandedTexts[i];
        // Values filled into header lines must not add lines of their own.
        const KVBValueLines lines =
            texts[i] == &message.headers ? KVBValueLines::Flatten : KVBValueLines::Keep;
        const bool recipients =
            texts[i] == &message.to || texts[i] == &message.cc || texts[i] == &message.bcc;
        // Values in the files to attach name files only where the rule lets them, and values in the
        // recipient lists add recipients only where the rule lets them.
        bool fits = true;
        if (texts[i] == &message.attaches)
            fits = KVBFillPathSetting(CustomText(name), variables_, *texts[i], kKVBMaxSenderText,
                                      KVBPathSetting::PatternLines);
        else if (recipients)
            fits = KVBFillRecipientSetting(CustomText(name), variables_, *texts[i], kKVBMaxSenderText);
        else
            fits = KVBExpandSenderText(CustomText(name), variables_, lines, *texts[i]);
        // The first text over its limit stops the loop, leaving the later ones unfilled, so the
        // caller must not use message or envelope after false.
        if (!fits) {
            LogRunFailure(KVBSenderTextTooLongText(name));
            return false;
        }
    }
    // Runs after the filling, so it catches line breaks typed in the setting as well as those
    // brought in by values. The headers are left out because their own line breaks separate one
    // field from the next.
    for (std::string* single : {&message.from, &message.to, &message.cc, &message.bcc, &message.subject})
        KVBFlattenLineBreaks(*single);
    return true;
}

bool CKVBSMTPProcessor::CheckSettings(const KVBSmtpMessageSettings& message,
                                      const KVBSmtpEnvelope& envelope) {
    // The table looks at the filled texts, so a server setting made up of one placeholder with an
    // empty value is refused too. Its order decides what is logged: with no server and port 0,
    // only the server is named. CC and BCC may be empty.
    const std::pair<bool, const char*> checks[] = {
        {envelope.server.empty(), "Invalid SMTP server"},
        {envelope.port == 0, "Invalid Port parameter"},
        {message.from.empty(), "Invalid From parameter"},
        {message.to.empty(), "Invalid To parameter"},
        {message.subject.empty(), "Invalid Subject parameter"},
    };
    for (const auto& [failed, text] : checks) {
        if (failed) {
            smtp_sender::Log(Debugger(), KVBDescriptorText(Descriptor(), &IKVBComponent::get_ScriptName),
                             text, kKVBLogError);
            return false;
        }
    }
    return true;
}

// Expects settings that passed CheckSettings. The local HELO domain steps in only when the filled
// "Helo" text is empty.
bool CKVBSMTPProcessor::Compose(const KVBSmtpMessageSettings& message, KVBSmtpEnvelope& envelope) {
    if (envelope.heloDomain.empty())
        envelope.heloDomain = KVBLocalHeloDomain();
    envelope.mailFrom = KVBEnvelopeAddress(message.from);
    KVBSmtpComposer composer;
    // Both callbacks capture by reference, which is fine because the composer is local and does
    // not outlive this call.
    composer.fileAttached = [&](const std::string& path) {
        WriteDebugLine("File attached", path.c_str(), nullptr);
    };
    // A pattern without a match only logs a warning here; whether the run stops depends on the
    // text that the composer returns.
    composer.nothingMatched = [&](const std::string& pattern) {
        smtp_sender::Log(Debugger(), KVBDescriptorText(Descriptor(), &IKVBComponent::get_RenderTitle),
                         "No file matches " + pattern, kKVBLogWarning);
    };
    KVBSmtpComposition composition;
    // An empty text means success, so anything else is the reason to log.
    if (std::string problem = composer.Compose(message, composition); !problem.empty()) {
        LogRunFailure(problem);
        return false;
    }
    KVBWriteDebugLogLines(Debugger(), "Message", composition.message.c_str(), nullptr);
    envelope.recipients = std::move(composition.recipients);
    envelope.dataText = KVBSmtpDataText(composition.message);
    return true;
}

// variables_ must hold the run's values by now, as the password may contain placeholders like any
// other text.
bool CKVBSMTPProcessor::ExpandPassword(KVBSmtpEnvelope& envelope) {
    const std::string problem = password_.Expand(Descriptor(), variables_, envelope.password);
    if (!problem.empty())
        LogRunFailure(problem);
    return problem.empty();
}

// Anything that can't be read as a number becomes 0: no descriptor, no property array or a value
// that does not convert to VT_I4. Each caller must therefore treat 0 as a sensible default or
// refuse it, as CheckSettings does for the port.
LONG CKVBSMTPProcessor::CustomNumber(const char* name) {
    ComPtr<IKVBPropertyArray> properties;
    if (!Descriptor() || FAILED(Descriptor()->get_CustomProperties(properties.ReleaseAndGetAddressOf())) ||
        !properties)
        return 0;
    vlm::Variant value(0);
    get_CustomProperty(properties.Get(), name, value.Get());
    return SUCCEEDED(value.ChangeType(VT_I4)) ? value.Get()->lVal : 0;
}
