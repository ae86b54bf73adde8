/*
 * Checks that one call of the pump serves both event sources of a thread, Qt's queued events and
 * the Win32 message queue, and hands a quit request on. The test queues one Qt call and two window
 * messages around a quit request, pumps once, and then looks at what was served and what is still
 * queued.
 */
#include "framework/ui/MessagePump.h"
#include "platform/win32/MessageQueue.h"
#include "platform/win32/Window.h"

#include <QMetaObject>
#include <QObject>

#include <gtest/gtest.h>

#include <vector>

namespace {

// The window procedure is a plain function and can capture nothing, so it leaves its notes here.
std::vector<UINT> served;

LRESULT Note(HWND, UINT message, WPARAM, LPARAM) {
    served.push_back(message);
    return 0;
}

TEST(MessagePump, ServesQtEventsAndQueuedMessagesAndLeavesTheQuitRequest) {
    served.clear();
    HWND window = vlm::CreateMessageWindow(Note);
    QObject context;
    bool qtEventRan = false;
    QMetaObject::invokeMethod(
        &context, [&] { qtEventRan = true; }, Qt::QueuedConnection);
    PostMessageA(window, WM_USER + 1, 0, 0);
    PostQuitMessage(3);
    PostMessageA(window, WM_USER + 2, 0, 0);

    KVBPumpWaitingMessages();
    EXPECT_TRUE(qtEventRan);
    EXPECT_EQ(served, (std::vector<UINT>{WM_USER + 1, WM_USER + 2})) << "the quit request comes last";
    MSG message;
    ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.message, WM_QUIT) << "left for the thread's own loop";
    EXPECT_EQ(message.wParam, 0u) << "posted again with code 0";
    EXPECT_FALSE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
    DestroyWindow(window);
}

} // namespace
