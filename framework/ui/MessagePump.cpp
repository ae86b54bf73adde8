/*
 * Pumps the calling thread's Qt events and then its Win32 queue without waiting.
 */
#include "framework/ui/MessagePump.h"

#include "platform/win32/MessageQueue.h"
#include "platform/win32/Window.h"

#include <QCoreApplication>
#include <QThread>

void KVBPumpWaitingMessages() {
    if (const QCoreApplication* application = QCoreApplication::instance();
        application && application->thread() == QThread::currentThread())
        QCoreApplication::processEvents();
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            // PM_REMOVE has already taken the quit message, so the outer loop would miss it unless
            // posted again.
            PostQuitMessage(0);
            return;
        }
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}
