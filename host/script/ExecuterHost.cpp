/*
 * Serves four kinds of request on the script thread and keeps what they share. Prepare has each
 * rule write two scripts, one for filtering and one for processing, into engines of their own.
 * ProcessMessage runs the rules over a message and hands back an executer item, which
 * ExecuteMessage or ProcessQueue then executes. RunMessage takes the same path in one call, with
 * the engines the last Prepare kept. Start must come first, and Stop undoes it.
 */
#include "host/script/ExecuterHost.h"

#include "engine/ScriptRun.h"
#include "framework/layers/UserInterface.h"
#include "host/script/ScriptEngine.h"
#include "platform/com/Bstr.h"
#include "platform/com/VariantHolder.h"

namespace vlm {
namespace {

// Wraps a typed member function as the slot's untyped handler. Nothing checks the cast from void*,
// so whoever calls the slot must pass the Request type that handle takes. The host is captured by
// reference and must live until Stop empties the slot.
template <class Request>
void Serve(ScriptThread& thread, std::size_t slot, ExecuterHost& host,
           void (ExecuterHost::*handle)(Request&)) {
    thread.SetHandler(ScriptThread::Table::Calls, slot, [&host, handle](void* request, LONG) {
        (host.*handle)(*static_cast<Request*>(request));
    });
}

enum class Processing { No, Yes };

// A new engine on heap holding the script rule writes for mask; null when the rule writes none. In a
// debug run the debugger is the engine's item "debug" already while the rule writes, so components
// that hand "debug" on (the script-language ones) find it there.
ComPtr<IKVBScriptEngine> ScriptOf(IKVBRule* rule, LONG mask, Processing processing,
                                  const std::shared_ptr<script::SharedScriptHeap>& heap,
                                  IKVBDebugger* debugger) {
    // Only a rule that offers IKVBUserInterface can write a script; for any other the answer is
    // null, as it is when no engine can be created.
    ComPtr<IKVBUserInterface> writer;
    if (!rule || FAILED(QueryInterfaceTo(rule, writer)) || !writer)
        return nullptr;
    ComPtr<CKVBScriptEngine> engine;
    if (FAILED(CreateObject(engine)))
        return nullptr;
    engine->ShareHeap(heap);
    if (debugger)
        engine->PutItemInfo(Bstr(u"debug").Get(), SCRIPTITEM_ISVISIBLE | SCRIPTITEM_ISSOURCE, debugger,
                            nullptr);
    writer->GenerateScript(engine.Get(), mask);
    if (processing == Processing::Yes)
        engine->SetProcessedRule(rule);
    return ComPtr<IKVBScriptEngine>(engine.Get());
}

// Runs item, marks it run and, when its result marks success, succeeded.
void Run(IKVBScriptExecuterItem* item, VARIANT* result) {
    // Takes the result when the caller wants none, because the success test below needs one either
    // way.
    Variant own;
    VARIANT* into = result ? result : own.Get();
    item->Execute(into);
    LONG flags = 0;
    // Read after Execute, so flags the item gained while running are kept. kItemRun is added
    // whatever Execute returned, so ProcessQueue does not try a failed item again.
    item->get_Flags(&flags);
    flags |= ExecuterHost::kItemRun;
    if (IsRuleSuccess(*into))
        flags |= ExecuterHost::kItemSucceeded;
    item->put_Flags(flags);
}

} // namespace

void ExecuterHost::Start(ScriptThread& thread, IKVBRegistrator* registrator, CKVBSystemObject* systemObject) {
    // The registrator and the system object are in place before the first slot is filled, so no
    // request finds them unset.
    runner_.SetRegistrator(registrator);
    systemObject_ = systemObject;
    Serve(thread, KVBExecuterSlotPrepare, *this, &ExecuterHost::Prepare);
    Serve(thread, KVBExecuterSlotProcessMessage, *this, &ExecuterHost::ProcessMessage);
    Serve(thread, KVBExecuterSlotExecuteMessage, *this, &ExecuterHost::ExecuteMessage);
    Serve(thread, KVBExecuterSlotProcessQueue, *this, &ExecuterHost::ProcessQueue);
}

void ExecuterHost::Stop(ScriptThread& thread) {
    // The slots are emptied before the fields their handlers use are cleared.
    for (std::size_t slot : {KVBExecuterSlotPrepare, KVBExecuterSlotProcessMessage,
                             KVBExecuterSlotExecuteMessage, KVBExecuterSlotProcessQueue})
        thread.SetHandler(ScriptThread::Table::Calls, slot, nullptr);
    runner_.SetRegistrator(nullptr);
    systemObject_ = nullptr;
    ruleSet_ = nullptr;
    contents_ = {};
    engines1_ = nullptr;
    engines2_ = nullptr;
    debugger_ = nullptr;
    runner_.Forget();
}

void ExecuterHost::Prepare(KVBPrepareRequest& request) {
    // Without both arrays nothing changes: the engines and rules of the previous Prepare stay in
    // use.
    if (!request.engines1 || !request.engines2)
        return;
    engines1_ = request.engines1;
    engines2_ = request.engines2;
    debugger_ = request.debugger;
    runner_.Forget();
    const LONG debug = request.debugger ? kDebugCalls : 0;
    // One heap for all the rules' scripts: a heap of its own would cost each engine the built-ins.
    const auto heap = std::make_shared<script::SharedScriptHeap>();
    for (const ComPtr<IKVBRule>& rule : ReadRules(request.rules).rules) {
        // put_Item is called even when ScriptOf gives null, so both arrays get one entry per rule,
        // in rule order. If the second of three rules writes no filtering script, the second entry
        // of engines1 is null and the third still belongs to the third rule.
        request.engines1->put_Item(
            ScriptOf(rule.Get(), kFilteringMask | debug, Processing::No, heap, request.debugger).Get(),
            nullptr);
        request.engines2->put_Item(
            ScriptOf(rule.Get(), kProcessingMask | debug, Processing::Yes, heap, request.debugger).Get(),
            nullptr);
    }
}

const RuleSetContents& ExecuterHost::ReadRules(IUnknown* rules) {
    // Remembers which set contents_ was read from; ProcessMessage compares this pointer to tell
    // whether it must read again.
    ruleSet_ = rules;
    contents_ = reader_(rules);
    return contents_;
}

void ExecuterHost::ProcessMessage(KVBProcessMessageRequest& request) {
    if (!request.message)
        return;
    const RuleSetContents& contents = request.rules == ruleSet_.Get() ? contents_ : ReadRules(request.rules);
    // The engines and the debugger come from the request here, not from the ones Prepare kept,
    // which serve RunMessage.
    ComPtr<IKVBScriptExecuterItem> item = runner_.Run(
        {contents.rules, contents.variables.Get(), request.engines1, request.engines2, request.debugger},
        request.message, request.callRules);
    if (!item)
        return;
    // From here the request carries the item and, if the item has one, the item's own message in
    // place of the one passed in. When the run gives no item, both fields stay as they were.
    KVBReplaceRequestField(request.resultItem, item.Get());
    ComPtr<IKVBMessage> own;
    item->get_Message(own.ReleaseAndGetAddressOf());
    if (own)
        KVBReplaceRequestField(request.message, own.Get());
}

void ExecuterHost::ExecuteMessage(KVBExecuteMessageRequest& request) {
    // Unlike ProcessQueue, this does not look at kItemRun, so an item that has run already is
    // executed again.
    if (request.item)
        Run(request.item, &request.result);
}

void ExecuterHost::ProcessQueue(KVBProcessQueueRequest& request) {
    if (!request.queue)
        return;
    // Raised around the whole loop, so a script that asks the system object for GetValue kind 1
    // while its item runs gets 1.
    if (systemObject_)
        systemObject_->SetProcessingQueue(true);
    LONG size = 0;
    // The size is read once, so items that a script appends during the loop are not reached by
    // this pass. With two items at the start and one added by the first, only indexes 0 and 1 are
    // visited.
    request.queue->get_Size(&size);
    for (LONG i = 0; i < size; ++i) {
        ComPtr<IKVBScriptExecuterItem> item;
        request.queue->get_Item(i, item.ReleaseAndGetAddressOf());
        LONG flags = 0;
        // An item whose flags cannot be read is skipped, as is one already run.
        if (item && SUCCEEDED(item->get_Flags(&flags)) && !(flags & kItemRun))
            Run(item.Get(), nullptr);
    }
    if (systemObject_)
        systemObject_->SetProcessingQueue(false);
}

ComPtr<IKVBScriptExecuterItem> ExecuterHost::RunMessage(ComPtr<IKVBMessage> message, IUnknown* callRules,
                                                        IKVBScriptExecuterItemArray* queue) {
    ComPtr<IKVBScriptExecuterItem> item = runner_.Run(
        {contents_.rules, contents_.variables.Get(), engines1_.Get(), engines2_.Get(), debugger_.Get()},
        message.Get(), callRules);
    // The item has a copy of the message, which its processing parses again: ours goes first.
    message = nullptr;
    // With a queue, the item is executed before it is returned, along with any item already
    // waiting there, and the queue is left empty. Without one, the item comes back with no
    // execution here.
    if (item && queue) {
        queue->put_Item(item.Get(), nullptr);
        KVBProcessQueueRequest run{queue, nullptr};
        ProcessQueue(run);
        queue->Clear();
    }
    return item;
}

} // namespace vlm
