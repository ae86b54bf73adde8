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
    const std::string text = "Rule '" + rule_ + "', " + vlm::WideToAnsi(title.View()) + " '" +
                             vlm::WideToAnsi(scriptName.View()) + "': the regular expression '" +
                             error.expression + "' gave up (" + error.message + ") and counts as no match";
    KVBLogMessage(debugger, scriptName.Get(), vlm::Bstr(vlm::AnsiToWide(text)).Get(), kKVBLogError);
}
