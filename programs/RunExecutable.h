// CKVBEXEProcessor (coclass KVBEXEProcessor, "Run Executable"): runs the program its "Name" and "Line"
// settings give (Name, one blank, Line; no shell, platform/win32/Process.h) with the text of "Data" and
// the end-of-file byte 0x1A on its standard input, puts all it writes to standard output into the
// variable "Output" names and a status text into the one "Status" names. Placeholders in the three
// settings are filled from script variables when the rule runs (CommandLineFill.h for Name and Line).
//
// Status texts: "Success! Exit code: N"; "Failed! Can't create pipe to child process. Code: N";
// "Failed! Not able to execute command: " and the command line; "Failed! Program ended by signal SIGNAME";
// "Failed! Program ran longer than N ms" (only with a time limit). Failures are logged (type 2, source the
// RenderTitle), leave the output variable as it was and give the result 0. Input the program did not take is
// logged as "Failed! Can't write data to child stdin. Code: N" and is no failure. Execute answers S_OK.
#pragma once

#include "framework/layers/CommandIds.h"
#include "framework/layers/ProcessorImpl.h"
#include "framework/registration/Categories.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <sys/types.h>

inline constexpr CLSID CLSID_KVBEXEProcessor = MakeGuid("22FF32DD-BF52-4AE1-874E-0EE7D519F790");

inline constexpr KVBComponentRegistration KVBEXEProcessorRegistration{
    "Components.KVBEXEProcessor.1", "Components.KVBEXEProcessor", "KVBEXEProcessor Class",
    KVBCategoryProcessors, "EXEProc"};

// Linux takes no single argument longer than 128 KiB (MAX_ARG_STRLEN); a longer line cannot start.
inline constexpr std::size_t kKVBMaxCommandLine = 128u << 10;
// The program's input is one rule's text, a message body at most.
inline constexpr std::size_t kKVBMaxProgramInput = 64u << 20;
// Read once from the environment: the milliseconds a program may run before it is killed. Unset, the
// run waits for the program as long as it takes.
inline constexpr const char* kKVBProgramTimeLimitVariable = "VELMORA_PROGRAM_TIME_LIMIT_MS";

inline constexpr int IDI_KVB_RUN_EXECUTABLE = 267;

class CKVBEXEProcessor final
    : public CKVBProcessorVariableImpl2<CKVBEXEProcessor, CLSID_KVBEXEProcessor, IDI_KVB_RUN_EXECUTABLE,
                                        KVBCommandId(KVBCommandGroup::Processors, 8),
                                        KVBEXEProcessorRegistration> {
public:
    static constexpr const char* helpPage = "RunEXE";

    // The limit every run uses; starts as kKVBProgramTimeLimitVariable says.
    static void SetTimeLimit(std::optional<std::chrono::milliseconds> limit);
    // The pipe and write calls every run uses (vlm::ProcessOptions); null: the system's.
    static void SetProcessCalls(int (*makePipe)(int[2], int),
                                ssize_t (*writeInput)(int, const void*, std::size_t));

    HRESULT SetupDescriptor(IKVBComponent* descriptor);
    HRESULT GenerateScript(IKVBScriptEngine* engine, LONG mask) override;
    // The Status name, then the Output name, each when it is not empty.
    HRESULT GetVariableCount(LONG* count) override;
    // The sheet "Run Executable" (RunExecutableConfig.h); *flags 1 after OK, else 0.
    HRESULT Configure(IUnknown* context, LONG* flags) override;

private:
    bool Run() override;
    bool Run(const std::string& commandLine, bool commandFits, std::string input, std::string& status);
    void LogRunFailure(const std::string& text) override;
};
