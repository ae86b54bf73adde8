/*
 * Runs a session's rules in two steps: Filter matches a message against the rule set, and Process
 * runs the processing of the item that matched. Prepare has to come first, as it creates the
 * engine arrays both steps depend on and notes which processing engines are plain. The work goes
 * through RunTask to the runtime's shared script thread, to a thread of the worker's own, or
 * straight to the calling thread. Process skips RunTask when the plain shortcut can do the job.
 */
#include "host/broker/BrokerRuleWorker.h"

#include "engine/ExecuterRequests.h"
#include "framework/registration/RegistratorCreate.h"
#include "host/broker/BrokerHandOver.h"
#include "host/rules/RuleSetVariables.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/VariantHolder.h"

namespace vlm::host {

// What a worker has for itself when it does not share the runtime's thread and executer; own_ is
// null for one that shares them.
struct BrokerRuleWorker::OwnThread {
    // Never started for a worker on the calling thread: the executer's handlers are plugged into it,
    // but no request reaches them there.
    ScriptThread thread;
    // Declared after thread, so it is destroyed before it.
    ExecuterHost executer;
    bool onCallingThread = false;
};

BrokerRuleWorker::BrokerRuleWorker(HostRuntime& runtime, IKVBRuleArray* rules)
    : runtime_(runtime), thread_(runtime.Thread()), executer_(runtime.Executer()), rules_(rules) {}

// thread_ and executer_ are taken from own_, as the move has emptied the parameter; the class
// therefore has to declare own_ ahead of both.
BrokerRuleWorker::BrokerRuleWorker(HostRuntime& runtime, IKVBRuleArray* rules, std::unique_ptr<OwnThread> own)
    : runtime_(runtime), own_(std::move(own)), thread_(own_->thread), executer_(own_->executer),
      rules_(rules) {}

std::unique_ptr<BrokerRuleWorker> BrokerRuleWorker::WithOwnThread(HostRuntime& runtime,
                                                                  IKVBRuleArray* rules) {
    return std::unique_ptr<BrokerRuleWorker>(
        new BrokerRuleWorker(runtime, rules, std::make_unique<OwnThread>()));
}

std::unique_ptr<BrokerRuleWorker> BrokerRuleWorker::OnCallingThread(HostRuntime& runtime,
                                                                    IKVBRuleArray* rules) {
    auto own = std::make_unique<OwnThread>();
    own->onCallingThread = true;
    return std::unique_ptr<BrokerRuleWorker>(new BrokerRuleWorker(runtime, rules, std::move(own)));
}

// A sharing worker stops nothing, since other users may need the runtime's thread. Otherwise the
// executer goes first, while the thread it is handed has not been stopped yet.
BrokerRuleWorker::~BrokerRuleWorker() {
    if (!own_)
        return;
    own_->executer.Stop(own_->thread);
    own_->thread.Stop();
}

HRESULT BrokerRuleWorker::Prepare() {
    IKVBRegistrator* registrator = runtime_.SystemRegistrator();
    if (own_) {
        // The thread has to run before the executer is started on it. The log callback captures
        // this, so the worker must stay at its address while the executer can log.
        if (!own_->onCallingThread)
            if (HRESULT hr = own_->thread.Start(); FAILED(hr))
                return hr;
        own_->executer.SetLog([this](const std::string& line) { LogBrokerLine(runtime_, 2, line); });
        own_->executer.Start(own_->thread, registrator, runtime_.SystemObject());
    }
    EnsureGlobalVariables(registrator, rules_.Get());
    HRESULT hr = Create(registrator, CLSID_KVBScriptEngineArray, engines1_);
    if (SUCCEEDED(hr))
        hr = Create(registrator, CLSID_KVBScriptEngineArray, engines2_);
    if (FAILED(hr))
        return hr;
    executer_.SetRuleSetReader(ReadRulesAndVariables);
    KVBPrepareRequest request{engines1_.Get(), engines2_.Get(), rules_.Get(), nullptr};
    // The plain engines are looked up after the executer's Prepare and in the same task, because
    // engines2_ may only be read on the script thread. A task that could not be run leaves the
    // worker unprepared, which the caller sees as E_UNEXPECTED.
    return RunTask([&] {
        executer_.Prepare(request);
        plainProcessing_ = PlainEnginesOf(engines2_.Get());
        processingIsPlain_ = AllEnginesPlain(engines2_.Get(), plainProcessing_);
    })
               ? S_OK
               : E_UNEXPECTED;
}

// Tasks capture the caller's locals by reference, so this must not return while one is still
// running.
bool BrokerRuleWorker::RunTask(const std::function<void()>& task) {
    if (own_ && own_->onCallingThread) {
        task();
        return true;
    }
    return thread_.RunTask(task);
}

BrokerFiltered BrokerRuleWorker::Filter(IKVBMessage* message, IKVBUser* account, IKVBRuleArray* matched) {
    // The fields the host may set own a reference each, as the executer's do; the others are lent.
    KVBProcessMessageRequest request{engines1_.Get(), engines2_.Get(), rules_.Get(), nullptr, account,
                                     nullptr,         matched,         nullptr,      nullptr};
    KVBReplaceRequestField(request.message, message);
    BrokerFiltered filtered;
    // Whether the item is plain is settled here, on the script thread its engines belong to, so
    // that Process can later act on the answer from the session's thread. If the task cannot run,
    // no item comes back and Process returns false for it.
    RunTask([&] {
        executer_.ProcessMessage(request);
        filtered.plainProcessing =
            request.resultItem && RunsOnlyPlainRules(request.resultItem, plainProcessing_);
    });
    // The result takes its own references before the request's fields give theirs up. The message
    // is read back from the request because the host may have put another one there.
    filtered.item = request.resultItem;
    filtered.message = request.message;
    KVBReplaceRequestField<IKVBMessage>(request.message, nullptr);
    KVBReplaceRequestField<IKVBScriptExecuterItem>(request.resultItem, nullptr);
    KVBReplaceRequestField<IUnknown>(request.extra, nullptr);
    return filtered;
}

namespace ruleworker {

// The message's IVLMEvents connection point, or null.
ComPtr<IConnectionPoint> DataEventsOf(IKVBScriptExecuterItem* item) {
    ComPtr<IKVBMessage> message;
    ComPtr<IConnectionPointContainer> container;
    ComPtr<IConnectionPoint> point;
    if (SUCCEEDED(item->get_Message(message.ReleaseAndGetAddressOf())) && message &&
        SUCCEEDED(QueryInterfaceTo(message.Get(), container)))
        container->FindConnectionPoint(IVLMEvents::iid, point.ReleaseAndGetAddressOf());
    return point;
}

bool RanAndSucceeded(IKVBScriptExecuterItem* item) {
    LONG flags = 0;
    // flags stays 0 when the read fails, which counts as not run.
    item->get_Flags(&flags);
    return (flags & ExecuterHost::kItemRun) && (flags & ExecuterHost::kItemSucceeded);
}

} // namespace ruleworker

bool BrokerRuleWorker::Process(const BrokerFiltered& filtered, IVLMEvents* dataListener) {
    IKVBScriptExecuterItem* item = filtered.item.Get();
    if (!item)
        return false;
    // On this path dataListener is never advised. When the shortcut declines, the item is
    // untouched and takes the normal run below.
    if (filtered.plainProcessing && RunPlainProcessing(item))
        return ruleworker::RanAndSucceeded(item);
    KVBExecuteMessageRequest request{};
    KVBReplaceRequestField(request.item, item);
    RunTask([&] {
        // Advised on the worker's thread, which the message belongs to.
        ComPtr<IConnectionPoint> events = dataListener ? ruleworker::DataEventsOf(item) : nullptr;
        DWORD cookie = 0;
        // Without a connection the point is dropped, so that Unadvise is not called with a cookie
        // that was never given out; the script still runs, only unheard.
        if (events && FAILED(events->Advise(dataListener, &cookie)))
            events.Reset();
        executer_.ExecuteMessage(request);
        if (events)
            events->Unadvise(cookie);
    });
    // The returned value is released unread, since success is judged by the item's flags on both
    // paths.
    VariantClear(&request.result);
    KVBReplaceRequestField<IKVBScriptExecuterItem>(request.item, nullptr);
    return ruleworker::RanAndSucceeded(item);
}

} // namespace vlm::host
