// CKVBSWKProcessor (coclass KVBSWKProcessor, "Sendwick"): hands one message to the Sendwick program
// (SendwickProgram.h) and asks it to send. Its texts "From", "To", "Subject", "Headers" and "Body" are
// filled from script variables (SenderText.h) and passed to put_Email, put_To, put_Subject,
// put_Kludges and put_Body in this order; then Send. The status text ("succeeded", or the reason the
// error-code query gives) goes into the variable the descriptor's String names, as typed.
//
// Failures: the program cannot be created ("Create Sendwick Component"), a text passes its limit, or
// a put fails ("Error: put_Email call failed. Code: " hex): nothing later is called and no status is
// stored; a failing error-code query after a failed Send is logged ("Send() call") and gives "Unknown
// error". All are logged with type 2 under "SWK", to the debugger when one is attached, else to the
// host's logger. Result 1 only after a send the program accepted; Execute answers S_OK. No trace lines.
#pragma once

#include "framework/layers/CommandIds.h"
#include "framework/layers/ProcessorImpl.h"
#include "framework/registration/Categories.h"

#include <string>

inline constexpr CLSID CLSID_KVBSWKProcessor = MakeGuid("853B43F7-3AC1-4F4C-B914-0797C240AB9D");

inline constexpr KVBComponentRegistration KVBSWKProcessorRegistration{
    "Components.KVBSWKProcessor.1", "Components.KVBSWKProcessor", "KVBSWKProcessor Class",
    KVBCategoryExternalComponents, "SWK"};

inline constexpr int IDI_KVB_SWK = 245;

// The status text of an error code of the program's error-code query.
const char* KVBSendwickStatusText(LONG code);

class CKVBSWKProcessor final
    : public CKVBProcessorVariableImpl2<CKVBSWKProcessor, CLSID_KVBSWKProcessor, IDI_KVB_SWK,
                                        KVBCommandId(KVBCommandGroup::ExternalComponents, 1),
                                        KVBSWKProcessorRegistration> {
public:
    static constexpr const char* helpPage = "ExternalSWK";

    HRESULT SetupDescriptor(IKVBComponent* descriptor);
    HRESULT GenerateScript(IKVBScriptEngine* engine, LONG mask) override;
    // The result variable's name when it is not empty.
    HRESULT GetVariableCount(LONG* count) override;
    // The sheet "Sendwick" with its pages "Message" and "Advanced" (SendwickConfig.h); *flags 1 after OK.
    HRESULT Configure(IUnknown* context, LONG* flags) override;

private:
    bool Run() override;
    bool Run(std::string& status);
    std::string ResultVariable();
    void LogRunFailure(const std::string& text) override;
};
