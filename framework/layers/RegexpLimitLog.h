// KVBRegexpLimitLog: tells the host's log when Boost gave up matching one of a component's regular
// expressions (RegexpError::limit: its complexity or stack limit). The match counts as no match, as it
// always did; the log line names the rule, the component and the expression so the user can mend the
// expression. One line per component and rule-set run: a rule set runs over many messages, and the same
// expression gives up on each of them. It also tells of a modifier whose new text grew past its limit.
#pragma once

#include "framework/host/HostInterfaces.h"
#include "framework/interfaces/DebuggerInterface.h"
#include "framework/layers/ComponentInterface.h"
#include "framework/search/SearchPattern.h"

#include <cstddef>
#include <string>

class KVBRegexpLimitLog {
public:
    // The script of engine's rule (its Rule, which the rule script sets) is being written: a new run.
    void Start(IKVBScriptEngine* engine);
    // Logs error (kKVBLogError, source the component's ScriptName, through KVBLogMessage) when it is a
    // limit and none was logged since Start; anything else is left to the component's trace.
    void Report(IKVBDebugger* debugger, IKVBComponent* descriptor, const vlm::RegexpError& error);
    // Logs (kKVBLogError, each time) that the component's new text would have grown past limit bytes
    // and the text stays as it was.
    void ReportResultLimit(IKVBDebugger* debugger, IKVBComponent* descriptor, std::size_t limit) const;

private:
    // "Rule 'R', component 'S' (Title)" and the component's script name.
    std::string Prefix(IKVBComponent* descriptor, vlm::Bstr& scriptName) const;

    std::string rule_;
    bool logged_ = false;
};
