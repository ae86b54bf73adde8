// CKVBCKVProcessor (coclass KVBCKVProcessor, "Checkvane"): asks the Checkvane program
// (CheckvaneProgram.h) to check the address held by the input variable, waits for its answer and puts
// the program's result text into the output variable; the program's comment and log go to an attached
// debugger whether or not the check finished.
//
// The input variable's name is the descriptor's String, the output variable's the CustomString, both
// used as typed and copied by GenerateScript: AddVariable matches those copies without regard to case
// and keeps both objects, giving 1 for the output and for an input that holds text. Execute passes the
// input variable's text as it is then, so that a component ahead of this one in the rule can fill it; a
// value that is no text passes the text of an earlier run (empty at first). "Timeout" (milliseconds, 0 no
// limit) bounds the wait: one polling pause, then the state, until it reads 3, a state query fails or more
// than the limit has passed since the start.
//
// The program that cannot be created is logged as "Create Checkvane Component" (type 2, to the
// debugger, else to the host's logger); so is a failed state query (its code) and a check that did not
// finish within the limit. Result 1 once the check finished; Execute answers S_OK.
#pragma once

#include "framework/layers/CommandIds.h"
#include "framework/layers/ProcessorImpl.h"
#include "framework/registration/Categories.h"
#include "senders/PollClock.h"

#include <string>

inline constexpr CLSID CLSID_KVBCKVProcessor = MakeGuid("D828A044-C47C-483B-A3D5-5D08EAEFB593");

inline constexpr KVBComponentRegistration KVBCKVProcessorRegistration{
    "Components.KVBCKVProcessor.1", "Components.KVBCKVProcessor", "KVBCKVProcessor Class",
    KVBCategoryExternalComponents, "CKV"};

inline constexpr int IDI_KVB_CKV = 235;

class CKVBCKVProcessor final
    : public CKVBProcessorVariableImpl2<CKVBCKVProcessor, CLSID_KVBCKVProcessor, IDI_KVB_CKV,
                                        KVBCommandId(KVBCommandGroup::ExternalComponents, 0),
                                        KVBCKVProcessorRegistration> {
public:
    static constexpr const char* helpPage = "ExternalCKV";

    HRESULT SetupDescriptor(IKVBComponent* descriptor);
    HRESULT GenerateScript(IKVBScriptEngine* engine, LONG mask) override;
    HRESULT AddVariable(BSTR name, IDispatch* variable, LONG* result) override;
    // The input name, then the output name, each when not empty.
    HRESULT GetVariableCount(LONG* count) override;
    // The sheet "Checkvane" with its page "General" (CheckvaneConfig.h); *flags 1 after OK.
    HRESULT Configure(IUnknown* context, LONG* flags) override;

    // The clock of the wait; the system's until a test hands in its own.
    void SetPollClock(KVBPollClock& clock) { clock_ = &clock; }

private:
    bool Run() override;
    void LogRunFailure(const std::string& text) override;
    // The input variable's value into the input value when it is text.
    bool TakeInputText();
    std::string InputName();
    std::string OutputName();

    ComPtr<IDispatch> input_;
    ComPtr<IDispatch> output_;
    std::string outputName_;
    std::string inputName_;
    vlm::Bstr inputValue_{u""};
    KVBPollClock* clock_ = &KVBSystemPollClock();
};
