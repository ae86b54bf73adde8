/*
 * Finds out which engines hold nothing but the plain rule script and does the work of such rules
 * without a script run. PlainEnginesOf collects these engines once, and the two checks compare
 * other engine arrays with that set by pointer. RunPlainProcessing then reads the item's message
 * and records the outcome in the item's flags, where a real run would leave it.
 */
#include "host/broker/BrokerPlainProcessing.h"

#include "engine/RuleScript.h"
#include "engine/ScriptRun.h"
#include "framework/interfaces/GlobalVariableInterface.h"
#include "framework/registration/Settings.h"
#include "host/script/ExecuterHost.h"
#include "platform/com/Bstr.h"
#include "platform/com/VariantHolder.h"

namespace vlm::host {

// The set holds bare pointers without references, so it is good only while something else, such as
// the array, keeps the engines alive. An engine whose code cannot be read is left out and so
// counts as not plain.
PlainEngines PlainEnginesOf(IKVBScriptEngineArray* engines) {
    PlainEngines plain;
    LONG size = 0;
    if (!engines || FAILED(engines->get_Size(&size)))
        return plain;
    for (LONG i = 0; i < size; ++i) {
        ComPtr<IKVBScriptEngine> engine;
        Bstr code;
        if (SUCCEEDED(engines->get_Item(i, engine.ReleaseAndGetAddressOf())) && engine &&
            SUCCEEDED(engine->get_Code(code.ReleaseAndGetAddressOf())) && IsPlainRuleScript(code.View()))
            plain.insert(engine.Get());
    }
    return plain;
}

// An empty array gives true, an unreadable one false.
bool AllEnginesPlain(IKVBScriptEngineArray* engines, const PlainEngines& plain) {
    LONG size = 0;
    if (!engines || FAILED(engines->get_Size(&size)))
        return false;
    for (LONG i = 0; i < size; ++i) {
        ComPtr<IKVBScriptEngine> engine;
        if (FAILED(engines->get_Item(i, engine.ReleaseAndGetAddressOf())))
            return false;
        if (engine && !plain.contains(engine.Get()))
            return false;
    }
    return true;
}

bool RunsOnlyPlainRules(IKVBScriptExecuterItem* item, const PlainEngines& plain) {
    ComPtr<IKVBScriptEngineArray> engines;
    LONG size = 0;
    if (plain.empty() || !item || FAILED(item->get_Engines(engines.ReleaseAndGetAddressOf())) || !engines ||
        FAILED(engines->get_Size(&size)) || size == 0)
        return false;
    // Stricter than AllEnginesPlain: a null entry fails here, since plain never contains null, and
    // so does an item without engines.
    for (LONG i = 0; i < size; ++i) {
        ComPtr<IKVBScriptEngine> engine;
        if (FAILED(engines->get_Item(i, engine.ReleaseAndGetAddressOf())) || !plain.contains(engine.Get()))
            return false;
    }
    ComPtr<IDispatch> variables;
    ComPtr<IKVBGlobalVariableArray> array;
    return SUCCEEDED(item->get_Variables(variables.ReleaseAndGetAddressOf())) &&
           (!variables || SUCCEEDED(QueryInterfaceTo(variables.Get(), array)));
}

bool RunPlainProcessing(IKVBScriptExecuterItem* item) {
    // Each return of false comes before the flags are touched, so the caller can still give the
    // item its normal run.
    const CKVBSettings& settings = Settings();
    if (!settings.databaseAccessFile.empty() || !settings.debugFile.empty())
        return false;
    ComPtr<IKVBMessage> message;
    ComPtr<IDispatch> text, variables;
    if (FAILED(item->get_Message(message.ReleaseAndGetAddressOf())) || !message ||
        FAILED(message->get_Message(text.ReleaseAndGetAddressOf())) || !text ||
        FAILED(item->get_Variables(variables.ReleaseAndGetAddressOf())))
        return false;
    // One plain run stands for all of them: each further one would parse what the first parsed.
    // A Result that cannot be read stays empty, which is no success.
    Variant result;
    HRESULT readOutcome = S_OK;
    if (!ScriptRunner(message.Get(), nullptr, variables.Get()).TryPlainRule(result.Get(), readOutcome))
        return false;
    LONG flags = 0;
    // The new bits are added to those already set. A rule that ran without success gets kItemRun
    // alone, and the method still returns true.
    item->get_Flags(&flags);
    flags |= ExecuterHost::kItemRun;
    if (IsRuleSuccess(*result.Get()))
        flags |= ExecuterHost::kItemSucceeded;
    item->put_Flags(flags);
    return true;
}

} // namespace vlm::host
