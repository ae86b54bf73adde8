// CKVBSMTPProcessor (coclass KVBSMTPProcessor, "SMTP Sender"): composes a message from its settings
// (SmtpComposer.h) and sends it through the SMTP client dialogue (SmtpDialogue.h) on every run.
//
// Custom properties: "From", "To", "CC", "BCC", "Subject", "Headers", "Body", "Attaches", "Helo",
// "Server", "Account" and "Password" (texts with placeholders), "Port" (25 when created), "Timeout"
// (ms, 0 none), "Require" (EHLO and authentication when its low 16 bits are not 0),
// "DefaultEncoding" (code page; 0 the DefaultCodePage setting, else the ANSI code page),
// "DefaultTextEncoding" (0 none, 1 quoted-printable, 2 base64) and "Allow8BitHeaders" (0 lets header
// texts keep 8-bit bytes, anything else encodes them).
//
// "Password" is kept sealed (SenderPassword.h): a plain text found there is sealed the next time the
// descriptor is handed out, which every save does. The trace shows no password.
//
// From, To, CC, BCC and Subject are single header lines: their CR and LF bytes become blanks, and so
// do those of the values filled into "Headers", so no variable adds a header field. Every filled text
// is bounded (SenderText.h). Result 1 once the server accepted the message and QUIT, else 0; Execute answers
// S_OK. Every failure is logged under the component's names, to the host's logger too.
#pragma once

#include "framework/layers/CommandIds.h"
#include "framework/layers/ProcessorImpl.h"
#include "framework/registration/Categories.h"
#include "senders/SenderPassword.h"
#include "senders/SmtpComposer.h"
#include "senders/SmtpDialogue.h"

inline constexpr CLSID CLSID_KVBSMTPProcessor = MakeGuid("DB64B21B-41C4-424D-9C76-46C8E0E6E867");

inline constexpr KVBComponentRegistration KVBSMTPProcessorRegistration{
    "Components.KVBSMTPProcessor.1", "Components.KVBSMTPProcessor", "KVBSMTPProcessor Class",
    KVBCategoryProcessors, "SMTPSender"};

class CKVBSMTPProcessor final
    : public CKVBProcessorImpl2<CKVBSMTPProcessor, CLSID_KVBSMTPProcessor, 237,
                                KVBCommandId(KVBCommandGroup::Processors, 4), KVBSMTPProcessorRegistration> {
public:
    static constexpr const char* helpPage = "SMTPSender";

    HRESULT SetupDescriptor(IKVBComponent* descriptor);
    HRESULT GenerateScript(IKVBScriptEngine* engine, LONG mask) override;
    // The configuration sheet; *flags 1 after OK, else 0.
    HRESULT Configure(IUnknown* context, LONG* flags) override;
    // The descriptor, its "Password" sealed first when it was stored in the clear.
    HRESULT get_Component(IKVBComponent** component) override;

private:
    bool Run() override;
    // Each filled text into its place; false (logged) for one over its limit.
    bool ExpandSettings(KVBSmtpMessageSettings& message, KVBSmtpEnvelope& envelope);
    // False (logged) for the first required setting that is empty or 0.
    bool CheckSettings(const KVBSmtpMessageSettings& message, const KVBSmtpEnvelope& envelope);
    // The message text, its DATA text and recipients, the HELO domain and MAIL FROM address into
    // envelope; false (logged) for a file that cannot be attached.
    bool Compose(const KVBSmtpMessageSettings& message, KVBSmtpEnvelope& envelope);
    // The stored password opened and filled into envelope; false (logged) when it does not open.
    bool ExpandPassword(KVBSmtpEnvelope& envelope);
    LONG CustomNumber(const char* name);

    KVBSenderPassword password_;
};
