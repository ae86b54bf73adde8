/*
 * Turns a rule's OnData event into a delivery by title, and answers S_OK even when the sender is
 * no rule.
 */
#include "host/automation/DataForwarder.h"

#include "framework/interfaces/RuleInterface.h"

namespace vlm::host {

HRESULT CKVBDataForwarder::OnData(IDispatch* rule, IDispatch*, LONG count, VARIANT names, VARIANT values,
                                  LONG*) {
    ComPtr<IKVBRule> processed;
    if (!rule || FAILED(rule->QueryInterface(IKVBRule::iid,
                                             reinterpret_cast<void**>(processed.ReleaseAndGetAddressOf()))))
        return S_OK;
    BSTR title = nullptr;
    // Must be the same property RuleTitles reads: subscribers are found by comparing the two texts
    // exactly.
    processed->get_RenderTitle(&title);
    const std::u16string name(title ? title : u"", SysStringLen(title));
    SysFreeString(title);
    application_->Deliver(name, count, names, values);
    return S_OK;
}

} // namespace vlm::host
