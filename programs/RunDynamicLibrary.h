// CKVBDLLProcessor (coclass KVBDLLProcessor, "Run Dynamic Library"): loads the library "Name" gives,
// calls its export "Function" as KVBLibraryFunction with "Parameter0" to "Parameter4" and puts the text
// it returns into the variable "Status" names. Placeholders in all seven settings are filled from script
// variables when the rule runs. The library is loaded for the call and freed after it; descriptor Flags
// bit kKVBChangeToLibraryFolder makes the library's folder current for the load and the call.
//
// Status texts on failure: "Failed! Can't load library: " and the name (logged with the four-line
// report: file name, current directory, error text with the loader's cause, error code); "Failed! Can't
// load function: " and the name; "Failed! Exception occured: " and the message of an exception out of
// the call ("an exception of unknown type" for a thrown value that is no std::exception; the library is
// freed and the starting folder made current again all the same). Each is logged (type 2, source the
// RenderTitle) and gives the result 0; Execute answers S_OK.
#pragma once

#include "framework/layers/CommandIds.h"
#include "framework/layers/ProcessorImpl.h"
#include "framework/registration/Categories.h"

inline constexpr CLSID CLSID_KVBDLLProcessor = MakeGuid("8C5B64A6-3981-491A-AD50-0D9B64483A39");

inline constexpr KVBComponentRegistration KVBDLLProcessorRegistration{
    "Components.KVBDLLProcessor.1", "Components.KVBDLLProcessor", "KVBDLLProcessor Class",
    KVBCategoryProcessors, "DLLProc"};

// What a library exports for this component: five BSTRs the caller owns (never null), a BSTR from
// SysAllocString* (or null) that the caller frees.
using KVBLibraryFunction = BSTR (*)(BSTR, BSTR, BSTR, BSTR, BSTR);

inline constexpr LONG kKVBChangeToLibraryFolder = 0x10;
// A library name, function name or argument is one rule's text, a message body at most.
inline constexpr std::size_t kKVBMaxLibraryArgument = 64u << 20;

inline constexpr int IDI_KVB_RUN_DYNAMIC_LIBRARY = 266;

class CKVBDLLProcessor final
    : public CKVBProcessorVariableImpl2<CKVBDLLProcessor, CLSID_KVBDLLProcessor, IDI_KVB_RUN_DYNAMIC_LIBRARY,
                                        KVBCommandId(KVBCommandGroup::Processors, 7),
                                        KVBDLLProcessorRegistration> {
public:
    static constexpr const char* helpPage = "RunDLL";

    HRESULT SetupDescriptor(IKVBComponent* descriptor);
    HRESULT GenerateScript(IKVBScriptEngine* engine, LONG mask) override;
    // The Status name when it is not empty.
    HRESULT GetVariableCount(LONG* count) override;
    // The sheet "Run Dynamic Library" (RunDynamicLibraryConfig.h); *flags 1 after OK, else 0.
    HRESULT Configure(IUnknown* context, LONG* flags) override;

private:
    bool Run() override;
    bool Call(const std::string& name, const std::string& function, const std::string (&arguments)[5],
              std::string& status);
    void LogRunFailure(const std::string& text) override;
};
