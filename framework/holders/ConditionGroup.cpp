/*
 * Implements a condition that answers 1 for every value, and the descriptor that marks it as a
 * group; it holds no state of its own.
 */
#include "framework/holders/ConditionGroup.h"

#include "platform/com/VariantHolder.h"

HRESULT CKVBConditionGroup::SetupDescriptor(IKVBComponent* descriptor) {
    const HRESULT hr =
        KVBSetDescriptorDefaults(descriptor, "Condition Group", "ConditionGroup", category, 0, 1);
    if (FAILED(hr))
        return hr;
    ComPtr<IKVBPropertyArray> properties;
    descriptor->get_CustomProperties(properties.ReleaseAndGetAddressOf());
    // A descriptor without custom properties is accepted: the default category is then not set,
    // and the result stays that of the defaults above.
    if (properties)
        properties->put_ItemByName(vlm::Bstr(u"DefaultCategory").Get(), *vlm::Variant(KVBCategoryConditions));
    return hr;
}

HRESULT CKVBConditionGroup::Check(VARIANT, LONG* result) {
    if (result)
        *result = 1;
    return S_OK;
}

HRESULT CKVBConditionGroup::GenerateScript(IKVBScriptEngine* engine, LONG) {
    RegisterScriptItem(engine);
    return S_OK;
}

HRESULT CKVBConditionGroup::Configure(IUnknown*, LONG* flags) {
    if (flags)
        *flags = 1;
    return S_OK;
}
