// ExecuterHost: what the host's script thread does with the script executer's requests
// (engine/ExecuterRequests.h), served in the slots of the script thread's call table.
//
// The model, request by request:
// - Prepare (slot 1). For each rule of the rule set, in order, two new script engines (the host's
//   KVBScriptEngine) into which the rule writes its script (its IKVBUserInterface::GenerateScript):
//   its filtering script (mask 0x1, which picks the rule's filters holder) goes to engine array 1,
//   its processing script (kProcessingMask, which picks the processing holder) to engine array 2.
//   Index i of either array is rule i; a rule that writes no script gets null entries. In a debug
//   run (the executer has a debugger) both masks carry 0x1000000 as well, so the scripts report to
//   "debug". A processing engine knows its rule: while it runs, the message it runs over has the
//   rule as its ProcessedRule (ScriptEngine.h). All the engines of one Prepare share one script
//   heap, each run with globals of its own. The rules and variables read here serve the
//   messages until the next Prepare, as the engines hold the scripts the rules wrote here.
// - Process message (slot 2). The message goes through the rules the request names with the engines
//   it carries (engine/RuleRun.h: the filtering, the matched rules appended to the caller's rule set,
//   the executer item made for them). The item becomes the request's result item, which the executer
//   queues, and its own message replaces the request's message: that is the message the caller works
//   with from then on, the one the processing changes. A caller that lets the item wait in the queue
//   therefore loads its next message into a new message object.
// - Execute message (slot 4). The item runs (its Execute); its result goes into the request, and
//   the item's Flags get kItemRun, and kItemSucceeded when that result marks success as
//   ExecuteMessage reads it (IsRuleSuccess).
// - Process queue (slot 5). The queued items run in queue order, their Flags set as above, but for
//   those that ran already (kItemRun): an item run through Execute message stays queued until the
//   next process-queue request lets it go, and is not run twice. Meanwhile the system object
//   answers that the host
//   processes its queue (GetValue kind 1), which is what an account that waits for the queue (its
//   LimitFlags 0x8) looks at.
//
// Left to the mail sources and the scheduler: the message's Account and the account given with the
// request (a source sets the one from the other), the catch flag (the sources ask the system object
// themselves and tell the host through their processing event), a rule's header-only and stream
// bits (0x20000, 0x10000: how a source reads the message before it asks), and the accounts'
// schedules and limits.
//
// RunMessage, the host's own, runs one message on the script thread through the same rule run as a
// process-message request and, when it gives an item, as a process-queue request for that item alone
// would, with the rules, engines and debugger of the last Prepare: for host code on the script thread
// that hands the thread several messages at once instead of one request at a time.
//
// Handlers run on the script thread, one request at a time; Start and Stop are called while no
// executer uses the thread.
#pragma once

#include "engine/ExecuterRequests.h"
#include "engine/RuleRun.h"
#include "framework/registration/Registrator.h"
#include "host/rules/RuleSetReader.h"
#include "host/runtime/SystemObject.h"
#include "host/script/ScriptThread.h"

namespace vlm {

class ExecuterHost {
public:
    // The categories of the processing holder (0xE00075E) without the filter, condition and helper
    // bits, so neither the filters holder (0x11) nor the debug messages holder (0x20) matches it;
    // conditions (0x14) still match through their processor bit.
    static constexpr LONG kProcessingMask = 0x0E00074E;
    static constexpr LONG kFilteringMask = 0x1;
    static constexpr LONG kDebugCalls = 0x1000000;
    // The item's Flags bits of an item that has run, and of one whose run ended in a Result that
    // marks success (the result ExecuteMessage gives).
    static constexpr LONG kItemRun = 0x1;
    static constexpr LONG kItemSucceeded = 0x2;

    using Log = RuleRunner::Log;

    // Replaces ReadRuleList, for rule sets whose variables it can reach.
    void SetRuleSetReader(RuleSetReader reader) { reader_ = std::move(reader); }
    // Gets the failed filtering runs and the items that cannot be made.
    void SetLog(Log log) { runner_.SetLog(std::move(log)); }

    // Serves the four requests on thread from now on. registrator makes the executer items;
    // systemObject (may be null) reports the queue processing.
    void Start(ScriptThread& thread, IKVBRegistrator* registrator, CKVBSystemObject* systemObject);
    // Unplugs the handlers and lets the host's objects go.
    void Stop(ScriptThread& thread);

    void Prepare(KVBPrepareRequest& request);
    void ProcessMessage(KVBProcessMessageRequest& request);
    void ExecuteMessage(KVBExecuteMessageRequest& request);
    void ProcessQueue(KVBProcessQueueRequest& request);

    // On the script thread, after a Prepare. Lets go of message once filtered, so the processing
    // parses its own copy with the caller's gone; queue (empty) carries the item and is emptied
    // again. callRules gets the matched rules as ProcessMessage's does. The item, null when no rule
    // matched or none could be made.
    ComPtr<IKVBScriptExecuterItem> RunMessage(ComPtr<IKVBMessage> message, IUnknown* callRules,
                                              IKVBScriptExecuterItemArray* queue);

private:
    // Reads the rule set with the reader and keeps what it read.
    const RuleSetContents& ReadRules(IUnknown* rules);

    RuleSetReader reader_ = ReadRuleList;
    // The rule set last read and its contents: what Prepare read serves the messages after it.
    ComPtr<IUnknown> ruleSet_;
    RuleSetContents contents_;
    // What the last Prepare filled and ran with, for RunMessage.
    ComPtr<IKVBScriptEngineArray> engines1_;
    ComPtr<IKVBScriptEngineArray> engines2_;
    ComPtr<IKVBDebugger> debugger_;
    // Makes the items with the registrator given to Start; told of each Prepare.
    RuleRunner runner_;
    ComPtr<CKVBSystemObject> systemObject_;
};

} // namespace vlm
