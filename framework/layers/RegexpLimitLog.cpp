/*
 * Builds and logs the lines that tell a user which rule and component hit a limit. Start must run
 * first in each run: it fetches the rule name that both reports put in their prefix, and it rearms
 * the flag that holds Report to one line.
 */
#include "framework/layers/RegexpLimitLog.h"

#include "framework/host/DebugOutput.h"
#include "framework/interfaces/LogTypes.h"
#include "framework/text/BstrText.h"
#include "platform/win32/CodePage.h"

void KVBRegexpLimitLog::Start(IKVBScriptEngine* engine) {
    logged_ = false;
    rule_.clear();
    vlm::Bstr rule;
    // When there is no engine or the read fails, the name stays empty, not that of the previous
    // run.
    if (engine && SUCCEEDED(engine->get_Rule(rule.ReleaseAndGetAddressOf())))
        rule_ = vlm::WideToAnsi(rule.View());
}

// Fills scriptName as well as returning the text, so the callers can log under that name without
// asking the descriptor again. Without a descriptor both names are empty and the bracketed title
// is left out.
std::string KVBRegexpLimitLog::Prefix(IKVBComponent* descriptor, vlm::Bstr& scriptName) const {
    vlm::Bstr title;
    if (descriptor) {
        descriptor->get_ScriptName(scriptName.ReleaseAndGetAddressOf());
        descriptor->get_RenderTitle(title.ReleaseAndGetAddressOf());
    }
    const std::string shownTitle = vlm::WideToAnsi(title.View());
    return "Rule '" + rule_ + "', component '" + vlm::WideToAnsi(scriptName.View()) + "'" +
           (shownTitle.empty() ? "" : " (" + shownTitle + ")");
}

void KVBRegexpLimitLog::Report(IKVBDebugger* debugger, IKVBComponent* descriptor,
                               const vlm::RegexpError& error) {
    if (!error.limit || logged_)
        return;
    // Set only after the test for a limit, so an error of another kind does not use up the run's
    // one line.
    logged_ = true;
    vlm::Bstr scriptName;
    const std::string text = Prefix(descriptor, scriptName) + ": the regular expression '" +
                             error.expression + "' gave up (" + error.message + ") and counts as no match";
    KVBLogMessage(debugger, scriptName.Get(), KVBBstrText(text).Get(), kKVBLogError);
}

// Leaves logged_ alone, so this line neither silences Report nor is silenced by it.
void KVBRegexpLimitLog::ReportResultLimit(IKVBDebugger* debugger, IKVBComponent* descriptor,
                                          std::size_t limit) const {
    vlm::Bstr scriptName;
    const std::string text = Prefix(descriptor, scriptName) + ": the new text would pass " +
                             std::to_string(limit) + " bytes; the text stays as it was";
    KVBLogMessage(debugger, scriptName.Get(), KVBBstrText(text).Get(), kKVBLogError);
}
