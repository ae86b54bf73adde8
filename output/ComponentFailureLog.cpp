/*
 * Both public functions go through one helper and differ only in the log type they pass.
 */
#include "output/ComponentFailureLog.h"

#include "framework/host/DebugOutput.h"
#include "framework/text/BstrText.h"

namespace {
void LogComponentLine(IKVBDebugger* debugger, IKVBComponent* descriptor, const std::string& text, LONG type) {
    vlm::Bstr title;
    if (descriptor)
        descriptor->get_RenderTitle(title.ReleaseAndGetAddressOf());
    const vlm::Bstr line = KVBBstrText(text);
    KVBLogMessage(debugger, title.Get(), line.Get(), type);
    // An attached debugger got the line above, so a second call with a null debugger follows;
    // without one, the first call already passed null and the line isn't doubled.
    if (debugger)
        KVBLogMessage(nullptr, title.Get(), line.Get(), type);
}
} // namespace

void KVBLogComponentFailure(IKVBDebugger* debugger, IKVBComponent* descriptor, const std::string& text) {
    LogComponentLine(debugger, descriptor, text, kKVBLogError);
}

void KVBLogComponentWarning(IKVBDebugger* debugger, IKVBComponent* descriptor, const std::string& text) {
    LogComponentLine(debugger, descriptor, text, kKVBLogWarning);
}
