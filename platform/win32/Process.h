// Running a program as the platform's CreateProcess does for a command line, without a shell: the line
// is split by the platform's rules (CommandLine.h), the program is found on PATH when its name has no
// '/' (a missing ".exe" suffix is forgiven), it inherits the host's environment, current directory and
// standard error, reads the given text on its standard input and has its standard output collected.
// Input is written by a thread of its own while output is read, so neither side can fill a pipe and
// block the other.
#pragma once

#include "platform/win32/WinError.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vlm {

// Collected output beyond this is read and dropped: a program's output goes into one script value, and
// a runaway writer must not take the host's memory.
inline constexpr std::size_t kMaxProcessOutput = 64u << 20;

struct ProcessOptions {
    std::string input;
    std::size_t maxOutput = kMaxProcessOutput;
    // The program is killed once this has passed; none (the default) waits for as long as it runs.
    std::optional<std::chrono::milliseconds> timeLimit;
    // The calls that make the pipes (pipe2) and write the input (write), with errno on failure; a test
    // puts failing ones in.
    int (*makePipe)(int ends[2], int flags) = nullptr;
    ssize_t (*writeInput)(int fd, const void* bytes, std::size_t size) = nullptr;
};

struct ProcessResult {
    // False when the program could not be started; error then holds the platform's code
    // (ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_BAD_EXE_FORMAT, ERROR_INVALID_PARAMETER...).
    bool started = false;
    DWORD error = ERROR_SUCCESS;
    // Set with started false when a pipe to the program could not be made.
    bool pipeFailed = false;
    std::string output;
    bool outputTruncated = false;
    // Set when the program ended by itself; otherwise signal names what ended it.
    std::optional<int> exitCode;
    int signal = 0;
    bool timedOut = false;
    // Set when the program stopped reading before all of its input was written (it is no failure);
    // inputError is then the code of the failed write, ERROR_BROKEN_PIPE when the program was gone.
    bool inputCut = false;
    DWORD inputError = ERROR_SUCCESS;
};

// The program's path for a name: as given when it holds '/', else the first match on PATH.
std::optional<std::string> FindProgram(const std::string& name);

ProcessResult RunProcess(const std::string& commandLine, const ProcessOptions& options);
ProcessResult RunProcess(const std::vector<std::string>& arguments, const ProcessOptions& options);

// "SIGKILL" and the like; "signal N" for a number the system has no name for.
std::string SignalName(int signal);

} // namespace vlm
