// One message through the prepared rules: their filtering scripts choose the rules that take it, and
// an executer item is made to run the processing scripts of those. The host's script thread serves
// the executer's process-message request (ExecuterRequests.h) with it, and runs its own batches of
// messages through it too.
//
// The filtering engines run over the message itself, in rule order, with "message", "debug" and the
// global variables registered (ScriptRun.h); a rule whose Flags have 0x2 takes no part. A rule
// matches when its run succeeds and leaves Result reading as 0 (IsRuleSuccess). The first match ends
// the filtering unless that rule's Flags have 0x1 ("continue with the next rule"). The matched rules
// are appended to the caller's rule set when it gave one (the rule array a broker filter passes
// along), through the collection members every rule set has. An engine holding the plain rule script
// is answered by ScriptRunner::RunPlainRule, which gives what its run would without running it.
//
// When a rule matched, an executer item, made through the registrator chain (the host may serve a
// class of its own), gets a copy of the message (its Message put: text, session and account), the
// debugger, the variables and the processing engines of the matched rules in rule order. Failed
// filtering runs and items that cannot be made are logged. Each matched rule adds to the process's
// component failures the components its two scripts were made without (IKVBScriptRunParts), so a
// rule that runs short is a failure of every message it takes.
#pragma once

#include "engine/ScriptExecuterInterfaces.h"
#include "engine/ScriptRun.h"
#include "framework/registration/Registrator.h"

#include <functional>
#include <span>
#include <string>
#include <vector>

namespace vlm {

// What a preparation left to run messages over. Index i of either engine array is rule i; a null
// rule or engine is passed over.
struct PreparedRules {
    std::span<const ComPtr<IKVBRule>> rules;
    IDispatch* variables = nullptr; // the global-variable array; may be null
    IKVBScriptEngineArray* filtering = nullptr;
    IKVBScriptEngineArray* processing = nullptr;
    IKVBDebugger* debugger = nullptr; // a debug run's; may be null
};

class RuleRunner {
public:
    // A rule's Flags bits that steer the filtering.
    static constexpr LONG kRuleContinues = 0x1;
    static constexpr LONG kRuleTakesNoPart = 0x2;

    using Log = std::function<void(const std::string& line)>;

    // Makes the executer items; without one no item is made.
    void SetRegistrator(IKVBRegistrator* registrator) { registrator_ = registrator; }
    void SetLog(Log log) { log_ = std::move(log); }
    // For filtering engines filled anew: which of them hold the plain rule script is read again.
    void Forget() { plainFilters_.Forget(); }

    // Filters message and makes the item for the rules that matched. The item, or null when there is
    // no message, no rule matched or no item could be made.
    ComPtr<IKVBScriptExecuterItem> Run(const PreparedRules& prepared, IKVBMessage* message,
                                       IUnknown* callRules);

private:
    // The indexes of the rules that matched, in order.
    std::vector<std::size_t> Filter(const PreparedRules& prepared, IKVBMessage* message);
    ComPtr<IKVBScriptExecuterItem> MakeItem(const PreparedRules& prepared, IKVBMessage* message,
                                            const std::vector<std::size_t>& matched);
    void Note(const std::string& line) const;

    ComPtr<IKVBRegistrator> registrator_;
    Log log_;
    // Which filtering engines hold the plain rule script, each checked once.
    PlainRuleEngines plainFilters_;
};

} // namespace vlm
