// The script thread: its window hands out the slot tables, and requests placed in them run on it.
#include "host/script/ScriptThread.h"

#include "platform/win32/MessageQueue.h"
#include "platform/win32/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

namespace {

using vlm::ScriptThread;

// The window writes the table's address through the pointer passed as wParam and answers 1.
// SendMessage returns only after the message is handled, so the address of a local is good. EXPECT
// does not stop the test, so a refusal comes back as null.
KVBHostCallSlot* TableOf(HWND window, UINT message) {
    KVBHostCallSlot* table = nullptr;
    EXPECT_EQ(SendMessageA(window, message, reinterpret_cast<WPARAM>(&table), 0), 1);
    return table;
}

TEST(ScriptThread, TheWindowHandsOutTwoTablesOfOpenSlots) {
    ScriptThread thread;
    EXPECT_EQ(thread.Window(), nullptr);
    ASSERT_EQ(thread.Start(), S_OK);
    // A second Start on a running thread succeeds without starting anything, hence S_FALSE and not
    // an error.
    EXPECT_EQ(thread.Start(), S_FALSE);
    HWND window = thread.Window();
    ASSERT_TRUE(IsWindow(window));
    EXPECT_EQ(GetWindowThreadProcessId(window, nullptr), thread.ThreadId());
    EXPECT_NE(thread.ThreadId(), GetCurrentThreadId());

    KVBHostCallSlot* spare = TableOf(window, WM_USER + 3);
    KVBHostCallSlot* calls = TableOf(window, WM_USER + 5);
    ASSERT_TRUE(spare && calls);
    EXPECT_EQ(TableOf(window, WM_USER + 5), calls) << "the same table every time";
    // Counts in slots, not bytes: if a table had 8 slots, starts 8 apart would just touch and 7
    // apart would overlap. abs is there because either table may come first in memory.
    EXPECT_GE(std::abs(calls - spare), static_cast<std::ptrdiff_t>(ScriptThread::kSlotsPerTable))
        << "the tables do not overlap";
    for (KVBHostCallSlot* table : {spare, calls})
        for (std::size_t k = 0; k < ScriptThread::kSlotsPerTable; ++k)
            EXPECT_NE(table[k].freeEvent, 0u);
    EXPECT_EQ(SendMessageA(window, WM_USER + 5, 0, 0), 0) << "nowhere to put the table";

    thread.Stop();
    EXPECT_EQ(thread.Window(), nullptr);
    EXPECT_FALSE(IsWindow(window));
    // Starts as null so that the check below can tell that nothing was written once the window is
    // gone.
    KVBHostCallSlot* after = nullptr;
    EXPECT_EQ(SendMessageA(window, WM_USER + 5, reinterpret_cast<WPARAM>(&after), 0), 0);
    EXPECT_EQ(after, nullptr);
    int block = 0;
    // calls is still used after Stop, so the table has to outlive the window; a late caller then
    // gets 0 at once instead of waiting for a thread that has ended.
    EXPECT_EQ(KVBCallOnHostThread(&calls[1], &block, 0), 0) << "the slots of a stopped thread are closed";
}

TEST(ScriptThread, RunsTasksOnItselfAndOnlyWhileRunning) {
    ScriptThread thread;
    DWORD ranOn = 0;
    const std::function<void()> task = [&] { ranOn = GetCurrentThreadId(); };
    EXPECT_FALSE(thread.RunTask(task)) << "not started";
    // Shows that the refused task did not run on the calling thread either.
    EXPECT_EQ(ranOn, 0u);
    ASSERT_EQ(thread.Start(), S_OK);
    ASSERT_TRUE(thread.RunTask(task));
    // ranOn is a plain variable; reading it here is right only because RunTask waits until the
    // task is done.
    EXPECT_EQ(ranOn, thread.ThreadId()) << "run, and on the script thread, once RunTask returns";
    bool nested = false;
    // The inner RunTask is called on the script thread. If it queued its task and waited, the
    // thread would wait for itself forever, so it has to run the task directly.
    ASSERT_TRUE(thread.RunTask([&] { nested = thread.RunTask([] {}); }));
    EXPECT_TRUE(nested) << "from the thread itself at once";
    EXPECT_EQ(SendMessageA(thread.Window(), WM_APP + 1, 0, 0), 0) << "no task, nothing run";
    thread.Stop();
    // Reset, because the earlier run left the thread's id here and a task run after Stop could not
    // be told from it.
    ranOn = 0;
    EXPECT_FALSE(thread.RunTask(task));
    EXPECT_EQ(ranOn, 0u);
}

TEST(ScriptThread, RunsEachRequestWithTheHandlerOfItsSlot) {
    ScriptThread thread;
    std::atomic<DWORD> ranOn{0};
    std::vector<std::pair<int, LONG>> ran; // (handler, argument), all on the script thread
    // Makes a handler that writes its own id into the caller's int, so each result tells which
    // handler ran. id is captured by value because it is gone when the handler runs; the rest is
    // by reference.
    auto handler = [&](int id) {
        return [&, id](void* request, LONG argument) {
            ranOn = GetCurrentThreadId();
            *static_cast<int*>(request) = id;
            ran.emplace_back(id, argument);
        };
    };
    EXPECT_TRUE(thread.SetHandler(ScriptThread::Table::Calls, 1, handler(1)));
    // kSlotsPerTable is one past the last slot, the smallest index to be refused.
    EXPECT_FALSE(thread.SetHandler(ScriptThread::Table::Calls, ScriptThread::kSlotsPerTable, handler(9)));
    ASSERT_EQ(thread.Start(), S_OK);
    EXPECT_TRUE(thread.SetHandler(ScriptThread::Table::Spare, 1, handler(2)));
    // A handler that hands its slot over to another one for the next request.
    EXPECT_TRUE(thread.SetHandler(ScriptThread::Table::Calls, 4, [&](void* request, LONG) {
        *static_cast<int*>(request) = 3;
        // Called from within the handler being replaced, so SetHandler must not wait for the slot
        // to become idle, nor destroy the closure that is still running.
        thread.SetHandler(ScriptThread::Table::Calls, 4, handler(4));
    }));
    KVBHostCallSlot* spare = TableOf(thread.Window(), WM_USER + 3);
    KVBHostCallSlot* calls = TableOf(thread.Window(), WM_USER + 5);

    struct Case {
        const char* name;
        KVBHostCallSlot* slot;
        LONG argument;
        int result; // 0: the request was not touched
    };
    // The rows run in order, and the last two depend on it: the first call on slot 4 gives 3 and
    // installs handler 4, which answers the second.
    const Case cases[] = {
        {"a handler plugged in before the start", &calls[1], 10, 1},
        {"the same slot number in the other table", &spare[1], 11, 2},
        {"a slot without a handler finishes at once", &calls[2], 12, 0},
        {"a handler replacing itself", &calls[4], 13, 3},
        {"its successor", &calls[4], 14, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int result = 0;
        // 1 means that the request was completed, which also holds for a slot without a handler;
        // there result stays 0.
        EXPECT_EQ(KVBCallOnHostThread(c.slot, &result, c.argument), 1);
        EXPECT_EQ(result, c.result);
    }
    EXPECT_EQ(ranOn, thread.ThreadId());
    // Argument 12 is absent because no handler ran, and 13 because the self-replacing handler does
    // not record its call.
    std::vector<std::pair<int, LONG>> expected{{1, 10}, {2, 11}, {4, 14}};
    EXPECT_EQ(ran, expected);
}

TEST(ScriptThread, ConcurrentCallersThroughBothTablesEachGetTheirOwnResult) {
    // caller and iteration go in; the handler fills result and servedOn before the call returns.
    struct Request {
        int caller;
        int iteration;
        int result = 0;
        DWORD servedOn = 0;
    };
    ScriptThread thread;
    constexpr int kIterations = 200;
    std::atomic<int> inHandler{0}, overlaps{0};
    for (auto table : {ScriptThread::Table::Spare, ScriptThread::Table::Calls})
        for (std::size_t k = 0; k < ScriptThread::kSlotsPerTable; ++k) {
            // Names table and slot in one number: slot 1 is 101 in Spare and 201 in Calls.
            int tag = (table == ScriptThread::Table::Spare ? 100 : 200) + static_cast<int>(k);
            thread.SetHandler(table, k, [&, tag](void* raw, LONG argument) {
                // fetch_add returns the count before the addition, so anything but 0 means that
                // another handler had not finished yet.
                if (inHandler.fetch_add(1) != 0)
                    ++overlaps;
                auto* request = static_cast<Request*>(raw);
                // Each part has its own decimal places, so a mixed-up answer shows. Caller 3 uses
                // slot 1 of Calls, tag 201; in iteration 5 the argument is 5 % 7 = 5 and the
                // result 3000000 + 5000 + 201 + 5 = 3005206.
                request->result = request->caller * 1000000 + request->iteration * 1000 + tag + argument;
                request->servedOn = GetCurrentThreadId();
                inHandler.fetch_sub(1);
            });
        }
    ASSERT_EQ(thread.Start(), S_OK);

    // Each caller asks the window for the tables itself, as a library object does; callers share
    // slots, and every slot of both tables is in use.
    constexpr int kCallers = 16;
    std::atomic<int> wrong{0};
    std::vector<std::thread> callers;
    for (int c = 0; c < kCallers; ++c)
        callers.emplace_back([&, c] {
            KVBHostCallSlot* table = nullptr;
            SendMessageA(thread.Window(), c % 2 ? WM_USER + 5 : WM_USER + 3, reinterpret_cast<WPARAM>(&table),
                         0);
            // The parity of c picks the table and c / 2 the slot, so callers 2 and 3 use slot 1 of
            // different tables.
            std::size_t k = (c / 2) % ScriptThread::kSlotsPerTable;
            int tag = (c % 2 ? 200 : 100) + static_cast<int>(k);
            for (int i = 0; i < kIterations; ++i) {
                Request request{c, i};
                // Without a table each iteration counts as wrong. Failures are gathered in an
                // atomic and checked after the join.
                if (!table || KVBCallOnHostThread(&table[k], &request, i % 7) != 1 ||
                    request.result != c * 1000000 + i * 1000 + tag + i % 7 ||
                    request.servedOn != thread.ThreadId())
                    ++wrong;
            }
        });
    // The callers use locals of this test by reference, so all must end before the counts are read
    // and the locals go.
    for (std::thread& caller : callers)
        caller.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(overlaps, 0) << "requests ran one at a time";
}

TEST(ScriptThread, StopsOnceAndStartsAgainWithANewWindow) {
    ScriptThread thread;
    ASSERT_EQ(thread.Start(), S_OK);
    HWND first = thread.Window();
    thread.Stop();
    // Stopping a stopped thread must do nothing.
    thread.Stop();
    ASSERT_EQ(thread.Start(), S_OK);
    HWND second = thread.Window();
    EXPECT_NE(second, first);
    // Set after the restart: the call below shows that slots closed by Stop are open again.
    thread.SetHandler(ScriptThread::Table::Calls, 0,
                      [](void* request, LONG) { *static_cast<int*>(request) = 7; });
    int result = 0;
    EXPECT_EQ(KVBCallOnHostThread(&TableOf(second, WM_USER + 5)[0], &result, 0), 1);
    EXPECT_EQ(result, 7);
}

} // namespace
