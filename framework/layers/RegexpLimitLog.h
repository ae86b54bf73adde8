// KVBRegexpLimitLog: tells the host's log when Boost gave up matching one of a component's regular
// expressions (RegexpError::limit: its complexity or stack limit). The match counts as no match, as it
// always did; the log line names the rule, the component and the expression so the user can mend the
// expression. One line per component and rule-set run: a rule set runs over many messages, and the same
// expression gives up on each of them.
#pragma once

#include "framework/host/HostInterfaces.h"
#include "framework/interfaces/DebuggerInterface.h"
#include "framework/layers/ComponentInterface.h"
#include "framework/search/SearchPattern.h"

#include <string>

class KVBRegexpLimitLog {
public:
    // The script of engine's rule (its Rule, which the rule script sets) is being written: a new run.
    void Start(IKVBScriptEngine* engine);
    // Logs error (kKVBLogError, source the component's ScriptName, through KVBLogMessage) when it is a
    // limit and none was logged since Start; anything else is left to the component's trace.
    void Report(IKVBDebugger* debugger, IKVBComponent* descriptor, const vlm::RegexpError& error);

private:
    std::string rule_;
    bool logged_ = false;
};
