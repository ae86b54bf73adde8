#include "host/script/ExecuterHost.h"

#include "engine/ScriptRun.h"
#include "framework/layers/UserInterface.h"
#include "host/script/ScriptEngine.h"
#include "platform/com/Bstr.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/VariantHolder.h"
#include "platform/win32/CodePage.h"

#include <cstdio>

namespace vlm {
namespace {

constexpr LONG kRuleContinues = 0x1;
constexpr LONG kRuleTakesNoPart = 0x2;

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

ComPtr<IKVBScriptEngine> EngineAt(IKVBScriptEngineArray* engines, std::size_t index) {
    ComPtr<IKVBScriptEngine> engine;
    if (engines)
        engines->get_Item(static_cast<LONG>(index), engine.ReleaseAndGetAddressOf());
    return engine;
}

std::string TitleOf(IKVBRule* rule) {
    Bstr title;
    rule->get_RenderTitle(title.ReleaseAndGetAddressOf());
    return WideToAnsi(title.View());
}

// The error's code and, when the failing call left one, its text.
std::string Describe(HRESULT hr) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
    std::string text = code;
    ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, info.ReleaseAndGetAddressOf()) == S_OK && info) {
        Bstr description;
        info->GetDescription(description.ReleaseAndGetAddressOf());
        if (!description.View().empty())
            text += ": " + WideToAnsi(description.View());
    }
    return text;
}

// Runs item, marks it run and, when its result marks success, succeeded.
void Run(IKVBScriptExecuterItem* item, VARIANT* result) {
    Variant own;
    VARIANT* into = result ? result : own.Get();
    item->Execute(into);
    LONG flags = 0;
    item->get_Flags(&flags);
    flags |= ExecuterHost::kItemRun;
    if (IsRuleSuccess(*into))
        flags |= ExecuterHost::kItemSucceeded;
    item->put_Flags(flags);
}

} // namespace

void ExecuterHost::Start(ScriptThread& thread, IKVBRegistrator* registrator, CKVBSystemObject* systemObject) {
    registrator_ = registrator;
    systemObject_ = systemObject;
    Serve(thread, KVBExecuterSlotPrepare, *this, &ExecuterHost::Prepare);
    Serve(thread, KVBExecuterSlotProcessMessage, *this, &ExecuterHost::ProcessMessage);
    Serve(thread, KVBExecuterSlotExecuteMessage, *this, &ExecuterHost::ExecuteMessage);
    Serve(thread, KVBExecuterSlotProcessQueue, *this, &ExecuterHost::ProcessQueue);
}

void ExecuterHost::Stop(ScriptThread& thread) {
    for (std::size_t slot : {KVBExecuterSlotPrepare, KVBExecuterSlotProcessMessage,
                             KVBExecuterSlotExecuteMessage, KVBExecuterSlotProcessQueue})
        thread.SetHandler(ScriptThread::Table::Calls, slot, nullptr);
    registrator_ = nullptr;
    systemObject_ = nullptr;
    ruleSet_ = nullptr;
    contents_ = {};
    engines1_ = nullptr;
    engines2_ = nullptr;
    debugger_ = nullptr;
    plainFilters_.Forget();
}

void ExecuterHost::Prepare(KVBPrepareRequest& request) {
    if (!request.engines1 || !request.engines2)
        return;
    engines1_ = request.engines1;
    engines2_ = request.engines2;
    debugger_ = request.debugger;
    plainFilters_.Forget();
    const LONG debug = request.debugger ? kDebugCalls : 0;
    // One heap for all the rules' scripts: a heap of its own would cost each engine the built-ins.
    const auto heap = std::make_shared<script::SharedScriptHeap>();
    for (const ComPtr<IKVBRule>& rule : ReadRules(request.rules).rules) {
        request.engines1->put_Item(
            ScriptOf(rule.Get(), kFilteringMask | debug, Processing::No, heap, request.debugger).Get(),
            nullptr);
        request.engines2->put_Item(
            ScriptOf(rule.Get(), kProcessingMask | debug, Processing::Yes, heap, request.debugger).Get(),
            nullptr);
    }
}

const RuleSetContents& ExecuterHost::ReadRules(IUnknown* rules) {
    ruleSet_ = rules;
    contents_ = reader_(rules);
    return contents_;
}

void ExecuterHost::ProcessMessage(KVBProcessMessageRequest& request) {
    if (!request.message)
        return;
    const RuleSetContents& contents = request.rules == ruleSet_.Get() ? contents_ : ReadRules(request.rules);
    const std::vector<std::size_t> matched = Filter(request, contents);
    if (matched.empty())
        return;
    if (request.callRules)
        for (std::size_t i : matched)
            AppendRule(request.callRules, contents.rules[i].Get());
    ComPtr<IKVBScriptExecuterItem> item = MakeItem(request, contents, matched);
    if (!item)
        return;
    KVBReplaceRequestField(request.resultItem, item.Get());
    ComPtr<IKVBMessage> own;
    item->get_Message(own.ReleaseAndGetAddressOf());
    if (own)
        KVBReplaceRequestField(request.message, own.Get());
}

std::vector<std::size_t> ExecuterHost::Filter(KVBProcessMessageRequest& request,
                                              const RuleSetContents& contents) {
    std::vector<std::size_t> matched;
    ScriptRunner runner(request.message, request.debugger, contents.variables.Get());
    for (std::size_t i = 0; i < contents.rules.size(); ++i) {
        IKVBRule* rule = contents.rules[i].Get();
        ComPtr<IKVBScriptEngine> engine = EngineAt(request.engines1, i);
        if (!rule || !engine)
            continue;
        LONG flags = 0;
        rule->get_Flags(&flags);
        if (flags & kRuleTakesNoPart)
            continue;
        Variant result;
        const HRESULT hr = plainFilters_.IsPlain(i, engine.Get())
                               ? runner.RunPlainRule(engine.Get(), result.Get())
                               : runner.Run(engine.Get(), result.Get());
        if (FAILED(hr)) {
            Note("Rule \"" + TitleOf(rule) + "\" not filtered: " + Describe(hr));
            continue;
        }
        if (!IsRuleSuccess(*result.Get()))
            continue;
        matched.push_back(i);
        if (!(flags & kRuleContinues))
            break;
    }
    return matched;
}

ComPtr<IKVBScriptExecuterItem> ExecuterHost::MakeItem(KVBProcessMessageRequest& request,
                                                      const RuleSetContents& contents,
                                                      const std::vector<std::size_t>& matched) {
    GUID clsid = CLSID_KVBScriptExecuterItem, iid = IKVBScriptExecuterItem::iid;
    ComPtr<IUnknown> made;
    HRESULT hr = registrator_ ? registrator_->CreateInstance2(&clsid, &iid, 0, made.ReleaseAndGetAddressOf())
                              : E_UNEXPECTED;
    ComPtr<IKVBScriptExecuterItem> item;
    if (made)
        made.As(item);
    if (!item) {
        Note("No executer item for a matched message: " + Describe(FAILED(hr) ? hr : E_NOINTERFACE));
        return nullptr;
    }
    item->put_Message(request.message);
    item->put_Debugger(request.debugger);
    item->put_Variables(contents.variables.Get());
    for (std::size_t i : matched)
        if (ComPtr<IKVBScriptEngine> engine = EngineAt(request.engines2, i))
            item->AddEngine(engine.Get());
    return item;
}

void ExecuterHost::ExecuteMessage(KVBExecuteMessageRequest& request) {
    if (request.item)
        Run(request.item, &request.result);
}

void ExecuterHost::ProcessQueue(KVBProcessQueueRequest& request) {
    if (!request.queue)
        return;
    if (systemObject_)
        systemObject_->SetProcessingQueue(true);
    LONG size = 0;
    request.queue->get_Size(&size);
    for (LONG i = 0; i < size; ++i) {
        ComPtr<IKVBScriptExecuterItem> item;
        request.queue->get_Item(i, item.ReleaseAndGetAddressOf());
        LONG flags = 0;
        if (item && SUCCEEDED(item->get_Flags(&flags)) && !(flags & kItemRun))
            Run(item.Get(), nullptr);
    }
    if (systemObject_)
        systemObject_->SetProcessingQueue(false);
}

ComPtr<IKVBScriptExecuterItem> ExecuterHost::RunMessage(ComPtr<IKVBMessage> message, IUnknown* callRules,
                                                        IKVBScriptExecuterItemArray* queue) {
    KVBProcessMessageRequest request{};
    request.engines1 = engines1_.Get();
    request.engines2 = engines2_.Get();
    request.rules = ruleSet_.Get();
    request.debugger = debugger_.Get();
    request.message = message.Detach();
    request.callRules = callRules;
    ProcessMessage(request);
    // The request's message is ours (or the item's, put in its place) and so is the item; the rest
    // are borrowed.
    if (request.message)
        request.message->Release();
    ComPtr<IKVBScriptExecuterItem> item;
    item.Attach(request.resultItem);
    if (item && queue) {
        queue->put_Item(item.Get(), nullptr);
        KVBProcessQueueRequest run{queue, nullptr};
        ProcessQueue(run);
        queue->Clear();
    }
    return item;
}

void ExecuterHost::Note(const std::string& line) const {
    if (log_)
        log_(line);
}

} // namespace vlm
