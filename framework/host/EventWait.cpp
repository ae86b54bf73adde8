#include "framework/host/EventWait.h"

#include "platform/win32/MessageQueue.h"

#include <optional>

namespace {
// The wait re-checks the event at least this often, in case input arrived that it did not report.
constexpr DWORD kWaitSliceMs = 1000;

// Serves and dispatches what is queued; a quit request is taken out and kept in quitCode.
void PumpPendingMessages(std::optional<int>& quitCode) {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            quitCode = static_cast<int>(msg.wParam);
            return;
        }
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

bool SignalledOrBroken(DWORD waitResult) {
    return waitResult == WAIT_OBJECT_0 || waitResult == WAIT_FAILED;
}
} // namespace

void KVBWaitEventPumping(HANDLE event) {
    if (!event)
        return;
    ResetEvent(event);
    // Posting the quit request again at once would wake every later wait at once; it goes back
    // only when this wait is over.
    std::optional<int> quitCode;
    while (!SignalledOrBroken(MsgWaitForMultipleObjects(1, &event, FALSE, kWaitSliceMs, QS_ALLINPUT))) {
        PumpPendingMessages(quitCode);
        if (SignalledOrBroken(WaitForSingleObject(event, 0)))
            break;
    }
    if (quitCode)
        PostQuitMessage(*quitCode);
}
