// Handing requests to a serving thread through call slots, from several callers at once.
#include "framework/host/HostCallSlot.h"

#include "platform/win32/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// A thread serving a table of slots until told to stop, running each request with handler.
class SlotServer {
public:
    using Handler = std::function<void(std::size_t slot, void* request, LONG argument)>;

    // The slots are opened and the stop event is created before the thread starts, because Serve
    // collects their handles once, at its beginning. The vector keeps its size from here on, so
    // the pointers from Slot stay valid as long as the server lives.
    SlotServer(std::size_t count, Handler handler) : slots_(count), handler_(std::move(handler)) {
        for (KVBHostCallSlot& slot : slots_)
            EXPECT_TRUE(vlm::OpenHostCallSlot(slot));
        stop_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        thread_ = std::thread([this] { Serve(); });
    }
    // The order matters: the thread has to be told to stop and be joined before a handle is
    // closed, as it waits on all of them. Callers must have returned by then, since nobody would
    // serve them any more.
    ~SlotServer() {
        SetEvent(stop_);
        thread_.join();
        CloseHandle(stop_);
        for (KVBHostCallSlot& slot : slots_)
            vlm::CloseHostCallSlot(slot);
    }

    KVBHostCallSlot* Slot(std::size_t k) { return &slots_[k]; }
    // Stays 0 until the thread has begun to run, so it is meaningful only once a request has been
    // served.
    DWORD ThreadId() const { return threadId_.load(); }

private:
    void Serve() {
        threadId_ = GetCurrentThreadId();
        // The stop event comes first and slot k sits at index k + 1. When several events are
        // signalled the wait reports the lowest index, so stopping wins over waiting requests. One
        // wait takes at most 64 handles, which limits a server to 63 slots.
        std::vector<HANDLE> waits{stop_};
        for (const KVBHostCallSlot& slot : slots_)
            waits.push_back(vlm::HostCallRequestEvent(slot));
        for (;;) {
            DWORD which =
                WaitForMultipleObjects(static_cast<DWORD>(waits.size()), waits.data(), FALSE, INFINITE);
            // The second test also catches a failed wait, whose result WAIT_FAILED lies far above
            // the valid range.
            if (which == WAIT_OBJECT_0 || which >= WAIT_OBJECT_0 + waits.size())
                return;
            // Takes off the place of the stop event: a result of WAIT_OBJECT_0 + 3 means slot 2.
            std::size_t k = which - WAIT_OBJECT_0 - 1;
            vlm::ServeHostCallSlot(slots_[k],
                                   [&](void* request, LONG argument) { handler_(k, request, argument); });
        }
    }

    std::vector<KVBHostCallSlot> slots_;
    Handler handler_;
    HANDLE stop_ = nullptr;
    std::atomic<DWORD> threadId_{0};
    std::thread thread_;
};

// The zero timeout makes this a test and not a wait, but it still takes the signal of an
// auto-reset event. Asking twice therefore tells the two kinds of event apart.
bool IsSignalled(DWORD event) {
    return WaitForSingleObject(reinterpret_cast<HANDLE>(static_cast<uintptr_t>(event)), 0) == WAIT_OBJECT_0;
}

TEST(HostCallSlot, OpensEachEventInItsStartingStateAndKind) {
    KVBHostCallSlot slot;
    ASSERT_TRUE(vlm::OpenHostCallSlot(slot));
    struct Case {
        const char* name;
        DWORD event;
        bool first, second; // signalled on two waits in a row: auto-reset events are taken by the first
    };
    const Case cases[] = {
        {"free: signalled, auto-reset", slot.freeEvent, true, false},
        {"request: not signalled", slot.requestEvent, false, false},
        {"done: signalled, manual-reset", slot.doneEvent, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsSignalled(c.event), c.first);
        EXPECT_EQ(IsSignalled(c.event), c.second);
    }
    EXPECT_EQ(slot.busy, 0);
    EXPECT_EQ(slot.argument, 0);
    EXPECT_EQ(slot.request, nullptr);
    vlm::CloseHostCallSlot(slot);
    EXPECT_EQ(slot.freeEvent, 0u);
}

TEST(HostCallSlot, CallerWaitsUntilTheServerHasRunItsRequestAndFindsTheSlotClearedAfter) {
    HANDLE entered = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE gate = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    struct Seen {
        void* request = nullptr;
        LONG argument = 0;
        LONG busy = 0;
        DWORD thread = 0;
    } seen;
    // Filled in after the server exists. The handler reads it by reference, and no request is made
    // before the assignment, so it never sees the null.
    KVBHostCallSlot* slot = nullptr;
    SlotServer server(3, [&](std::size_t, void* request, LONG argument) {
        seen = {request, argument, slot->busy, GetCurrentThreadId()};
        SetEvent(entered);
        // Holds the request open, so that the caller can be observed while its call is still being
        // served.
        WaitForSingleObject(gate, INFINITE);
    });
    slot = server.Slot(2);

    int block = 0;
    std::atomic<bool> returned{false};
    std::atomic<LONG> result{0};
    std::thread caller([&] {
        result = KVBCallOnHostThread(slot, &block, 0x1234);
        returned = true;
    });
    ASSERT_EQ(WaitForSingleObject(entered, INFINITE), WAIT_OBJECT_0);
    EXPECT_FALSE(returned) << "the caller came back while its request was still running";
    SetEvent(gate);
    caller.join();

    // The caller has been joined, so the handler is done with seen and it can be read here without
    // a lock.
    EXPECT_EQ(result, 1);
    EXPECT_EQ(seen.request, &block);
    EXPECT_EQ(seen.argument, 0x1234);
    EXPECT_EQ(seen.busy, 1);
    EXPECT_EQ(seen.thread, server.ThreadId());
    EXPECT_EQ(slot->busy, 0);
    EXPECT_EQ(slot->argument, 0);
    EXPECT_EQ(slot->request, nullptr);
    CloseHandle(entered);
    CloseHandle(gate);
}

TEST(HostCallSlot, ConcurrentCallersEachGetTheirOwnResult) {
    constexpr std::size_t kSlots = 3;
    constexpr int kCallersPerSlot = 3;
    constexpr int kIterations = 300;
    struct Request {
        int caller;
        int iteration;
        LONG argument = 0;
        int result = 0;
        int served = 0;
    };
    SlotServer server(kSlots, [&](std::size_t slot, void* raw, LONG argument) {
        auto* request = static_cast<Request*>(raw);
        request->argument = argument;
        // Gives each combination its own number: caller 4 in iteration 7 on slot 1 gets 400000 +
        // 70 + 1 = 400071. Iterations stay below 300, so their part never reaches the caller's.
        request->result = request->caller * 100000 + request->iteration * 10 + static_cast<int>(slot);
        ++request->served;
    });

    std::vector<std::thread> callers;
    std::atomic<int> wrong{0};
    // Nine callers share three slots, with callers 0, 3 and 6 on slot 0, so they compete for each
    // slot. The number is captured by value because the loop changes it while the threads run.
    for (int c = 0; c < static_cast<int>(kSlots) * kCallersPerSlot; ++c)
        callers.emplace_back([&, c] {
            std::size_t slot = c % kSlots;
            for (int i = 0; i < kIterations; ++i) {
                // The request lives on the caller's stack, which works because the call returns
                // only after the server is finished with it.
                Request request{c, i};
                if (KVBCallOnHostThread(server.Slot(slot), &request, c + i) != 1 ||
                    request.result != c * 100000 + i * 10 + static_cast<int>(slot) || request.served != 1 ||
                    request.argument != c + i)
                    ++wrong;
            }
        });
    for (std::thread& caller : callers)
        caller.join();
    EXPECT_EQ(wrong, 0);
}

TEST(HostCallSlot, ASlotWithoutEventsRefusesAtOnce) {
    KVBHostCallSlot closed{};
    int block = 0;
    // A refused call returns 0, where a served one returns 1, and it must come back without
    // waiting, as no thread would ever answer.
    EXPECT_EQ(KVBCallOnHostThread(nullptr, &block, 0), 0);
    EXPECT_EQ(KVBCallOnHostThread(&closed, &block, 0), 0);
    EXPECT_EQ(closed.request, nullptr);
}

} // namespace
