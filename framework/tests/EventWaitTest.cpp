#include "framework/host/EventWait.h"

#include "platform/win32/MessageQueue.h"
#include "platform/win32/tests/ThreadTesting.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {
constexpr UINT kSetEvent = WM_USER + 1;

// A window of the test thread that sets the event named by its user value when asked.
struct EventWindow {
    EventWindow() {
        event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        hwnd = vlm::CreateMessageWindow([](HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
            if (message != kSetEvent)
                return DefWindowProcA(window, message, wParam, lParam);
            auto* self = reinterpret_cast<EventWindow*>(GetWindowLongPtrA(window, GWLP_USERDATA));
            ++self->served;
            SetEvent(self->event);
            return LRESULT{0};
        });
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    ~EventWindow() {
        DestroyWindow(hwnd);
        CloseHandle(event);
    }
    HANDLE event;
    HWND hwnd;
    std::atomic<int> served{0};
};

TEST(EventWaitTest, ReturnsOnceAPostedMessageSetsTheEvent) {
    EventWindow window;
    PostMessageA(window.hwnd, kSetEvent, 0, 0);
    KVBWaitEventPumping(window.event);
    EXPECT_EQ(window.served, 1);
}

// The event is set on entry: only a wait that resets it first stays until the other thread's sent
// message has been served.
TEST(EventWaitTest, ResetsTheEventAndServesMessagesSentFromAnotherThread) {
    EventWindow window;
    SetEvent(window.event);
    HANDLE sender = vlm::testing::StartThread([&window] {
        SendMessageA(window.hwnd, kSetEvent, 0, 0);
        return DWORD{0};
    });
    KVBWaitEventPumping(window.event);
    EXPECT_EQ(window.served, 1);
    EXPECT_EQ(vlm::testing::Join(sender), 0u);
}

TEST(EventWaitTest, KeepsServingAfterAQuitRequestAndPostsItAgain) {
    EventWindow window;
    PostQuitMessage(7);
    HANDLE sender = vlm::testing::StartThread([&window] {
        SendMessageA(window.hwnd, kSetEvent, 0, 0);
        return DWORD{0};
    });
    KVBWaitEventPumping(window.event);
    EXPECT_EQ(vlm::testing::Join(sender), 0u);
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 7u);
}

// Without an event nothing is served; a handle that is no event ends the wait, with the quit request
// still there for the thread's own loop.
TEST(EventWaitTest, ReturnsForNoEventOrAHandleThatIsNoEvent) {
    EventWindow window;
    PostMessageA(window.hwnd, kSetEvent, 0, 0);
    KVBWaitEventPumping(nullptr);
    EXPECT_EQ(window.served, 0);
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, window.hwnd, kSetEvent, kSetEvent, PM_REMOVE))
        << "the message stays queued";

    PostQuitMessage(3);
    KVBWaitEventPumping(reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x7FFF0)));
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 3u);
}
} // namespace
