#include "framework/layers/RegexpLimitLog.h"

#include "framework/host/DebugOutput.h"
#include "framework/interfaces/LogTypes.h"
#include "platform/win32/CodePage.h"

void KVBRegexpLimitLog::Start(IKVBScriptEngine* engine) {
    logged_ = false;
    rule_.clear();
    vlm::Bstr rule;
    if (engine && SUCCEEDED(engine->get_Rule(rule.ReleaseAndGetAddressOf())))
        rule_ = vlm::WideToAnsi(rule.View());
}

void KVBRegexpLimitLog::Report(IKVBDebugger* debugger, IKVBComponent* descriptor,
                               const vlm::RegexpError& error) {
    if (!error.limit || logged_)
        return;
    logged_ = true;
    vlm::Bstr scriptName;
    vlm::Bstr title;
    if (descriptor) {
        descriptor->get_ScriptName(scriptName.ReleaseAndGetAddressOf());
        descriptor->get_RenderTitle(title.ReleaseAndGetAddressOf());
    }
    const std::string shownTitle = vlm::WideToAnsi(title.View());
    const std::string text = "Rule '" + rule_ + "', component '" + vlm::WideToAnsi(scriptName.View()) + "'" +
                             (shownTitle.empty() ? "" : " (" + shownTitle + ")") +
                             ": the regular expression '" + error.expression + "' gave up (" + error.message +
                             ") and counts as no match";
    KVBLogMessage(debugger, scriptName.Get(), vlm::Bstr(vlm::AnsiToWide(text)).Get(), kKVBLogError);
}
