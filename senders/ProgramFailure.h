// The one-line failure report of a call into a sibling program's automation object.
#pragma once

#include "framework/interfaces/DebuggerInterface.h"

#include <string>

// "Error: " what " failed. Code: " and code in lower-case hexadecimal without prefix or leading zeros.
std::string KVBProgramFailureText(const std::string& what, HRESULT code);

// The report logged with type 2 under source (KVBLogMessage): to the debugger when one is attached, else
// to the host's logger.
void KVBLogProgramFailure(IKVBDebugger* debugger, const char* source, const std::string& what, HRESULT code);
// A text logged the same way as it stands.
void KVBLogProgramText(IKVBDebugger* debugger, const char* source, const std::string& text);
