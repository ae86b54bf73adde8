// The report a component gives when a file call fails: four lines joined by "\n", "Filename: " and
// the file, "Current directory: " and the process's current directory, "Error string: " and the
// system's English text for the code (cut before its last CR; "Generic Error" when the system has
// none), "Error code: " and the code in decimal.
#pragma once

#include "framework/interfaces/DebuggerInterface.h"

#include <string>

std::string KVBSystemErrorText(const std::string& fileName, DWORD code);
// The same report with words of the caller's own as the error string: where the code alone would
// mislead (a pipe under the name gives "Access is denied.").
std::string KVBFileErrorText(const std::string& fileName, const std::string& errorString, DWORD code);
// The report's error string alone: the system's text for code, or "Generic Error".
std::string KVBSystemErrorString(DWORD code);

// Logs the report as an error (kKVBLogError) under source through KVBLogMessage with debugger, and
// once more without it when one is given, so that the host's logger always receives it.
void KVBReportSystemError(IKVBDebugger* debugger, BSTR source, const std::string& fileName, DWORD code);
// Logs KVBFileErrorText as KVBReportSystemError logs its report.
void KVBReportFileError(IKVBDebugger* debugger, BSTR source, const std::string& fileName,
                        const std::string& errorString, DWORD code);
