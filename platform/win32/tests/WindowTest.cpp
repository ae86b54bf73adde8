#include "platform/win32/Window.h"
#include "platform/win32/LastError.h"
#include "platform/win32/MessageQueue.h"
#include "platform/win32/tests/ThreadTesting.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <optional>
#include <vector>

namespace {
using vlm::testing::Join;
using vlm::testing::kLongWait;
using vlm::testing::kShortWait;
using vlm::testing::StartThread;

// A window's behaviour in a test: an answer, or nothing to leave the message to the default.
using Handler = std::function<std::optional<LRESULT>(HWND, UINT, WPARAM, LPARAM)>;

LRESULT Forward(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (auto* handler = reinterpret_cast<Handler*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA)))
        if (auto answer = (*handler)(hwnd, message, wParam, lParam))
            return *answer;
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

HWND NewWindow(Handler* handler) {
    HWND hwnd = vlm::CreateMessageWindow(Forward);
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(handler));
    return hwnd;
}

// A thread that owns one window and pumps its messages until the window is closed.
class WindowThread {
public:
    explicit WindowThread(Handler handler)
        : handler_([handler](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
              if (message == WM_DESTROY)
                  PostQuitMessage(0);
              return handler(hwnd, message, wParam, lParam);
          }) {
        HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        thread_ = StartThread([this, ready] {
            hwnd_ = NewWindow(&handler_);
            SetEvent(ready);
            MSG msg;
            while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
                TranslateMessage(&msg);
                DispatchMessageA(&msg);
            }
            return static_cast<DWORD>(msg.wParam);
        });
        EXPECT_EQ(WaitForSingleObject(ready, kLongWait), WAIT_OBJECT_0);
        CloseHandle(ready);
    }
    ~WindowThread() {
        PostMessageA(hwnd_, WM_CLOSE, 0, 0);
        EXPECT_EQ(Join(thread_), 0u);
    }

    HWND hwnd() const { return hwnd_; }
    DWORD threadId() const { return GetWindowThreadProcessId(hwnd_, nullptr); }

private:
    Handler handler_;
    HWND hwnd_ = nullptr;
    HANDLE thread_ = nullptr;
};

TEST(SendMessage, FromAnotherThreadRunsOnTheOwnerAndWaitsForItsResult) {
    HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::atomic<DWORD> servedOn{0};
    std::atomic<bool> finished{false};
    WindowThread owner([&](HWND, UINT message, WPARAM wParam, LPARAM lParam) -> std::optional<LRESULT> {
        if (message != WM_USER + 1)
            return std::nullopt;
        servedOn = GetCurrentThreadId();
        WaitForSingleObject(release, kLongWait);
        finished = true;
        return static_cast<LRESULT>(wParam) * 10 + lParam;
    });
    std::atomic<bool> sawFinished{false};
    DWORD senderId = 0;
    HANDLE sender = StartThread(
        [&] {
            LRESULT r = SendMessageA(owner.hwnd(), WM_USER + 1, 4, 2);
            sawFinished = finished.load();
            return static_cast<DWORD>(r);
        },
        0, &senderId);
    EXPECT_EQ(WaitForSingleObject(sender, kShortWait), WAIT_TIMEOUT) << "the sender must wait for the owner";
    SetEvent(release);
    EXPECT_EQ(Join(sender), 42u);
    EXPECT_TRUE(sawFinished);
    EXPECT_EQ(servedOn.load(), owner.threadId());
    EXPECT_NE(servedOn.load(), senderId);
    CloseHandle(release);
}

TEST(SendMessage, OnTheOwnerThreadCallsTheProcedureDirectly) {
    std::vector<UINT> seen;
    Handler handler = [&](HWND hwnd, UINT message, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
        seen.push_back(message);
        if (message == WM_USER + 1)
            return SendMessageW(hwnd, WM_USER + 2, wParam + 1, 0) + 100;
        if (message == WM_USER + 2)
            return static_cast<LRESULT>(GetCurrentThreadId()) + static_cast<LRESULT>(wParam);
        return std::nullopt;
    };
    // Nobody pumps this thread's queue: a queued send would never be answered.
    HWND hwnd = NewWindow(&handler);
    EXPECT_EQ(SendMessageA(hwnd, WM_USER + 1, 1, 0), static_cast<LRESULT>(GetCurrentThreadId()) + 102);
    EXPECT_EQ(seen, (std::vector<UINT>{WM_USER + 1, WM_USER + 2}));
    EXPECT_EQ(GetWindowThreadProcessId(hwnd, nullptr), GetCurrentThreadId());
    EXPECT_TRUE(DestroyWindow(hwnd));
}

TEST(SendMessage, ThreadsSendingToEachOtherDoNotDeadlock) {
    // A chain: main -> A, A -> B, B -> A again while A is blocked sending to B.
    HWND a = nullptr, b = nullptr;
    WindowThread threadA([&](HWND, UINT message, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
        if (message == WM_USER + 1)
            return SendMessageA(b, WM_USER + 2, wParam + 1, 0) + 100;
        if (message == WM_USER + 3)
            return static_cast<LRESULT>(wParam) + 1;
        return std::nullopt;
    });
    WindowThread threadB([&](HWND, UINT message, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
        if (message == WM_USER + 2)
            return SendMessageA(a, WM_USER + 3, wParam + 1, 0) * 10;
        return std::nullopt;
    });
    a = threadA.hwnd();
    b = threadB.hwnd();
    EXPECT_EQ(Join(StartThread([&] { return static_cast<DWORD>(SendMessageA(a, WM_USER + 1, 1, 0)); })),
              140u);

    // Two threads send to each other at the same moment; each serves the other until both have
    // their answers.
    HWND windows[2] = {};
    HANDLE answered[2] = {CreateEventA(nullptr, TRUE, FALSE, nullptr),
                          CreateEventA(nullptr, TRUE, FALSE, nullptr)};
    Handler answers[2] = {
        [](HWND, UINT message, WPARAM, LPARAM) {
            return message == WM_USER ? std::optional<LRESULT>(10) : std::nullopt;
        },
        [](HWND, UINT message, WPARAM, LPARAM) {
            return message == WM_USER ? std::optional<LRESULT>(20) : std::nullopt;
        },
    };
    HANDLE created[2] = {CreateEventA(nullptr, TRUE, FALSE, nullptr),
                         CreateEventA(nullptr, TRUE, FALSE, nullptr)};
    HANDLE both[2];
    for (int i = 0; i < 2; ++i) {
        both[i] = StartThread([&, i] {
            windows[i] = NewWindow(&answers[i]);
            SetEvent(created[i]);
            if (WaitForMultipleObjects(2, created, TRUE, kLongWait) != WAIT_OBJECT_0)
                return DWORD{0};
            auto result = static_cast<DWORD>(SendMessageA(windows[1 - i], WM_USER, 0, 0));
            SetEvent(answered[i]);
            MSG msg;
            while (MsgWaitForMultipleObjects(1, &answered[1 - i], FALSE, kLongWait, QS_SENDMESSAGE) ==
                   WAIT_OBJECT_0 + 1)
                PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE);
            return result;
        });
    }
    EXPECT_EQ(Join(both[0]), 20u);
    EXPECT_EQ(Join(both[1]), 10u);
    for (HANDLE h : {created[0], created[1], answered[0], answered[1]})
        CloseHandle(h);
}

TEST(SendMessage, ManySendersRacingPostsEachGetEveryAnswerOfTheirOwn) {
    // Round trips back to back, from several threads at once while messages are posted to the same
    // queue: each one puts its sender to sleep and wakes it again, so a lost wake leaves a sender
    // blocked and its count short.
    constexpr int kSenders = 4;
    constexpr int kRoundTrips = 2000;
    int posted = 0;
    HANDLE postsDone = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    WindowThread owner([&](HWND, UINT message, WPARAM wParam, LPARAM lParam) -> std::optional<LRESULT> {
        if (message == WM_USER)
            return static_cast<LRESULT>(wParam * 2 + lParam);
        if (message == WM_USER + 1)
            ++posted;
        if (message == WM_USER + 2)
            SetEvent(postsDone);
        return std::nullopt;
    });
    HANDLE senders[kSenders];
    for (int s = 0; s < kSenders; ++s)
        senders[s] = StartThread([&, s] {
            DWORD right = 0;
            for (int i = 0; i < kRoundTrips; ++i) {
                if (i % 7 == 0)
                    PostMessageA(owner.hwnd(), WM_USER + 1, 0, 0);
                if (SendMessageA(owner.hwnd(), WM_USER, i, s) == i * 2 + s)
                    ++right;
            }
            return right;
        });
    for (HANDLE sender : senders)
        EXPECT_EQ(Join(sender), static_cast<DWORD>(kRoundTrips));
    // Posted messages come in posting order, so this one comes after all of theirs.
    PostMessageA(owner.hwnd(), WM_USER + 2, 0, 0);
    ASSERT_EQ(WaitForSingleObject(postsDone, kLongWait), WAIT_OBJECT_0);
    EXPECT_EQ(posted, kSenders * ((kRoundTrips + 6) / 7));
    CloseHandle(postsDone);
}

TEST(SendMessage, AnswersZeroWhenTheWindowIsGoneOrGoesBeforeServing) {
    Handler answer42 = [](HWND, UINT message, WPARAM, LPARAM) {
        return message == WM_USER ? std::optional<LRESULT>(42) : std::nullopt;
    };
    HWND destroyed = NewWindow(&answer42);
    DestroyWindow(destroyed);
    HWND ofEndedThread = nullptr;
    Join(StartThread([&] {
        ofEndedThread = NewWindow(&answer42);
        return DWORD{0};
    }));
    for (HWND gone :
         {destroyed, ofEndedThread, static_cast<HWND>(nullptr), reinterpret_cast<HWND>(0x12345)}) {
        SetLastError(NO_ERROR);
        EXPECT_EQ(SendMessageA(gone, WM_USER, 0, 0), 0);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
        EXPECT_FALSE(IsWindow(gone));
    }

    // The owner sees the sent message arrive but ends, or destroys the window, without serving it.
    struct Case {
        const char* what;
        bool destroy;
    } cases[] = {{"owner ends", false}, {"owner destroys the window", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::atomic<HWND> hwnd{nullptr};
        std::atomic<int> served{0};
        Handler counting = [&](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
            if (message != WM_USER)
                return std::nullopt;
            ++served;
            return 42;
        };
        HANDLE created = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        HANDLE owner = StartThread([&] {
            hwnd = NewWindow(&counting);
            SetEvent(created);
            DWORD r = MsgWaitForMultipleObjects(0, nullptr, FALSE, kLongWait, QS_SENDMESSAGE);
            if (c.destroy) {
                DestroyWindow(hwnd);
                MSG msg;
                PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE);
            }
            return r;
        });
        ASSERT_EQ(WaitForSingleObject(created, kLongWait), WAIT_OBJECT_0);
        HANDLE sender = StartThread([&] { return static_cast<DWORD>(SendMessageA(hwnd, WM_USER, 0, 0)); });
        EXPECT_EQ(Join(owner), WAIT_OBJECT_0);
        EXPECT_EQ(Join(sender), 0u);
        EXPECT_EQ(served.load(), 0);
        CloseHandle(created);
    }
}

TEST(MessageQueue, PostedMessagesComeInPostingOrderThroughEachFilter) {
    // Each case runs on a fresh thread, so that it starts with an empty queue.
    struct Case {
        const char* what;
        HWND filter; // nullptr, (HWND)-1 for "no window", or 0x1 for the test's window
        UINT min, max;
        std::vector<UINT> expected;
    } cases[] = {
        {"no filter", nullptr, 0, 0, {WM_USER + 1, WM_USER + 2, WM_USER + 3, WM_USER + 4}},
        {"messages to no window", reinterpret_cast<HWND>(-1), 0, 0, {WM_USER + 2, WM_USER + 4}},
        {"the window's messages", reinterpret_cast<HWND>(1), 0, 0, {WM_USER + 1, WM_USER + 3}},
        {"a range", nullptr, WM_USER + 2, WM_USER + 3, {WM_USER + 2, WM_USER + 3}},
        {"a window and a range", reinterpret_cast<HWND>(1), WM_USER + 2, WM_USER + 5, {WM_USER + 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<UINT> got;
        Join(StartThread([&] {
            Handler none = [](HWND, UINT, WPARAM, LPARAM) { return std::nullopt; };
            HWND hwnd = NewWindow(&none);
            PostMessageA(hwnd, WM_USER + 1, 0, 0);
            PostMessageW(nullptr, WM_USER + 2, 0, 0);
            PostMessageA(hwnd, WM_USER + 3, 0, 0);
            PostThreadMessageA(GetCurrentThreadId(), WM_USER + 4, 0, 0);
            HWND filter = c.filter == reinterpret_cast<HWND>(1) ? hwnd : c.filter;
            MSG first, again;
            if (PeekMessageA(&first, filter, c.min, c.max, PM_NOREMOVE) &&
                PeekMessageA(&again, filter, c.min, c.max, PM_NOREMOVE) && first.message == again.message) {
                MSG msg;
                while (PeekMessageW(&msg, filter, c.min, c.max, PM_REMOVE))
                    got.push_back(msg.message);
            }
            DestroyWindow(hwnd);
            return DWORD{0};
        }));
        EXPECT_EQ(got, c.expected);
    }

    // Messages posted from another thread keep their order and reach the window procedure.
    std::vector<WPARAM> received;
    Handler record = [&](HWND, UINT message, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
        if (message != WM_USER)
            return std::nullopt;
        received.push_back(wParam);
        if (wParam == 99)
            PostQuitMessage(0);
        return 0;
    };
    HWND hwnd = NewWindow(&record);
    EXPECT_EQ(Join(StartThread([hwnd] {
                  for (WPARAM i = 0; i < 100; ++i)
                      if (!PostMessageA(hwnd, WM_USER, i, 0))
                          return DWORD{1};
                  return DWORD{0};
              })),
              0u);
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0)
        EXPECT_NE(DispatchMessageA(&msg), 1);
    ASSERT_EQ(received.size(), 100u);
    for (WPARAM i = 0; i < 100; ++i)
        EXPECT_EQ(received[i], i);
    DestroyWindow(hwnd);
}

TEST(MessageQueue, QuitComesAfterThePostedMessagesAndPassesEveryFilter) {
    struct Outcome {
        std::vector<UINT> messages;
        std::vector<BOOL> results;
        WPARAM quitCode = 0;
    };
    Outcome outcome;
    Join(StartThread([&] {
        PostMessageA(nullptr, WM_USER + 1, 0, 0);
        PostQuitMessage(7);
        PostMessageA(nullptr, WM_USER + 2, 0, 0); // posted after the quit request, still retrieved first
        MSG msg;
        for (int i = 0; i < 3; ++i) {
            BOOL r = GetMessageA(&msg, nullptr, 0, 0);
            outcome.results.push_back(r);
            outcome.messages.push_back(msg.message);
            if (!r)
                outcome.quitCode = msg.wParam;
        }
        outcome.results.push_back(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
        return DWORD{0};
    }));
    EXPECT_EQ(outcome.messages, (std::vector<UINT>{WM_USER + 1, WM_USER + 2, WM_QUIT}));
    EXPECT_EQ(outcome.results, (std::vector<BOOL>{TRUE, TRUE, FALSE, FALSE})) << "the quit is taken once";
    EXPECT_EQ(outcome.quitCode, 7u);

    // A peek that does not remove leaves the quit request; a filter does not hide it.
    std::vector<UINT> seen;
    Join(StartThread([&] {
        PostQuitMessage(-1);
        MSG msg;
        PeekMessageA(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
        seen.push_back(msg.message);
        EXPECT_EQ(GetMessageW(&msg, reinterpret_cast<HWND>(-1), WM_USER, WM_USER + 1), FALSE);
        seen.push_back(msg.message);
        EXPECT_EQ(static_cast<int>(msg.wParam), -1);
        return DWORD{0};
    }));
    EXPECT_EQ(seen, (std::vector<UINT>{WM_QUIT, WM_QUIT}));

    MSG msg;
    SetLastError(NO_ERROR);
    EXPECT_EQ(GetMessageA(&msg, reinterpret_cast<HWND>(0x12345), 0, 0), -1);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST(MsgWaitForMultipleObjects, WakesForAPostedMessageOrASignalledObject) {
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    HANDLE started = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    DWORD id = 0;
    HANDLE waiter = StartThread(
        [&] {
            SetEvent(started);
            return MsgWaitForMultipleObjects(1, &event, FALSE, kLongWait, QS_ALLINPUT);
        },
        0, &id);
    ASSERT_EQ(WaitForSingleObject(started, kLongWait), WAIT_OBJECT_0);
    EXPECT_TRUE(PostThreadMessageA(id, WM_USER, 0, 0));
    EXPECT_EQ(Join(waiter), WAIT_OBJECT_0 + 1);

    waiter = StartThread([&] { return MsgWaitForMultipleObjects(1, &event, FALSE, kLongWait, QS_ALLINPUT); });
    SetEvent(event);
    EXPECT_EQ(Join(waiter), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT) << "the wait took the auto-reset event";

    SetLastError(NO_ERROR);
    EXPECT_EQ(PostThreadMessageA(id, WM_USER, 0, 0), FALSE) << "the thread has ended";
    EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);
    CloseHandle(event);
    CloseHandle(started);
}

TEST(MsgWaitForMultipleObjects, ReturnsOnlyForInputThatIsNew) {
    // Each step on one fresh thread: what it does, then what a zero-time wait answers.
    std::vector<DWORD> answers;
    Join(StartThread([&] {
        auto poll = [&](DWORD mask) {
            answers.push_back(MsgWaitForMultipleObjects(0, nullptr, FALSE, 0, mask));
        };
        MSG msg;
        poll(QS_ALLINPUT); // empty queue
        PostMessageA(nullptr, WM_USER, 0, 0);
        poll(QS_SENDMESSAGE); // not of the kind asked for
        poll(QS_POSTMESSAGE); // new
        poll(QS_POSTMESSAGE); // reported once already
        PostMessageA(nullptr, WM_USER + 1, 0, 0);
        PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
        poll(QS_ALLINPUT); // looked at, still queued
        PostQuitMessage(0);
        poll(QS_ALLINPUT); // the quit request is input too
        return DWORD{0};
    }));
    EXPECT_EQ(answers, (std::vector<DWORD>{WAIT_TIMEOUT, WAIT_TIMEOUT, WAIT_OBJECT_0, WAIT_TIMEOUT,
                                           WAIT_TIMEOUT, WAIT_OBJECT_0}));
}

TEST(MsgWaitForMultipleObjects, ReportsASentMessageWhichPeekMessageThenServes) {
    std::atomic<HWND> hwnd{nullptr};
    Handler answer = [](HWND, UINT message, WPARAM wParam, LPARAM) {
        return message == WM_USER ? std::optional<LRESULT>(static_cast<LRESULT>(wParam) + 1) : std::nullopt;
    };
    HANDLE created = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE reported = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE serve = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE owner = StartThread([&] {
        hwnd = NewWindow(&answer);
        SetEvent(created);
        DWORD r = MsgWaitForMultipleObjects(0, nullptr, FALSE, kLongWait, QS_SENDMESSAGE);
        SetEvent(reported);
        WaitForSingleObject(serve, kLongWait);
        MSG msg;
        if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            return DWORD{1}; // a sent message is served, never returned
        DestroyWindow(hwnd);
        return r;
    });
    ASSERT_EQ(WaitForSingleObject(created, kLongWait), WAIT_OBJECT_0);
    HANDLE sender = StartThread([&] { return static_cast<DWORD>(SendMessageA(hwnd, WM_USER, 41, 0)); });
    ASSERT_EQ(WaitForSingleObject(reported, kLongWait), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(sender, kShortWait), WAIT_TIMEOUT) << "the wait must not serve it";
    SetEvent(serve);
    EXPECT_EQ(Join(sender), 42u);
    EXPECT_EQ(Join(owner), WAIT_OBJECT_0);
    for (HANDLE h : {created, reported, serve})
        CloseHandle(h);
}

TEST(Windows, DestroyWindowSendsWmDestroyOnTheOwnerThreadOnly) {
    std::vector<std::pair<UINT, BOOL>> seen; // message, IsWindow while handling it
    Handler record = [&](HWND hwnd, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        seen.emplace_back(message, IsWindow(hwnd));
        return message == WM_DESTROY ? std::optional<LRESULT>(0) : std::nullopt;
    };
    HWND hwnd = NewWindow(&record);
    ASSERT_NE(hwnd, nullptr);
    EXPECT_TRUE(IsWindow(hwnd));
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(hwnd) % 2, 0u);

    EXPECT_EQ(Join(StartThread([hwnd] { return DestroyWindow(hwnd) ? DWORD{0} : GetLastError(); })),
              ERROR_ACCESS_DENIED);
    EXPECT_TRUE(IsWindow(hwnd));

    // Messages still queued for a destroyed window are dropped.
    PostMessageA(hwnd, WM_USER, 0, 0);
    EXPECT_EQ(SendMessageA(hwnd, WM_CLOSE, 0, 0), 0);
    EXPECT_FALSE(IsWindow(hwnd));
    MSG msg;
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(seen, (std::vector<std::pair<UINT, BOOL>>{{WM_CLOSE, TRUE}, {WM_DESTROY, TRUE}}));

    SetLastError(NO_ERROR);
    EXPECT_FALSE(DestroyWindow(hwnd));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_FALSE(PostMessageA(hwnd, WM_USER, 0, 0));
    EXPECT_EQ(GetWindowThreadProcessId(hwnd, nullptr), 0u);
    EXPECT_EQ(vlm::CreateMessageWindow(nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(Windows, UserDataIsTheOnlyWindowValue) {
    Handler none = [](HWND, UINT, WPARAM, LPARAM) { return std::nullopt; };
    HWND hwnd = vlm::CreateMessageWindow(Forward);
    EXPECT_EQ(SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&none)), 0);
    EXPECT_EQ(GetWindowLongPtrW(hwnd, GWLP_USERDATA), reinterpret_cast<LONG_PTR>(&none));
    // Read from another thread too.
    EXPECT_EQ(
        Join(StartThread([hwnd] { return static_cast<DWORD>(GetWindowLongPtrA(hwnd, GWLP_USERDATA) != 0); })),
        1u);
    SetLastError(NO_ERROR);
    EXPECT_EQ(GetWindowLongPtrA(hwnd, -4), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_INDEX);
    DWORD process = 0;
    EXPECT_EQ(GetWindowThreadProcessId(hwnd, &process), GetCurrentThreadId());
    EXPECT_NE(process, 0u);
    EXPECT_TRUE(DestroyWindow(hwnd));
}
} // namespace
