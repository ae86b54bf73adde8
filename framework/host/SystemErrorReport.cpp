/*
 * Composes the four-line report of a failed file call and logs it. Both report functions end in
 * KVBReportFileError; they differ in whether the error string comes from the system or from the
 * caller. The current directory is read while the report is built, not when the file call failed.
 */
#include "framework/host/SystemErrorReport.h"

#include "framework/host/DebugOutput.h"
#include "platform/com/Bstr.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/SystemMessage.h"

#include <unistd.h>

namespace {
// The buffer the report's current directory is read into, as on the platform.
constexpr std::size_t kSystemErrorDirectorySize = 260;
constexpr DWORD kSystemErrorLanguage = 1033;
} // namespace

std::string KVBSystemErrorString(DWORD code) {
    char message[512] = {};
    std::string error = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                       code, kSystemErrorLanguage, message, sizeof message, nullptr) > 0
                            ? std::string(message)
                            : std::string("Generic Error");
    // A message ending in CR LF loses both characters, so the report gets no blank line after its
    // error string.
    if (const std::size_t cr = error.rfind('\r'); cr != std::string::npos)
        error.resize(cr);
    return error;
}

std::string KVBFileErrorText(const std::string& fileName, const std::string& errorString, DWORD code) {
    // A path longer than 260 bytes does not fit beside its terminator; getcwd then fails and the
    // report shows an empty directory.
    char directory[kSystemErrorDirectorySize + 1] = {};
    if (!getcwd(directory, sizeof directory))
        directory[0] = 0;
    return "Filename: " + fileName + "\n" + "Current directory: " + directory + "\n" +
           "Error string: " + errorString + "\n" + "Error code: " + std::to_string(code);
}

std::string KVBSystemErrorText(const std::string& fileName, DWORD code) {
    return KVBFileErrorText(fileName, KVBSystemErrorString(code), code);
}

void KVBReportFileError(IKVBDebugger* debugger, BSTR source, const std::string& fileName,
                        const std::string& errorString, DWORD code) {
    const vlm::Bstr text(vlm::AnsiToWide(KVBFileErrorText(fileName, errorString, code)));
    KVBLogMessage(debugger, source, text.Get(), kKVBLogError);
    // With a debugger the first call reached the debugger alone, so a null one now leads to the
    // host's logger. Without a debugger the first call already went there, and repeating it would
    // log the report twice.
    if (debugger)
        KVBLogMessage(nullptr, source, text.Get(), kKVBLogError);
}

void KVBReportSystemError(IKVBDebugger* debugger, BSTR source, const std::string& fileName, DWORD code) {
    KVBReportFileError(debugger, source, fileName, KVBSystemErrorString(code), code);
}
