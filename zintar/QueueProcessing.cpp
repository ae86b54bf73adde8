/*
 * Asks the host whether its queue is being processed and, if so, warns the user and answers true.
 */
#include "zintar/QueueProcessing.h"

#include "framework/host/HostInterfaces.h"
#include "framework/registration/ModuleRegistrator.h"
#include "platform/win32/MessageBox.h"

namespace {
constexpr LONG kQueueProcessingValue = 1;
}

bool KVBCheckQueueProcessing() {
    ComPtr<IKVBSystemObject> system;
    if (FAILED(KVBGetHostObject(IKVBSystemObject::iid,
                                reinterpret_cast<void**>(system.ReleaseAndGetAddressOf()))))
        return false;
    LONG processing = 0;
    // A failed read counts as not processing, so it shows no message.
    if (FAILED(system->GetValue(kQueueProcessingValue, &processing)) || processing == 0)
        return false;
    // Starts null, so without a window from the host the message box has no owner.
    HWND window = nullptr;
    system->get_Window(&window);
    MessageBoxA(window, "You can't edit this component properties when queue processing.", "Velmora",
                MB_ICONEXCLAMATION);
    return true;
}
