// CKVBSMSSender (coclass KVBSMSSender, "SMS Sender"): sends a page through an SNPP gateway
// (SnppDialogue.h) on every run, over a new socket connector made through the registrator chain.
//
// Custom properties: "Phone", "Message", "Server", "Username" and "Password" (texts with placeholders),
// "Port" (0 until set; the page offers 4444) and "Method" (0 "SNPP Gate", the only method; another value
// sends the same way without its trace line). "Password" is kept sealed (SenderPassword.h). A port of 0
// fails with "Invalid Port parameter" before anything is sent, a socket connector that cannot be made with
// "Can't create the socket connector".
//
// Each reply may take kKVBSnppReadTimeout ms at most from its first byte awaited, however its bytes
// trickle in; the environment variable VELMORA_SNPP_TIMEOUT_MS, read once, sets another limit (tests use it
// to meet a silent gateway in a moment). Result 1 once the gateway took SEND and QUIT, else 0 with the
// failure logged under the script name; Execute answers S_OK.
#pragma once

#include "framework/layers/CommandIds.h"
#include "framework/layers/ProcessorImpl.h"
#include "framework/registration/Categories.h"
#include "senders/SenderPassword.h"

#include <string>

inline constexpr CLSID CLSID_KVBSMSSender = MakeGuid("FB45D9D5-8976-415D-B6F3-D322397A794C");

inline constexpr KVBComponentRegistration KVBSMSSenderRegistration{
    "Components.KVBSMSSender.1", "Components.KVBSMSSender", "KVBSMSSender Class", KVBCategoryProcessors,
    "SMSSender"};

// A reply not complete this long after it was awaited is given up.
inline constexpr LONG kKVBSnppReadTimeout = 300000;

class CKVBSMSSender final
    : public CKVBProcessorImpl2<CKVBSMSSender, CLSID_KVBSMSSender, 298,
                                KVBCommandId(KVBCommandGroup::Processors, 19), KVBSMSSenderRegistration> {
public:
    static constexpr const char* helpPage = "SMSSender";

    HRESULT SetupDescriptor(IKVBComponent* descriptor);
    HRESULT GenerateScript(IKVBScriptEngine* engine, LONG mask) override;
    HRESULT Configure(IUnknown* context, LONG* flags) override;
    // The descriptor, its "Password" sealed first when it was stored in the clear.
    HRESULT get_Component(IKVBComponent** component) override;

private:
    bool Run() override;
    LONG CustomNumber(const char* name);

    KVBSenderPassword password_;
};
