/*
 * Runs an external program for a rule and turns the outcome into script variables. GenerateScript
 * puts the placeholders of the three settings and the two result names into variables_; Run()
 * relies on that, since a result whose name is not found there is dropped. Run() fills the texts,
 * passes the command line to its private overload and stores the status whether that succeeds or
 * fails. The time limit and the process calls are shared by all objects and guarded by
 * runSettingsLock.
 */
#include "programs/RunExecutable.h"

#include "framework/host/DebugOutput.h"
#include "framework/text/BstrText.h"
#include "platform/win32/Process.h"
#include "programs/CommandLineFill.h"
#include "programs/SettingText.h"

#include <cstdlib>
#include <mutex>
#include <string>

namespace run_executable {

// Only a whole positive decimal number counts: "2500" gives 2.5 seconds, while "500ms", "0" and
// "-1" mean no limit, the same as an unset variable.
std::optional<std::chrono::milliseconds> LimitFromEnvironment() {
    const char* text = std::getenv(kKVBProgramTimeLimitVariable);
    if (!text || !*text)
        return std::nullopt;
    char* end = nullptr;
    const long long milliseconds = std::strtoll(text, &end, 10);
    if (*end != '\0' || milliseconds <= 0)
        return std::nullopt;
    return std::chrono::milliseconds(milliseconds);
}

std::mutex runSettingsLock;
// The outer optional tells whether a limit has been settled yet, the inner one whether there is a
// limit. SetTimeLimit with nullopt therefore means "no limit" and also keeps the environment from
// being read later.
std::optional<std::optional<std::chrono::milliseconds>> timeLimit;
int (*makePipe)(int[2], int) = nullptr;
ssize_t (*writeInput)(int, const void*, std::size_t) = nullptr;

std::optional<std::chrono::milliseconds> TimeLimit() {
    std::lock_guard lock(runSettingsLock);
    if (!timeLimit)
        timeLimit = LimitFromEnvironment();
    return *timeLimit;
}

} // namespace run_executable

void CKVBEXEProcessor::SetTimeLimit(std::optional<std::chrono::milliseconds> limit) {
    std::lock_guard lock(run_executable::runSettingsLock);
    run_executable::timeLimit = limit;
}

void CKVBEXEProcessor::SetProcessCalls(int (*makePipe)(int[2], int),
                                       ssize_t (*writeInput)(int, const void*, std::size_t)) {
    std::lock_guard lock(run_executable::runSettingsLock);
    run_executable::makePipe = makePipe;
    run_executable::writeInput = writeInput;
}

HRESULT CKVBEXEProcessor::SetupDescriptor(IKVBComponent* descriptor) {
    return KVBSetDescriptorDefaults(descriptor, "Run Executable", "EXEProc", KVBCategoryProcessors, 1, 0);
}

HRESULT CKVBEXEProcessor::GenerateScript(IKVBScriptEngine* engine, LONG) {
    variables_.RemoveAll();
    KVBCollectVariables(CustomText("Name").c_str(), variables_);
    KVBCollectVariables(CustomText("Line").c_str(), variables_);
    KVBCollectVariables(CustomText("Data").c_str(), variables_);
    // The result names are inserted even if no placeholder mentions them, because
    // KVBStoreSettingResult writes only to variables it can look up.
    for (const char* setting : {"Status", "Output"})
        if (const std::string name = CustomText(setting); !name.empty())
            variables_.Insert(name.c_str(), nullptr);
    return WriteProcessorScript(engine, MessageArgument::None);
}

HRESULT CKVBEXEProcessor::GetVariableCount(LONG* count) {
    // A null count leaves variableNames_ as it was; otherwise the list is built anew, so repeated
    // calls do not add up. Status and Output set to the same name count as 2.
    if (!count)
        return S_OK;
    variableNames_.clear();
    for (const char* setting : {"Status", "Output"})
        if (std::string name = CustomText(setting); !name.empty())
            variableNames_.push_back(std::move(name));
    *count = static_cast<LONG>(variableNames_.size());
    return S_OK;
}

bool CKVBEXEProcessor::Run() {
    std::string name, line, data;
    // The && chain stops at the first text that does not fit, so line stays empty when name is too
    // long. The 1 is the blank between them: a name of 100 bytes leaves 130971 of the 131072 for
    // the arguments.
    const bool commandFits =
        KVBFillProgramName(CustomText("Name"), variables_, name, kKVBMaxCommandLine) &&
        KVBFillCommandArguments(CustomText("Line"), variables_, line, kKVBMaxCommandLine) &&
        name.size() + 1 + line.size() <= kKVBMaxCommandLine;
    const bool dataFits = KVBFillSettingText(CustomText("Data"), variables_, data, kKVBMaxProgramInput);
    if (Debugger()) {
        TraceIdentity();
        WriteDebugLine("EXE name", name.c_str(), nullptr);
        WriteDebugLine("Command line", line.c_str(), nullptr);
        KVBWriteDebugLogLines(Debugger(), "Data for stdin", data.c_str(), nullptr);
    }
    // Data that is too long is only cut and logged and the program still runs, whereas a command
    // line that is too long stops the run.
    if (!dataFits)
        LogRunFailure("The input is cut at " + std::to_string(kKVBMaxProgramInput) + " bytes.");
    std::string status;
    const bool succeeded = Run(name + " " + line, commandFits, std::move(data), status);
    const std::string statusName = CustomText("Status");
    // Stored after the private Run has stored the output, so the status text wins if both settings
    // name the same variable.
    KVBStoreSettingResult(variables_, statusName, status);
    if (Debugger() && !statusName.empty() && variables_.Lookup(statusName.c_str())) {
        WriteDebugLine("Setup variable", statusName.c_str(), nullptr);
        KVBWriteDebugLogLines(Debugger(), "Variable data", status.c_str(), nullptr);
    }
    return succeeded;
}

// Expects status to be empty on entry: after the process call, any text in it is taken as a
// failure.
bool CKVBEXEProcessor::Run(const std::string& commandLine, bool commandFits, std::string input,
                           std::string& status) {
    if (!commandFits) {
        status = "Failed! Not able to execute command: the command line is longer than " +
                 std::to_string(kKVBMaxCommandLine) + " bytes.";
        LogRunFailure(status);
        return false;
    }
    vlm::ProcessOptions options;
    options.input = std::move(input);
    // Added after the size limit was applied, so the program can get one byte more than
    // kKVBMaxProgramInput; empty Data still sends this byte.
    options.input += '\x1a';
    options.timeLimit = run_executable::TimeLimit();
    {
        // TimeLimit() locks the same non-recursive mutex, so it has to be called before this
        // block. The lock is released before RunProcess, so a long run does not hold up other
        // users of the settings.
        std::lock_guard lock(run_executable::runSettingsLock);
        options.makePipe = run_executable::makePipe;
        options.writeInput = run_executable::writeInput;
    }
    const vlm::ProcessResult run = vlm::RunProcess(commandLine, options);
    // The order picks the most exact reason: a run ended by the time limit is reported as such
    // before the missing exit code is read as a signal.
    if (run.pipeFailed)
        status = "Failed! Can't create pipe to child process. Code: " + std::to_string(run.error);
    else if (!run.started)
        status = "Failed! Not able to execute command: " + commandLine;
    else if (run.timedOut)
        status = "Failed! Program ran longer than " + std::to_string(options.timeLimit->count()) + " ms";
    else if (!run.exitCode)
        status = "Failed! Program ended by signal " + vlm::SignalName(run.signal);
    if (!status.empty()) {
        LogRunFailure(status);
        return false;
    }
    // Input not taken and output cut are logged only; the run goes on to a success status.
    if (run.inputCut)
        LogRunFailure("Failed! Can't write data to child stdin. Code: " + std::to_string(run.inputError));
    if (run.outputTruncated)
        LogRunFailure("The program's output is cut at " + std::to_string(options.maxOutput) + " bytes.");
    // The cast prints the code as a signed 32-bit number, so 0xFFFFFFFF reads as -1.
    status = "Success! Exit code: " + std::to_string(static_cast<int32_t>(*run.exitCode));

    const std::string outputName = CustomText("Output");
    // Output ends at its first zero byte: "ab", a zero and "cd" give "ab". Without one, find
    // returns npos and substr keeps everything.
    const std::string output = run.output.substr(0, run.output.find('\0'));
    KVBStoreSettingResult(variables_, outputName, output);
    if (Debugger() && !outputName.empty() && variables_.Lookup(outputName.c_str())) {
        WriteDebugLine("Setup variable", outputName.c_str(), nullptr);
        KVBWriteDebugLogLines(Debugger(), "Variable data", output.c_str(), nullptr);
    }
    return true;
}

void CKVBEXEProcessor::LogRunFailure(const std::string& text) {
    const std::string title = KVBDescriptorText(Descriptor(), &IKVBComponent::get_RenderTitle);
    KVBLogMessage(Debugger(), KVBBstrText(title).Get(), KVBBstrText(text).Get(), kKVBLogError);
}
