// CKVBMessageSender (coclass KVBMessageSender, "Message Sender"): resends the message the rule is
// processing (ResentMessage.h) through the SMTP client dialogue (SmtpDialogue.h), raising its failures.
//
// Custom properties: "From", "To", "Subject", "Sender", "Recipient", "Headers", "CC", "BCC", "Helo",
// "Server", "Account" and "Password" (texts with placeholders); the flags "CheckFrom", "CheckTo",
// "CheckSubject" (replace that field), "CheckSender", "CheckRecipient" (the envelope from "Sender",
// "Recipient"), "CheckCC", "CheckBCC" (further recipients, the header unchanged), "RemoveTransport",
// "CreateResent" (kept for the page), "CheckAuth" (EHLO and authentication); "Port" (25 when created)
// and "Timeout" (ms, 0 none). Envelope addresses are taken between "<" and ">" when written so.
//
// Every filled text that becomes a single header line or command has its CR and LF turned into blanks,
// values filled into "Headers" too. The message is handed over by the script before each call and let
// go at its end. Result 1 once the server took the message and QUIT, else 0 with the failure logged once
// under the script name; Execute answers S_OK.
#pragma once

#include "framework/layers/CommandIds.h"
#include "framework/layers/ProcessorImpl.h"
#include "framework/registration/Categories.h"
#include "senders/ResentMessage.h"
#include "senders/SenderPassword.h"
#include "senders/SmtpDialogue.h"

inline constexpr CLSID CLSID_KVBMessageSender = MakeGuid("415FA5FC-82E5-4B4C-A576-820148CF4D33");

inline constexpr KVBComponentRegistration KVBMessageSenderRegistration{
    "Components.KVBMessageSender.1", "Components.KVBMessageSender", "KVBMessageSender Class",
    KVBCategoryProcessors, "MessageSender"};

class CKVBMessageSender final
    : public CKVBProcessorImpl2<CKVBMessageSender, CLSID_KVBMessageSender, 297,
                                KVBCommandId(KVBCommandGroup::Processors, 18), KVBMessageSenderRegistration> {
public:
    static constexpr const char* helpPage = "MessageSender";
    // Its trace ends with the message sent; a failure is logged instead.
    static constexpr bool tracesStatus = false;

    HRESULT SetupDescriptor(IKVBComponent* descriptor);
    HRESULT GenerateScript(IKVBScriptEngine* engine, LONG mask) override;
    // The configuration sheet; *flags 1 after OK, else 0.
    HRESULT Configure(IUnknown* context, LONG* flags) override;
    // The descriptor, its "Password" sealed first when it was stored in the clear.
    HRESULT get_Component(IKVBComponent** component) override;

private:
    bool Run() override;
    void ExpandSettings(KVBResendSettings& resend, KVBSmtpEnvelope& envelope);
    LONG CustomNumber(const char* name);
    bool Flag(const char* name) { return (CustomNumber(name) & 0xFFFF) != 0; }

    KVBSenderPassword password_;
};
