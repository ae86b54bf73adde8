// One thread on which the broker's rules run for the sessions it is given: a script thread, the
// executer that serves it, the engines the rules wrote their scripts into and the rule set they came
// from. The rule set's components are apartment-threaded and keep run-time state (an iterator's
// position and variables, a filter's custom properties made on first use), and a script engine's heap
// belongs to one thread, so a worker shares none of these with another: each worker beyond the first
// runs over a copy of the rule set (with a global-variable array of its own, which a rule set loaded
// from text never brings variables into).
//
// The first worker uses the host runtime's script thread and executer; the others own theirs. A worker
// on the calling thread (OnCallingThread) owns an executer but no running thread: whoever calls it runs
// the rules on its own thread, with no hand-off, one caller at a time (the script engines follow their
// heap to the thread that runs them).
#pragma once

#include "framework/interfaces/AccountInterface.h"
#include "framework/interfaces/MessageInterface.h"
#include "framework/interfaces/RuleArrayInterface.h"
#include "host/broker/BrokerPlainProcessing.h"
#include "host/script/HostRuntime.h"

#include <memory>

namespace vlm::host {

struct BrokerFiltered {
    ComPtr<IKVBScriptExecuterItem> item; // null when no rule matched
    ComPtr<IKVBMessage> message;         // the message to go on with: the item's own when it has one
    bool plainProcessing = false;        // the item's processing is plain rule scripts alone
};

class BrokerRuleWorker {
public:
    // Over the runtime's script thread and executer.
    BrokerRuleWorker(HostRuntime& runtime, IKVBRuleArray* rules);
    // Over a script thread and an executer of its own, started by Prepare.
    static std::unique_ptr<BrokerRuleWorker> WithOwnThread(HostRuntime& runtime, IKVBRuleArray* rules);
    // Over an executer of its own that runs on the thread that calls Prepare, Filter or Process.
    static std::unique_ptr<BrokerRuleWorker> OnCallingThread(HostRuntime& runtime, IKVBRuleArray* rules);
    ~BrokerRuleWorker();
    BrokerRuleWorker(const BrokerRuleWorker&) = delete;
    BrokerRuleWorker& operator=(const BrokerRuleWorker&) = delete;

    // Has the rules write their scripts; the failure when the engines cannot be made or the thread
    // does not run.
    HRESULT Prepare();
    // Runs the filters over message; the rules that matched are appended to matched (may be null).
    BrokerFiltered Filter(IKVBMessage* message, IKVBUser* account, IKVBRuleArray* matched);
    // Runs the processing of the matched rules; whether it ran and ended in success. dataListener
    // (may be null) is advised on the item's message while it runs. A processing of plain rule scripts
    // alone, which raises no events, is answered on the calling thread (BrokerPlainProcessing.h).
    bool Process(const BrokerFiltered& filtered, IVLMEvents* dataListener = nullptr);
    // After Prepare: whether every rule's processing is the plain rule script, so that a match's
    // processing runs no component.
    bool ProcessingIsPlain() const { return processingIsPlain_; }

private:
    struct OwnThread;
    BrokerRuleWorker(HostRuntime& runtime, IKVBRuleArray* rules, std::unique_ptr<OwnThread> own);
    // Runs task on the worker's thread, or at once on a worker on the calling thread.
    bool RunTask(const std::function<void()>& task);

    HostRuntime& runtime_;
    std::unique_ptr<OwnThread> own_;
    ScriptThread& thread_;
    ExecuterHost& executer_;
    ComPtr<IKVBRuleArray> rules_;
    ComPtr<IKVBScriptEngineArray> engines1_;
    ComPtr<IKVBScriptEngineArray> engines2_;
    // The processing engines holding the plain rule script, read once after Prepare.
    PlainEngines plainProcessing_;
    bool processingIsPlain_ = false;
};

} // namespace vlm::host
