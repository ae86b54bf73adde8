// The script executer against a stand-in host thread: what it hands over, when, and what it makes of
// the host's answers.
#include "engine/ScriptExecuter.h"

#include "engine/ScriptEngineArray.h"
#include "engine/ScriptExecuterItem.h"
#include "engine/ScriptExecuterItemArray.h"
#include "engine/tests/ExecuterTestHost.h"
#include "engine/tests/ExecuterTestObjects.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using Slots = std::vector<std::size_t>;

// COM offers no call for reading a reference count, so this takes one reference, gives it back and
// uses the number Release returns. The number is only meaningful while no other thread is changing
// the count, and object must not be null.
ULONG References(IKVBMessage* object) {
    object->AddRef();
    return object->Release();
}

// Starts from -1 so that a get_Size which wrote nothing cannot pass for an empty array.
LONG SizeOf(IKVBScriptEngineArray* array) {
    LONG size = -1;
    array->get_Size(&size);
    return size;
}

LONG SizeOf(IKVBScriptExecuterItemArray* array) {
    LONG size = -1;
    array->get_Size(&size);
    return size;
}

// Fixture that connects the executer with a host running on its own thread. The executer finds the
// host through the registrator, which gives out the system object, which in turn gives the window.
// A call on the executer becomes a request block, and the handler set for that slot reads and
// fills it on the host thread while the caller waits. Tests can therefore read what a handler
// noted once the call has returned. Served lists the slots in the order they were handled, 1 for a
// preparation and 2 for a message.
class ScriptExecuter : public ::testing::Test {
protected:
    void SetUp() override {
        vlm::CreateObject(systemObject);
        systemObject->window = host.Window();
        vlm::CreateObject(registrator);
        // Has to be set before an executer is created, since creation asks for the system object
        // and fails without one.
        registrator->systemObject = systemObject.Get();
        KVBSetModuleRegistrator(registrator.Get());
    }
    void TearDown() override { KVBReleaseModuleRegistrator(); }

    ComPtr<IKVBScriptExecuter> NewExecuter() {
        ComPtr<CKVBScriptExecuter> executer;
        EXPECT_EQ(vlm::CreateObject(executer), S_OK);
        // Hands out the interface, so tests use the executer as a caller would and not through its
        // class.
        return ComPtr<IKVBScriptExecuter>(executer.Get());
    }
    static ComPtr<ExecuterTestMessage> NewMessage() {
        ComPtr<ExecuterTestMessage> message;
        vlm::CreateObject(message);
        return message;
    }
    // Static, so handlers on the host thread can call it without the fixture. The flags can serve
    // as a tag by which a test recognises the item later.
    static ComPtr<IKVBScriptExecuterItem> NewItem(LONG flags = 0) {
        ComPtr<CKVBScriptExecuterItem> item;
        EXPECT_EQ(vlm::CreateObject(item), S_OK);
        item->put_Flags(flags);
        return ComPtr<IKVBScriptExecuterItem>(item.Get());
    }
    // A process-message handler that gives every message a new item.
    void HostMakesItems() {
        // The block needs a reference of its own to the new item, because the local one ends with
        // the handler and the executer reads the field afterwards.
        host.SetHandler(KVBExecuterSlotProcessMessage, [](void* raw) {
            auto* request = static_cast<KVBProcessMessageRequest*>(raw);
            ComPtr<IKVBScriptExecuterItem> item = NewItem();
            KVBReplaceRequestField(request->resultItem, item.Get());
        });
    }
    // A process-queue handler noting the queue's items.
    void HostListsQueue(std::vector<ComPtr<IKVBScriptExecuterItem>>& seen) {
        // The caller's vector is captured by reference and must outlive the handler. It is cleared
        // for each request, so it shows the latest queue and not a sum of several.
        host.SetHandler(KVBExecuterSlotProcessQueue, [&seen](void* raw) {
            auto* request = static_cast<KVBProcessQueueRequest*>(raw);
            seen.clear();
            for (LONG i = 0; i < SizeOf(request->queue); ++i) {
                ComPtr<IKVBScriptExecuterItem> item;
                request->queue->get_Item(i, item.ReleaseAndGetAddressOf());
                // Keeps a reference, so the item can still be compared after the executer has
                // emptied its queue.
                seen.push_back(item);
            }
        });
    }

    ExecuterTestThread host;
    ComPtr<ExecuterTestSystemObject> systemObject;
    ComPtr<ExecuterTestRegistrator> registrator;
    ScopedClass engineArrayClass = ScopedClass::Of<CKVBScriptEngineArray>(CLSID_KVBScriptEngineArray);
    ScopedClass itemArrayClass =
        ScopedClass::Of<CKVBScriptExecuterItemArray>(CLSID_KVBScriptExecuterItemArray);
    ScopedClass messageClass = ScopedClass::Of<ExecuterTestMessage>(CLSID_KVBMessage);
};

TEST_F(ScriptExecuter, CreationAsksTheHostForItsSystemObjectAndBothTables) {
    ComPtr<IKVBScriptExecuter> executer = NewExecuter();
    // ASSERT, because the next line reads the first entry.
    ASSERT_EQ(registrator->hostRequests.size(), 1u);
    EXPECT_EQ(registrator->hostRequests[0], IKVBSystemObject::iid);
    EXPECT_EQ(host.TableRequests(), 2);
    EXPECT_TRUE(host.Served().empty()) << "creation hands no request over";

    // The system object is taken away after the first executer was made, so only the second
    // creation meets a missing host.
    registrator->systemObject = nullptr;
    ComPtr<CKVBScriptExecuter> without;
    EXPECT_EQ(vlm::CreateObject(without), E_NOINTERFACE) << "no host, no executer";
}

// A missing window is not an error: the calls return S_OK and give neutral answers, no item, the
// caller's own message and a result of 0.
TEST_F(ScriptExecuter, WithoutAHostWindowNothingIsHandedOverAndTheCallerGetsItsMessageBack) {
    systemObject->window = nullptr;
    // This handler would make an item, so the empty item below shows that it was not called.
    HostMakesItems();
    ComPtr<IKVBScriptExecuter> executer = NewExecuter();
    EXPECT_EQ(executer->InitNew(nullptr, nullptr, 1), S_OK);
    ComPtr<ExecuterTestMessage> message = NewMessage();
    ComPtr<IKVBScriptExecuterItem> item;
    ComPtr<IKVBMessage> next;
    EXPECT_EQ(executer->ProcessMessage(nullptr, message.Get(), nullptr, item.ReleaseAndGetAddressOf(),
                                       next.ReleaseAndGetAddressOf()),
              S_OK);
    EXPECT_FALSE(item);
    EXPECT_EQ(next.Get(), static_cast<IKVBMessage*>(message.Get()));
    // Starting from -1 shows that the 0 was written by the call.
    LONG result = -1;
    EXPECT_EQ(executer->ExecuteMessage(NewItem().Get(), &result), S_OK);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(executer->ProcessQueue(), S_OK);
    EXPECT_TRUE(host.Served().empty());
}

// InitNew stores the rules and debugger and marks the executer as unprepared; the preparation
// follows at once if bInited is set, otherwise with the next ProcessMessage. The handlers note
// what each request carried, and the checks follow at the end.
TEST_F(ScriptExecuter, PreparesOnceBetweenInitNewsWithEmptiedArraysAndTheKeptRulesAndDebugger) {
    ComPtr<ExecuterTestDebugger> debugger;
    vlm::CreateObject(debugger);
    ComPtr<ExecuterTestMessage> ruleSet = NewMessage(); // any object stands for the rule set
    IUnknown* rules = static_cast<IKVBMessage*>(ruleSet.Get());
    // The two pointers are only compared, so no references are taken.
    struct Seen {
        LONG engines1 = -1, engines2 = -1;
        IUnknown* rules = nullptr;
        IKVBDebugger* debugger = nullptr;
    };
    std::vector<Seen> prepares;
    host.SetHandler(KVBExecuterSlotPrepare, [&](void* raw) {
        auto* request = static_cast<KVBPrepareRequest*>(raw);
        prepares.push_back(
            {SizeOf(request->engines1), SizeOf(request->engines2), request->rules, request->debugger});
        ComPtr<ExecuterTestEngine> engine;
        vlm::CreateObject(engine);
        // One engine goes into each array. If a later preparation got arrays that had not been
        // emptied, its sizes would read 1 instead of 0.
        request->engines1->put_Item(engine.Get(), nullptr);
        request->engines2->put_Item(engine.Get(), nullptr);
    });
    std::vector<LONG> processedWith; // engines held by array 1 at each process-message request
    host.SetHandler(KVBExecuterSlotProcessMessage, [&](void* raw) {
        processedWith.push_back(SizeOf(static_cast<KVBProcessMessageRequest*>(raw)->engines1));
    });

    ComPtr<IKVBScriptExecuter> executer = NewExecuter();
    ComPtr<ExecuterTestMessage> message = NewMessage();
    EXPECT_EQ(executer->InitNew(rules, debugger.Get(), 0), S_OK);
    EXPECT_EQ(host.Served(), Slots{}) << "InitNew without bInited hands nothing over";
    executer->ProcessMessage(nullptr, message.Get(), nullptr, nullptr, nullptr);
    executer->ProcessMessage(nullptr, message.Get(), nullptr, nullptr, nullptr);
    // Slot 1 comes from the first ProcessMessage, which had to prepare before its own slot 2. The
    // second call adds only another 2.
    EXPECT_EQ(host.Served(), (Slots{1, 2, 2})) << "the first ProcessMessage prepares, the second does not";

    EXPECT_EQ(executer->InitNew(rules, debugger.Get(), 0), S_OK);
    executer->ProcessMessage(nullptr, message.Get(), nullptr, nullptr, nullptr);
    EXPECT_EQ(executer->InitNew(nullptr, nullptr, 1), S_OK);
    // After the first three entries, InitNew with 0 and one message add 1 and 2, and InitNew with
    // 1 adds the last 1 without waiting for a message.
    EXPECT_EQ(host.Served(), (Slots{1, 2, 2, 1, 2, 1})) << "InitNew with bInited prepares at once";

    // ASSERT, because the checks below index up to the third preparation.
    ASSERT_EQ(prepares.size(), 3u);
    for (std::size_t i = 0; i < prepares.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(prepares[i].engines1, 0) << "each preparation starts from empty arrays";
        EXPECT_EQ(prepares[i].engines2, 0);
    }
    EXPECT_EQ(prepares[0].rules, rules);
    EXPECT_EQ(prepares[0].debugger, static_cast<IKVBDebugger*>(debugger.Get()));
    // Null arguments replace the stored rules and debugger; they do not mean that the earlier ones
    // are kept.
    EXPECT_EQ(prepares[2].rules, nullptr);
    EXPECT_EQ(prepares[2].debugger, nullptr);
    EXPECT_EQ(processedWith, (std::vector<LONG>{1, 1, 1})) << "process-message gets the prepared arrays";
}

// The executer holds a reference to each item the host makes until ProcessQueue hands the queue
// over. A new preparation drops the items still waiting.
TEST_F(ScriptExecuter, QueueHoldsTheHostsItemsUntilProcessedOrPreparedAgain) {
    HostMakesItems();
    std::vector<ComPtr<IKVBScriptExecuterItem>> seen;
    HostListsQueue(seen);
    IUnknown* executerSeen = nullptr;
    ComPtr<IKVBScriptExecuter> executer = NewExecuter();
    ComPtr<ExecuterTestMessage> message = NewMessage();

    // Both out pointers null: the item is queued all the same.
    executer->ProcessMessage(nullptr, message.Get(), nullptr, nullptr, nullptr);
    ComPtr<IKVBScriptExecuterItem> second;
    executer->ProcessMessage(nullptr, message.Get(), nullptr, second.ReleaseAndGetAddressOf(), nullptr);
    ASSERT_TRUE(second);
    EXPECT_EQ(executer->ProcessQueue(), S_OK);
    ASSERT_EQ(seen.size(), 2u);
    // Items are handed over in the order their messages came in, so the one made second is at
    // index 1.
    EXPECT_EQ(seen[1], second);
    EXPECT_EQ(executer->ProcessQueue(), S_OK);
    EXPECT_TRUE(seen.empty()) << "processing empties the queue";

    executer->ProcessMessage(nullptr, message.Get(), nullptr, nullptr, nullptr);
    // With 0 the executer is left unprepared, while the item queued just before is still waiting.
    EXPECT_EQ(executer->InitNew(nullptr, nullptr, 0), S_OK);
    // Forgets the earlier requests, so the empty list below speaks for ProcessQueue alone.
    host.ClearServed();
    EXPECT_EQ(executer->ProcessQueue(), S_OK);
    EXPECT_EQ(host.Served(), Slots{}) << "unprepared: ProcessQueue does nothing";
    ComPtr<IKVBScriptExecuterItem> third;
    executer->ProcessMessage(nullptr, message.Get(), nullptr, third.ReleaseAndGetAddressOf(), nullptr);
    host.SetHandler(KVBExecuterSlotProcessQueue, [&](void* raw) {
        auto* request = static_cast<KVBProcessQueueRequest*>(raw);
        executerSeen = request->executer;
        // Only the number of items matters here, so the vector is filled with that many null
        // entries.
        seen.assign(SizeOf(request->queue), nullptr);
    });
    executer->ProcessQueue();
    // Two items were queued since the last ProcessQueue, one on each side of InitNew. A size of 1
    // means the older one is gone.
    EXPECT_EQ(seen.size(), 1u) << "the preparation after InitNew dropped the item queued before it";
    EXPECT_EQ(executerSeen, static_cast<IKVBScriptExecuter*>(executer.Get()));
}

TEST_F(ScriptExecuter, ProcessMessageHandsOutTheHostsItemAndMessageAndReleasesTheRest) {
    ComPtr<ExecuterTestMessage> message = NewMessage(), replacement = NewMessage(), extra = NewMessage();
    ComPtr<ExecuterTestMessage> user = NewMessage(), callRules = NewMessage();
    // Taken before any call, so the final count shows whether a reference was left behind in a
    // request block.
    const ULONG base = References(message.Get());
    struct Case {
        const char* name;
        bool replace;
        bool makeItem;
    };
    const Case cases[] = {
        {"the host keeps the message and makes no item", false, false},
        {"the host replaces the message and makes an item", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ComPtr<IKVBScriptExecuterItem> made;
        host.SetHandler(KVBExecuterSlotProcessMessage, [&](void* raw) {
            auto* request = static_cast<KVBProcessMessageRequest*>(raw);
            EXPECT_EQ(request->message, static_cast<IKVBMessage*>(message.Get()));
            EXPECT_EQ(request->callRules, static_cast<IDispatch*>(callRules.Get()));
            // The two fields the host may fill start out as null, so a host that leaves them alone
            // hands out nothing.
            EXPECT_EQ(request->resultItem, nullptr);
            EXPECT_EQ(request->extra, nullptr);
            if (c.replace)
                KVBReplaceRequestField(request->message, static_cast<IKVBMessage*>(replacement.Get()));
            if (c.makeItem) {
                made = NewItem();
                KVBReplaceRequestField(request->resultItem, made.Get());
            }
            // This field has no matching out parameter. The executer therefore has to release what
            // the host put there, or the object would leak with each message.
            KVBReplaceRequestField(request->extra,
                                   static_cast<IUnknown*>(static_cast<IKVBMessage*>(extra.Get())));
        });
        ComPtr<IKVBScriptExecuter> executer = NewExecuter();
        // Taken anew in each case, directly before the call that must leave it unchanged.
        const ULONG extraBase = References(extra.Get());
        ComPtr<IKVBScriptExecuterItem> item;
        ComPtr<IKVBMessage> next;
        ComPtr<IDispatch> callRulesDispatch(callRules.Get());
        EXPECT_EQ(executer->ProcessMessage(nullptr, message.Get(), callRulesDispatch.Get(),
                                           item.ReleaseAndGetAddressOf(), next.ReleaseAndGetAddressOf()),
                  S_OK);
        EXPECT_EQ(item, made);
        EXPECT_EQ(next.Get(), c.replace ? static_cast<IKVBMessage*>(replacement.Get())
                                        : static_cast<IKVBMessage*>(message.Get()));
        EXPECT_EQ(References(extra.Get()), extraBase) << "the host's last field is released";
        // In the first case next is the message itself, so its reference has to go before the
        // counts are compared.
        next = nullptr;
        EXPECT_EQ(References(message.Get()), base) << "the block's references are all given back";
    }
}

// The host's 0 becomes 1 for the caller, and anything else becomes 0. The value is read as a
// number whatever its type, so the text "0" and the real 0 count too. An empty result does not,
// although Automation converts VT_EMPTY to 0. The real 1 guards against reading the integer field
// directly: its low 32 bits are 0, so it would pass for success.
TEST_F(ScriptExecuter, ExecuteMessageSucceedsOnlyForAHostResultThatReadsAsZero) {
    struct Case {
        const char* name;
        vlm::Variant result;
        LONG expected;
    };
    const Case cases[] = {
        {"the integer 0", vlm::Variant(int32_t{0}), 1},
        {"the integer 1", vlm::Variant(int32_t{1}), 0},
        {"left empty", vlm::Variant(), 0},
        {"the real 0", vlm::Variant(0.0), 1},
        {"the real 1, whose low 32 bits are 0", vlm::Variant(1.0), 0},
        {"the text 0", vlm::Variant(u"0"), 1},
        {"a text that is no number", vlm::Variant(u"no"), 0},
    };
    ComPtr<IKVBScriptExecuter> executer = NewExecuter();
    ComPtr<IKVBScriptExecuterItem> item = NewItem();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IKVBScriptExecuterItem* seen = nullptr;
        host.SetHandler(KVBExecuterSlotExecuteMessage, [&](void* raw) {
            auto* request = static_cast<KVBExecuteMessageRequest*>(raw);
            EXPECT_EQ(request->result.vt, VT_EMPTY);
            seen = request->item;
            // The block gets its own copy, so the text in a case stays with that case when the
            // block is cleared.
            VariantCopy(&request->result, c.result.Get());
        });
        LONG result = -1;
        EXPECT_EQ(executer->ExecuteMessage(item.Get(), &result), S_OK);
        EXPECT_EQ(result, c.expected);
        EXPECT_EQ(seen, item.Get());
        // A null result pointer is accepted as well; the request is made in the same way.
        EXPECT_EQ(executer->ExecuteMessage(item.Get(), nullptr), S_OK);
    }
}

// A request waits until the host thread has handled it. Made from that thread, it would wait for
// work that cannot start until the wait is over, so the four calls return an error at once.
TEST_F(ScriptExecuter, CallsFromTheHostThreadAreRefusedInsteadOfWaitingForThemselves) {
    ComPtr<IKVBScriptExecuter> executer = NewExecuter();
    std::vector<HRESULT> answers;
    LONG result = -1;
    host.SetHandler(KVBExecuterSlotProcessQueue, [&](void* raw) {
        IKVBScriptExecuter* self = static_cast<KVBProcessQueueRequest*>(raw)->executer;
        answers.push_back(self->InitNew(nullptr, nullptr, 1));
        answers.push_back(self->ProcessMessage(nullptr, nullptr, nullptr, nullptr, nullptr));
        // The result is set to 0 even when the call is refused, so the caller does not read its
        // old -1 as an answer.
        answers.push_back(self->ExecuteMessage(nullptr, &result));
        answers.push_back(self->ProcessQueue());
    });
    // Prepares first; on an unprepared executer ProcessQueue does nothing and the handler would
    // not run.
    executer->InitNew(nullptr, nullptr, 1);
    EXPECT_EQ(executer->ProcessQueue(), S_OK);
    EXPECT_EQ(answers, std::vector<HRESULT>(4, RPC_E_WRONG_THREAD));
    EXPECT_EQ(result, 0);
}

// InitNew reports the failed preparation, but ProcessMessage and ProcessQueue answer S_OK as they
// do without a host: the caller gets its message back and no item.
TEST_F(ScriptExecuter, APreparationWithoutItsArraysFailsAndHandsNothingOver) {
    registrator->refused = {CLSID_KVBScriptEngineArray};
    HostMakesItems();
    // Creation succeeds although the class is refused, because the engine arrays are made by the
    // preparation and not together with the executer.
    ComPtr<IKVBScriptExecuter> executer = NewExecuter();
    EXPECT_EQ(executer->InitNew(nullptr, nullptr, 1), CLASS_E_CLASSNOTAVAILABLE);
    ComPtr<ExecuterTestMessage> message = NewMessage();
    ComPtr<IKVBScriptExecuterItem> item;
    ComPtr<IKVBMessage> next;
    EXPECT_EQ(executer->ProcessMessage(nullptr, message.Get(), nullptr, item.ReleaseAndGetAddressOf(),
                                       next.ReleaseAndGetAddressOf()),
              S_OK);
    EXPECT_FALSE(item);
    EXPECT_EQ(next.Get(), static_cast<IKVBMessage*>(message.Get()));
    EXPECT_EQ(executer->ProcessQueue(), S_OK);
    EXPECT_EQ(host.Served(), Slots{});

    // The failure is not remembered. The executer merely stays unprepared, so the next
    // ProcessMessage tries again and then sends its own request.
    registrator->refused.clear();
    executer->ProcessMessage(nullptr, message.Get(), nullptr, nullptr, nullptr);
    EXPECT_EQ(host.Served(), (Slots{1, 2})) << "a later call prepares once the arrays can be made";
}

// Callers on several threads share one executer: each gets the item made for its own message and
// the result of its own item.
TEST_F(ScriptExecuter, SeveralCallersShareOneExecuter) {
    constexpr int kCallers = 8;
    constexpr int kCalls = 40;
    std::atomic<int> running{0}, overlaps{0};
    // Detects handlers that run at the same time: fetch_add returns the count before the addition,
    // so anything but 0 means another handler was still inside.
    auto exclusive = [&](auto&& work) {
        if (running.fetch_add(1) != 0)
            ++overlaps;
        work();
        running.fetch_sub(1);
    };
    host.SetHandler(KVBExecuterSlotProcessMessage, [&](void* raw) {
        exclusive([raw] {
            auto* request = static_cast<KVBProcessMessageRequest*>(raw);
            auto* message = static_cast<ExecuterTestMessage*>(request->message);
            // The account text carries the caller's number and the item carries it on as flags, so
            // an item given to the wrong caller can be recognised.
            ComPtr<IKVBScriptExecuterItem> item = NewItem(std::stoi(vlm::WideToAnsi(message->account)));
            KVBReplaceRequestField(request->resultItem, item.Get());
        });
    });
    host.SetHandler(KVBExecuterSlotExecuteMessage, [&](void* raw) {
        exclusive([raw] {
            auto* request = static_cast<KVBExecuteMessageRequest*>(raw);
            LONG flags = 0;
            request->item->get_Flags(&flags);
            request->result.vt = VT_I4;
            // An even number gives 0, which the executer reports as 1; an odd number gives 1,
            // which it reports as 0.
            request->result.lVal = flags % 2;
        });
    });
    // Needs no atomic: the handler writes it while ProcessQueue waits, and the test reads it after
    // that call has returned.
    LONG queued = 0;
    host.SetHandler(KVBExecuterSlotProcessQueue,
                    [&](void* raw) { queued = SizeOf(static_cast<KVBProcessQueueRequest*>(raw)->queue); });

    ComPtr<IKVBScriptExecuter> executer = NewExecuter();
    // Leaves the executer unprepared, so the callers compete for the first preparation too.
    executer->InitNew(nullptr, nullptr, 0);
    std::atomic<int> wrong{0};
    std::vector<std::thread> callers;
    // The caller's number is copied into the thread because the loop goes on counting while the
    // thread runs. The other captures are references, which stay valid because the threads are
    // joined below.
    for (int c = 0; c < kCallers; ++c)
        callers.emplace_back([&, c] {
            for (int i = 0; i < kCalls; ++i) {
                // The index stays below 40, so steps of 1000 keep the numbers of different callers
                // apart; the highest is 7039.
                const LONG id = c * 1000 + i;
                ComPtr<ExecuterTestMessage> message = NewMessage();
                message->account = vlm::AnsiToWide(std::to_string(id));
                ComPtr<IKVBScriptExecuterItem> item;
                executer->ProcessMessage(nullptr, message.Get(), nullptr, item.ReleaseAndGetAddressOf(),
                                         nullptr);
                LONG flags = -1, result = -1;
                if (item)
                    item->get_Flags(&flags);
                executer->ExecuteMessage(item.Get(), &result);
                // For 3005 the flags must read 3005 and the result 0; for 3004 the result must be
                // 1. An exchanged item fails the first check, and a result from an item of the
                // other parity fails the second.
                if (flags != id || result != (id % 2 ? 0 : 1))
                    ++wrong;
            }
        });
    // The counters are final only once the callers have ended, so the joins come before the
    // checks.
    for (std::thread& caller : callers)
        caller.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(overlaps, 0);
    executer->ProcessQueue();
    // Eight callers with 40 messages each make 320 items, so an item lost when two calls queue at
    // the same time would show up here.
    EXPECT_EQ(queued, kCallers * kCalls) << "every caller's item was queued";
}

} // namespace
