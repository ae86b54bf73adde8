/*
 * Formats and logs failures of calls into sibling programs; KVBLogProgramFailure passes its text
 * to KVBLogProgramText, so both log alike.
 */
#include "senders/ProgramFailure.h"

#include "framework/host/DebugOutput.h"
#include "framework/text/BstrText.h"
#include "platform/com/Bstr.h"
#include "platform/win32/CodePage.h"

#include <cstdio>

std::string KVBProgramFailureText(const std::string& what, HRESULT code) {
    char hex[16];
    // As unsigned, E_FAIL prints as "80004005"; eight digits and the zero fit the buffer.
    std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(code));
    return "Error: " + what + " failed. Code: " + hex;
}

void KVBLogProgramFailure(IKVBDebugger* debugger, const char* source, const std::string& what, HRESULT code) {
    KVBLogProgramText(debugger, source, KVBProgramFailureText(what, code));
}

void KVBLogProgramText(IKVBDebugger* debugger, const char* source, const std::string& text) {
    KVBLogMessage(debugger, KVBBstrText(source).Get(), KVBBstrText(text).Get(), kKVBLogError);
}
