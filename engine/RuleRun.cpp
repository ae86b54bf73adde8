/*
 * Decides which prepared rules match a message and packs their processing scripts into an executer
 * item, which is handed back without being run here. Filter runs the filtering scripts in rule
 * order and yields indexes; the same index selects a rule, its filtering engine and its processing
 * engine, so the prepared arrays must stay parallel. A null item means no message, no match or a
 * failed creation, and only the last of these is logged.
 */
#include "engine/RuleRun.h"

#include "engine/ScriptRunParts.h"

#include "framework/interfaces/RuleArrayInterface.h"
#include "framework/registration/RegistratorCreate.h"
#include "platform/com/Bstr.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/VariantHolder.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/FailureTally.h"

#include <cstdio>

namespace vlm {
namespace {

using RuleList = IKVBArrayOf<IKVBRule>;

// A rule set's collection members, which every rule set answers under its own interface id.
ComPtr<RuleList> RuleListOf(IUnknown* ruleSet) {
    ComPtr<RuleList> list;
    void* raw = nullptr;
    // QueryInterface has already counted the reference, so Attach takes it over without adding
    // another.
    if (ruleSet && SUCCEEDED(ruleSet->QueryInterface(IKVBRuleArray::iid, &raw)) && raw)
        list.Attach(static_cast<RuleList*>(raw));
    return list;
}

ComPtr<IKVBScriptEngine> EngineAt(IKVBScriptEngineArray* engines, std::size_t index) {
    ComPtr<IKVBScriptEngine> engine;
    if (engines)
        engines->get_Item(static_cast<LONG>(index), engine.ReleaseAndGetAddressOf());
    return engine;
}

// The components that failed while the engine's script was made.
std::uint64_t FailedWhileMade(IKVBScriptEngine* engine) {
    // Counts 0 for a missing engine and for one that does not offer the interface.
    ComPtr<IKVBScriptRunParts> parts;
    return engine && SUCCEEDED(QueryInterfaceTo(engine, parts)) && parts ? parts->FailedComponents() : 0;
}

std::string TitleOf(IKVBRule* rule) {
    Bstr title;
    rule->get_RenderTitle(title.ReleaseAndGetAddressOf());
    return WideToAnsi(title.View());
}

// The error's code and, when the failing call left one, its text.
std::string FailureText(HRESULT hr) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
    std::string text = code;
    ComPtr<IErrorInfo> info;
    // GetErrorInfo also clears the thread's error object, so the text can be fetched only once per
    // failure. It answers S_FALSE when there is none, hence the exact test for S_OK; E_FAIL
    // without a text reads "0x80004005".
    if (GetErrorInfo(0, info.ReleaseAndGetAddressOf()) == S_OK && info) {
        Bstr description;
        info->GetDescription(description.ReleaseAndGetAddressOf());
        if (!description.View().empty())
            text += ": " + WideToAnsi(description.View());
    }
    return text;
}

} // namespace

ComPtr<IKVBScriptExecuterItem> RuleRunner::Run(const PreparedRules& prepared, IKVBMessage* message,
                                               IUnknown* callRules) {
    if (!message)
        return nullptr;
    const std::vector<std::size_t> matched = Filter(prepared, message);
    if (matched.empty())
        return nullptr;
    // The rule takes the message without the components its scripts were made without.
    for (std::size_t i : matched)
        if (const std::uint64_t failed = FailedWhileMade(EngineAt(prepared.filtering, i).Get()) +
                                         FailedWhileMade(EngineAt(prepared.processing, i).Get()))
            CountComponentFailure(failed);
    // The matched rules are added through the plain collection member, not put_Item2, which would
    // rename them and link them to the caller's set. This happens before the item is made, so the
    // list is filled even if that creation fails.
    if (ComPtr<RuleList> list = RuleListOf(callRules))
        for (std::size_t i : matched)
            list->put_Item(prepared.rules[i].Get(), nullptr);
    return MakeItem(prepared, message, matched);
}

std::vector<std::size_t> RuleRunner::Filter(const PreparedRules& prepared, IKVBMessage* message) {
    std::vector<std::size_t> matched;
    ScriptRunner runner(message, prepared.debugger, prepared.variables);
    for (std::size_t i = 0; i < prepared.rules.size(); ++i) {
        IKVBRule* rule = prepared.rules[i].Get();
        ComPtr<IKVBScriptEngine> engine = EngineAt(prepared.filtering, i);
        if (!rule || !engine)
            continue;
        // Stays 0 if the read fails; the rule then takes part and ends the search when it matches.
        LONG flags = 0;
        rule->get_Flags(&flags);
        if (flags & kRuleTakesNoPart)
            continue;
        Variant result;
        const HRESULT hr = plainFilters_.IsPlain(i, engine.Get())
                               ? runner.RunPlainRule(engine.Get(), result.Get())
                               : runner.Run(engine.Get(), result.Get());
        // A filter that fails counts as no match and does not stop the rules after it.
        if (FAILED(hr)) {
            Note("Rule \"" + TitleOf(rule) + "\" not filtered: " + FailureText(hr));
            continue;
        }
        if (!IsRuleSuccess(*result.Get()))
            continue;
        matched.push_back(i);
        // The first match without the continue flag ends the search: if rules 1 and 2 match and
        // only 1 continues, the result is 1 and 2, and rule 3 is not run.
        if (!(flags & kRuleContinues))
            break;
    }
    return matched;
}

ComPtr<IKVBScriptExecuterItem> RuleRunner::MakeItem(const PreparedRules& prepared, IKVBMessage* message,
                                                    const std::vector<std::size_t>& matched) {
    ComPtr<IKVBScriptExecuterItem> item;
    const HRESULT hr =
        registrator_ ? Create(registrator_.Get(), CLSID_KVBScriptExecuterItem, item) : E_UNEXPECTED;
    if (FAILED(hr)) {
        Note("No executer item for a matched message: " + FailureText(hr));
        return nullptr;
    }
    item->put_Message(message);
    item->put_Debugger(prepared.debugger);
    item->put_Variables(prepared.variables);
    // Engines are added in rule order. A matched rule without a processing engine adds nothing,
    // and the item is returned even if it holds none.
    for (std::size_t i : matched)
        if (ComPtr<IKVBScriptEngine> engine = EngineAt(prepared.processing, i))
            item->AddEngine(engine.Get());
    return item;
}

void RuleRunner::Note(const std::string& line) const {
    if (log_)
        log_(line);
}

} // namespace vlm
