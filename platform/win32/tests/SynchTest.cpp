#include "platform/win32/Synch.h"
#include "platform/win32/CriticalSection.h"
#include "platform/win32/LastError.h"
#include "platform/win32/Thread.h"
#include "platform/win32/tests/ThreadTesting.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {
using vlm::testing::Join;
using vlm::testing::kLongWait;
using vlm::testing::kShortWait;
using vlm::testing::StartThread;

HANDLE NewEvent(bool manual, bool set) {
    return CreateEventA(nullptr, manual, set, nullptr);
}

bool IsSignalledNow(HANDLE h) {
    return WaitForSingleObject(h, 0) == WAIT_OBJECT_0;
}

TEST(Events, ResetKindDecidesWhetherAWaitTakesTheSignal) {
    struct Case {
        BOOL manual;
        BOOL initial;
        DWORD first, second;
    } cases[] = {
        {FALSE, TRUE, WAIT_OBJECT_0, WAIT_TIMEOUT},
        {TRUE, TRUE, WAIT_OBJECT_0, WAIT_OBJECT_0},
        {FALSE, FALSE, WAIT_TIMEOUT, WAIT_TIMEOUT},
        {TRUE, FALSE, WAIT_TIMEOUT, WAIT_TIMEOUT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "manual " << c.manual << " initial " << c.initial);
        HANDLE e = CreateEventW(nullptr, c.manual, c.initial, u"ignored name");
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(WaitForSingleObject(e, 0), c.first);
        EXPECT_EQ(WaitForSingleObject(e, 0), c.second);
        EXPECT_TRUE(SetEvent(e));
        EXPECT_TRUE(SetEvent(e));
        EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
        EXPECT_EQ(WaitForSingleObject(e, 0), c.manual ? WAIT_OBJECT_0 : WAIT_TIMEOUT);
        EXPECT_TRUE(ResetEvent(e));
        EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
        EXPECT_TRUE(CloseHandle(e));
    }
}

TEST(Events, SetEventReleasesOneWaiterOfAnAutoResetEventAndAllOfAManualOne) {
    for (BOOL manual : {FALSE, TRUE}) {
        SCOPED_TRACE(manual ? "manual" : "auto");
        HANDLE e = NewEvent(manual, false);
        HANDLE waiters[3];
        for (HANDLE& w : waiters)
            w = StartThread([e] { return WaitForSingleObject(e, kLongWait); });
        std::vector<HANDLE> running(std::begin(waiters), std::end(waiters));
        for (int round = 0; !running.empty(); ++round) {
            SetEvent(e);
            DWORD r =
                WaitForMultipleObjects(static_cast<DWORD>(running.size()), running.data(), FALSE, kLongWait);
            ASSERT_LT(r, running.size());
            running.erase(running.begin() + r);
            if (manual) {
                // Every waiter has been released by the one SetEvent.
                EXPECT_EQ(WaitForMultipleObjects(static_cast<DWORD>(running.size()), running.data(), TRUE,
                                                 kLongWait),
                          WAIT_OBJECT_0);
                running.clear();
            } else if (!running.empty()) {
                // The signal went to the one waiter that left.
                EXPECT_EQ(WaitForMultipleObjects(static_cast<DWORD>(running.size()), running.data(), FALSE,
                                                 kShortWait),
                          WAIT_TIMEOUT);
            }
        }
        for (HANDLE w : waiters)
            EXPECT_EQ(Join(w), WAIT_OBJECT_0);
        CloseHandle(e);
    }
}

TEST(Waits, WaitForAnyAnswersTheLowestSignalledIndexAndTakesOnlyThatObject) {
    HANDLE events[] = {NewEvent(true, false), NewEvent(false, true), NewEvent(false, true),
                       NewEvent(true, true)};
    EXPECT_EQ(WaitForMultipleObjects(4, events, FALSE, 0), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(WaitForMultipleObjects(4, events, FALSE, 0), WAIT_OBJECT_0 + 2);
    EXPECT_EQ(WaitForMultipleObjects(4, events, FALSE, 0), WAIT_OBJECT_0 + 3);
    EXPECT_EQ(WaitForMultipleObjects(4, events, FALSE, 0), WAIT_OBJECT_0 + 3);
    EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, kShortWait), WAIT_TIMEOUT);
    for (HANDLE e : events)
        CloseHandle(e);
}

// The hand-over of a request through a call slot: the caller waits for both the auto-reset free
// event and the manual-reset done event at once, which must take the free event only when the done
// event is signalled too.
TEST(Waits, WaitForAllTakesNothingUntilEveryObjectIsSignalled) {
    HANDLE free = NewEvent(false, true);
    HANDLE done = NewEvent(true, false);
    HANDLE slot[] = {free, done};
    EXPECT_EQ(WaitForMultipleObjects(2, slot, TRUE, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForMultipleObjects(2, slot, TRUE, kShortWait), WAIT_TIMEOUT);
    EXPECT_TRUE(IsSignalledNow(free)) << "a wait for all that failed took the auto-reset event";
    SetEvent(free);

    // A free mutex is not taken by a wait for all that cannot finish either.
    HANDLE mutex = CreateMutexA(nullptr, FALSE, nullptr);
    HANDLE withMutex[] = {mutex, done};
    EXPECT_EQ(WaitForMultipleObjects(2, withMutex, TRUE, 0), WAIT_TIMEOUT);
    EXPECT_EQ(Join(StartThread([mutex] { return WaitForSingleObject(mutex, 0); })), WAIT_OBJECT_0)
        << "a wait for all that failed took the free mutex";

    SetEvent(done);
    EXPECT_EQ(WaitForMultipleObjects(2, slot, TRUE, 0), WAIT_OBJECT_0);
    EXPECT_FALSE(IsSignalledNow(free));
    EXPECT_TRUE(IsSignalledNow(done));
    EXPECT_EQ(WaitForMultipleObjects(2, slot, TRUE, 0), WAIT_TIMEOUT);
    for (HANDLE h : {free, done, mutex})
        CloseHandle(h);
}

TEST(Waits, BlockedWaitForAllLeavesTheObjectsToOthersUntilAllAreSignalled) {
    HANDLE free = NewEvent(false, true);
    HANDLE done = NewEvent(true, false);
    HANDLE waiter = StartThread([=] {
        HANDLE slot[] = {free, done};
        return WaitForMultipleObjects(2, slot, TRUE, kLongWait);
    });
    // Whether or not the waiter is already blocked, the free event is still there to take.
    EXPECT_EQ(WaitForSingleObject(free, kLongWait), WAIT_OBJECT_0);
    SetEvent(done);
    EXPECT_EQ(WaitForSingleObject(waiter, kShortWait), WAIT_TIMEOUT);
    SetEvent(free);
    EXPECT_EQ(Join(waiter), WAIT_OBJECT_0);
    EXPECT_FALSE(IsSignalledNow(free));
    EXPECT_TRUE(IsSignalledNow(done));
    CloseHandle(free);
    CloseHandle(done);
}

struct Slot {
    HANDLE free = CreateEventA(nullptr, FALSE, TRUE, nullptr);
    HANDLE request = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    HANDLE done = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    struct Block* block = nullptr;
    ~Slot() {
        for (HANDLE h : {free, request, done})
            CloseHandle(h);
    }
};

struct Block {
    int value = 0;
    int result = 0;
    int servings = 0;
};

TEST(Waits, CallSlotsServeEveryRequestOnceUnderManyCallers) {
    constexpr int kCallers = 6;
    constexpr int kCallsEach = 300;
    Slot slots[2];
    HANDLE stop = NewEvent(true, false);
    std::atomic<int> faults{0};

    HANDLE server = StartThread([&] {
        HANDLE waits[] = {stop, slots[0].request, slots[1].request};
        for (;;) {
            DWORD r = WaitForMultipleObjects(3, waits, FALSE, kLongWait);
            if (r == WAIT_OBJECT_0)
                return DWORD{0};
            if (r != WAIT_OBJECT_0 + 1 && r != WAIT_OBJECT_0 + 2) {
                ++faults;
                return DWORD{1};
            }
            Slot& slot = slots[r - 1];
            if (!slot.block) {
                ++faults;
                continue;
            }
            slot.block->result = slot.block->value * 3;
            ++slot.block->servings;
            slot.block = nullptr;
            SetEvent(slot.done);
            SetEvent(slot.free);
        }
    });

    std::vector<HANDLE> callers;
    for (int c = 0; c < kCallers; ++c) {
        callers.push_back(StartThread([&, c] {
            for (int i = 0; i < kCallsEach; ++i) {
                Slot& slot = slots[(c + i) % 2];
                Block block{c * kCallsEach + i};
                HANDLE both[] = {slot.free, slot.done};
                if (WaitForMultipleObjects(2, both, TRUE, kLongWait) != WAIT_OBJECT_0)
                    return DWORD{1};
                ResetEvent(slot.done);
                slot.block = &block;
                SetEvent(slot.request);
                if (WaitForSingleObject(slot.done, kLongWait) != WAIT_OBJECT_0)
                    return DWORD{1};
                // Another caller in the same slot would have replaced this block before it was served.
                if (block.servings != 1 || block.result != block.value * 3)
                    ++faults;
            }
            return DWORD{0};
        }));
    }
    for (HANDLE caller : callers)
        EXPECT_EQ(Join(caller), 0u);
    SetEvent(stop);
    EXPECT_EQ(Join(server), 0u);
    EXPECT_EQ(faults.load(), 0);
    for (Slot& slot : slots) {
        EXPECT_TRUE(IsSignalledNow(slot.free));
        EXPECT_TRUE(IsSignalledNow(slot.done));
        EXPECT_FALSE(IsSignalledNow(slot.request));
    }
    CloseHandle(stop);
}

TEST(Waits, BadArgumentsFail) {
    HANDLE e = NewEvent(true, true);
    HANDLE copy = nullptr;
    ASSERT_TRUE(
        DuplicateHandle(GetCurrentProcess(), e, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS));
    HANDLE closed = NewEvent(true, true);
    CloseHandle(closed);
    HANDLE mutex = CreateMutexA(nullptr, FALSE, nullptr);
    std::vector<HANDLE> many(MAXIMUM_WAIT_OBJECTS + 1, e);

    struct Case {
        const char* what;
        DWORD count;
        std::vector<HANDLE> handles;
        BOOL all;
        DWORD error;
    } cases[] = {
        {"no handles", 0, {e}, FALSE, ERROR_INVALID_PARAMETER},
        {"too many handles", MAXIMUM_WAIT_OBJECTS + 1, many, FALSE, ERROR_INVALID_PARAMETER},
        {"null handle", 1, {nullptr}, FALSE, ERROR_INVALID_HANDLE},
        {"closed handle", 2, {e, closed}, FALSE, ERROR_INVALID_HANDLE},
        {"process pseudo handle", 1, {GetCurrentProcess()}, FALSE, ERROR_INVALID_HANDLE},
        {"same handle twice, all", 2, {e, e}, TRUE, ERROR_INVALID_PARAMETER},
        {"same object twice, all", 2, {e, copy}, TRUE, ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetLastError(NO_ERROR);
        EXPECT_EQ(WaitForMultipleObjects(c.count, c.handles.data(), c.all, kLongWait), WAIT_FAILED);
        EXPECT_EQ(GetLastError(), c.error);
    }
    HANDLE twice[] = {e, copy};
    EXPECT_EQ(WaitForMultipleObjects(2, twice, FALSE, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS, many.data(), FALSE, 0), WAIT_OBJECT_0);

    // A handle of the wrong kind is as invalid as a closed one.
    SetLastError(NO_ERROR);
    EXPECT_FALSE(SetEvent(mutex));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(ReleaseMutex(e));
    EXPECT_FALSE(SetEvent(closed));
    EXPECT_FALSE(CloseHandle(closed));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    for (HANDLE h : {e, copy, mutex})
        CloseHandle(h);
}

TEST(Handles, DuplicateReachesTheSameObjectAfterTheSourceIsClosed) {
    HANDLE e = NewEvent(false, false);
    HANDLE copy = nullptr;
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), e, GetCurrentProcess(), &copy, 0, FALSE,
                                DUPLICATE_SAME_ACCESS | DUPLICATE_CLOSE_SOURCE));
    EXPECT_NE(copy, e);
    EXPECT_FALSE(CloseHandle(e)) << "the source was closed by the duplication";
    EXPECT_TRUE(SetEvent(copy));
    EXPECT_EQ(WaitForSingleObject(copy, 0), WAIT_OBJECT_0);
    EXPECT_LE(reinterpret_cast<std::uintptr_t>(copy), 0xFFFFFFFFu);
    EXPECT_TRUE(CloseHandle(copy));
    EXPECT_FALSE(DuplicateHandle(GetCurrentProcess(), copy, GetCurrentProcess(), &e, 0, FALSE, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(Mutexes, OwnerTakesItAgainAndOnlyTheOwnerReleasesIt) {
    HANDLE mutex = CreateMutexW(nullptr, TRUE, nullptr);
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
    EXPECT_EQ(Join(StartThread([mutex] {
                  if (WaitForSingleObject(mutex, kShortWait) != WAIT_TIMEOUT)
                      return DWORD{1};
                  return ReleaseMutex(mutex) ? DWORD{2} : GetLastError();
              })),
              ERROR_NOT_OWNER);
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_EQ(Join(StartThread([mutex] { return WaitForSingleObject(mutex, 0); })), WAIT_TIMEOUT)
        << "one of two ownerships is still held";
    EXPECT_TRUE(ReleaseMutex(mutex));
    SetLastError(NO_ERROR);
    EXPECT_FALSE(ReleaseMutex(mutex));
    EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);

    // A waiter blocked on the mutex gets it when the owner lets go.
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
    HANDLE waiter = StartThread([mutex] {
        DWORD r = WaitForSingleObject(mutex, kLongWait);
        ReleaseMutex(mutex);
        return r;
    });
    EXPECT_EQ(WaitForSingleObject(waiter, kShortWait), WAIT_TIMEOUT);
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_EQ(Join(waiter), WAIT_OBJECT_0);
    CloseHandle(mutex);
}

TEST(Mutexes, AThreadThatEndsHoldingAMutexAbandonsIt) {
    struct Case {
        const char* what;
        void (*run)(HANDLE mutex);
    } cases[] = {
        {"platform thread",
         [](HANDLE mutex) {
             Join(StartThread([mutex] {
                 WaitForSingleObject(mutex, 0);
                 return WaitForSingleObject(mutex, 0);
             }));
         }},
        {"thread the platform did not start",
         [](HANDLE mutex) {
             std::thread([mutex] {
                 WaitForSingleObject(mutex, 0);
                 WaitForSingleObject(mutex, 0);
             }).join();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HANDLE mutex = CreateMutexA(nullptr, FALSE, nullptr);
        HANDLE unset = NewEvent(true, false);
        c.run(mutex);
        HANDLE any[] = {unset, mutex};
        EXPECT_EQ(WaitForMultipleObjects(2, any, FALSE, kLongWait), WAIT_ABANDONED_0 + 1);
        // Taking it answered the abandonment once; the new owner holds it normally.
        EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
        EXPECT_TRUE(ReleaseMutex(mutex));
        EXPECT_TRUE(ReleaseMutex(mutex));
        EXPECT_FALSE(ReleaseMutex(mutex));

        c.run(mutex);
        SetEvent(unset);
        EXPECT_EQ(WaitForMultipleObjects(2, any, TRUE, kLongWait), WAIT_ABANDONED_0 + 1);
        EXPECT_TRUE(ReleaseMutex(mutex));
        CloseHandle(mutex);
        CloseHandle(unset);
    }
}

TEST(Semaphores, CountStaysWithinItsMaximum) {
    HANDLE s = CreateSemaphoreA(nullptr, 1, 2, nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_TIMEOUT);
    LONG previous = -1;
    EXPECT_TRUE(ReleaseSemaphore(s, 2, &previous));
    EXPECT_EQ(previous, 0);
    EXPECT_FALSE(ReleaseSemaphore(s, 1, &previous));
    EXPECT_EQ(GetLastError(), ERROR_TOO_MANY_POSTS);
    EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_TIMEOUT);
    EXPECT_FALSE(ReleaseSemaphore(s, 0, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    CloseHandle(s);

    struct Limits {
        LONG initial, maximum;
    } invalid[] = {{0, 0}, {-1, 1}, {2, 1}, {0, -5}};
    for (auto [initial, maximum] : invalid) {
        SetLastError(NO_ERROR);
        EXPECT_EQ(CreateSemaphoreW(nullptr, initial, maximum, nullptr), nullptr) << initial << "/" << maximum;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
}

TEST(Threads, HandleIsSignalledWithTheExitCodeWhenTheRoutineReturns) {
    HANDLE go = NewEvent(true, false);
    std::atomic<DWORD> seenId{0};
    DWORD id = 0;
    HANDLE thread = StartThread(
        [&] {
            seenId = GetCurrentThreadId();
            return WaitForSingleObject(go, kLongWait) == WAIT_OBJECT_0 ? DWORD{42} : DWORD{1};
        },
        0, &id);
    ASSERT_NE(thread, nullptr);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_TIMEOUT);
    SetEvent(go);
    EXPECT_EQ(WaitForSingleObject(thread, kLongWait), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0) << "an ended thread stays signalled";
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, 42u);
    EXPECT_NE(id, 0u);
    EXPECT_EQ(seenId.load(), id);
    EXPECT_NE(GetCurrentThreadId(), id);
    EXPECT_EQ(GetCurrentThreadId(), GetCurrentThreadId());
    CloseHandle(thread);
    CloseHandle(go);
}

TEST(Threads, SuspendedThreadRunsOnlyAfterResume) {
    std::atomic<bool> ran{false};
    HANDLE thread = StartThread(
        [&] {
            ran = true;
            return DWORD{0};
        },
        CREATE_SUSPENDED);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(WaitForSingleObject(thread, kShortWait), WAIT_TIMEOUT);
    EXPECT_FALSE(ran);
    EXPECT_EQ(ResumeThread(thread), 1u);
    EXPECT_EQ(WaitForSingleObject(thread, kLongWait), WAIT_OBJECT_0);
    EXPECT_TRUE(ran);
    EXPECT_EQ(ResumeThread(thread), 0u);
    CloseHandle(thread);

    EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(CriticalSections, OwnerEntersAgainAndOthersAreKeptOut) {
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    auto tryFromOtherThread = [&] {
        return Join(StartThread([&] {
            if (!TryEnterCriticalSection(&section))
                return DWORD{0};
            LeaveCriticalSection(&section);
            return DWORD{1};
        }));
    };
    EnterCriticalSection(&section);
    EXPECT_TRUE(TryEnterCriticalSection(&section));
    EXPECT_EQ(tryFromOtherThread(), 0u);
    LeaveCriticalSection(&section);
    EXPECT_EQ(tryFromOtherThread(), 0u);
    LeaveCriticalSection(&section);
    EXPECT_EQ(tryFromOtherThread(), 1u);

    // Unsynchronised increments under the section add up exactly.
    long counter = 0;
    std::vector<HANDLE> threads;
    for (int t = 0; t < 4; ++t)
        threads.push_back(StartThread([&] {
            for (int i = 0; i < 20000; ++i) {
                EnterCriticalSection(&section);
                EnterCriticalSection(&section);
                ++counter;
                LeaveCriticalSection(&section);
                LeaveCriticalSection(&section);
            }
            return DWORD{0};
        }));
    for (HANDLE t : threads)
        Join(t);
    EXPECT_EQ(counter, 80000);
    DeleteCriticalSection(&section);
}
} // namespace
