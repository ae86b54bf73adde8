/*
 * Runs the executer's prepare, filter and execute requests on the script thread and turns their
 * outcome into results for the caller. Prepare must come first, since it makes the two engine
 * arrays that Filter passes along. Each request lives on the caller's stack and is captured by
 * reference, so its task must have ended when RunTask returns.
 */
#include "host/BrokerRules.h"

#include "engine/ExecuterRequests.h"
#include "host/RegistratorCreate.h"
#include "host/RuleSetVariables.h"
#include "platform/com/VariantHolder.h"

namespace vlm::host {

HRESULT BrokerRules::Prepare() {
    IKVBRegistrator* registrator = runtime_.SystemRegistrator();
    EnsureGlobalVariables(registrator, rules_.Get());
    HRESULT hr = Create(registrator, CLSID_KVBScriptEngineArray, engines1_);
    if (SUCCEEDED(hr))
        hr = Create(registrator, CLSID_KVBScriptEngineArray, engines2_);
    if (FAILED(hr))
        return hr;
    runtime_.Executer().SetRuleSetReader(ReadRulesAndVariables);
    KVBPrepareRequest request{engines1_.Get(), engines2_.Get(), rules_.Get(), nullptr};
    return runtime_.Thread().RunTask([&] { runtime_.Executer().Prepare(request); }) ? S_OK : E_UNEXPECTED;
}

BrokerRules::Filtered BrokerRules::Filter(IKVBMessage* message, IKVBUser* account, IKVBRuleArray* matched) {
    // The fields the host may set own a reference each, as the executer's do; the others are lent.
    KVBProcessMessageRequest request{engines1_.Get(), engines2_.Get(), rules_.Get(), nullptr, account,
                                     nullptr,         matched,         nullptr,      nullptr};
    KVBReplaceRequestField(request.message, message);
    runtime_.Thread().RunTask([&] { runtime_.Executer().ProcessMessage(request); });
    Filtered filtered;
    // Copied out before the request's own references are dropped, so the results stay alive.
    // request.message began as the caller's message and comes back as such unless the executer
    // replaced it.
    filtered.item = request.resultItem;
    filtered.message = request.message;
    KVBReplaceRequestField<IKVBMessage>(request.message, nullptr);
    KVBReplaceRequestField<IKVBScriptExecuterItem>(request.resultItem, nullptr);
    KVBReplaceRequestField<IUnknown>(request.extra, nullptr);
    return filtered;
}

bool BrokerRules::Process(IKVBScriptExecuterItem* item) {
    if (!item)
        return false;
    // Zeroed, so result is an empty VARIANT that VariantClear accepts even if the task did not
    // run.
    KVBExecuteMessageRequest request{};
    KVBReplaceRequestField(request.item, item);
    runtime_.Thread().RunTask([&] { runtime_.Executer().ExecuteMessage(request); });
    VariantClear(&request.result);
    KVBReplaceRequestField<IKVBScriptExecuterItem>(request.item, nullptr);
    LONG flags = 0;
    // The caller still holds item; only the request's own reference was dropped above.
    item->get_Flags(&flags);
    return (flags & ExecuterHost::kItemRun) && (flags & ExecuterHost::kItemSucceeded);
}

} // namespace vlm::host
