#include "host/broker/BrokerEventsSink.h"

#include "engine/ScriptExecuterInterfaces.h"
#include "host/rules/RuleSetReader.h"

#include <utility>

void CKVBBrokerEventsSink::Initialize(vlm::host::BrokerRules* rules, IKVBUser* account, Log log) {
    rules_ = rules;
    lease_ = rules ? rules->Assign() : vlm::host::BrokerRules::Lease();
    account_ = account;
    log_ = std::move(log);
}

HRESULT CKVBBrokerEventsSink::FilterHeader(IKVBMessage* message, IKVBRuleArray* rules, IUnknown** result,
                                           IKVBMessage** replacement) {
    if (!result || !replacement)
        return E_POINTER;
    if (!message || !rules_)
        return S_OK;
    vlm::host::BrokerRules::Filtered filtered = rules_->Filter(message, account_.Get(), rules, &lease_);
    filtered_ = {};
    if (!filtered.item)
        return S_OK;
    if (filtered.message) {
        MarkSubject(filtered.message.Get(), rules);
        *replacement = filtered.message.Detach();
    }
    filtered_ = filtered;
    return filtered.item->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(result));
}

HRESULT CKVBBrokerEventsSink::ProcessMessage(IKVBMessage*, IKVBRuleArray*, IUnknown* result, LONG flags) {
    vlm::host::BrokerRules::Filtered filtered = std::exchange(filtered_, {});
    ComPtr<IKVBScriptExecuterItem> item;
    if (!(flags & kKVBBrokerResultPresent) || !result || FAILED(QueryInterfaceTo(result, item)) || !rules_)
        return S_OK;
    // What the filtering learned about the item holds only for that item.
    if (filtered.item != item)
        filtered = {item, nullptr, false};
    if (!rules_->Process(filtered, &lease_) && log_)
        log_(2, "the processing of a message failed");
    return S_OK;
}

// The mark goes before the Subject field as it stands (encoded words stay as they are); a mark ending
// in a blank is put as it is, any other with a blank after it.
void CKVBBrokerEventsSink::MarkSubject(IKVBMessage* message, IKVBRuleArray* matched) const {
    for (const ComPtr<IKVBRule>& rule : vlm::ReadRuleList(matched).rules) {
        vlm::Bstr mark;
        if (!rule || FAILED(rule->get_SubjectMark(mark.ReleaseAndGetAddressOf())) || mark.View().empty())
            continue;
        vlm::Bstr subject;
        message->get_Header(vlm::Bstr(u"Subject").Get(), subject.ReleaseAndGetAddressOf());
        std::u16string marked(mark.View());
        if (marked.back() != u' ')
            marked += u' ';
        marked += subject.View();
        message->put_Header(vlm::Bstr(u"Subject").Get(), vlm::Bstr(marked).Get());
        return;
    }
}
