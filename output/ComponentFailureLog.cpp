#include "output/ComponentFailureLog.h"

#include "framework/host/DebugOutput.h"
#include "platform/com/Bstr.h"
#include "platform/win32/CodePage.h"

void KVBLogComponentFailure(IKVBDebugger* debugger, IKVBComponent* descriptor, const std::string& text) {
    vlm::Bstr title;
    if (descriptor)
        descriptor->get_RenderTitle(title.ReleaseAndGetAddressOf());
    const vlm::Bstr line(vlm::AnsiToWide(text));
    KVBLogMessage(debugger, title.Get(), line.Get(), kKVBLogError);
    if (debugger)
        KVBLogMessage(nullptr, title.Get(), line.Get(), kKVBLogError);
}
