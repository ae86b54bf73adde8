/*
 * Supplies the filter group's one-choice settings page and its component methods, which register
 * the group for scripting but test nothing.
 */
#include "filters/FilterCondition.h"

// The order of the choices is the stored format: "OR" stands at position 2 and is operation 2.
// Moving a string would change what saved groups mean.
CKVBFilterConditionConfig::CKVBFilterConditionConfig()
    : CKVBChoicePage({IDD_KVB_FILTER_GROUP,
                      IDI_KVB_FILTER_GROUP,
                      IDC_KVB_GROUP_OPERATION_LABEL,
                      "Operation with Group Components:",
                      IDC_KVB_GROUP_OPERATION,
                      {"AND", "AND NOT", "OR", "OR NOT"},
                      "html/FilterGroup.htm"}) {}

HRESULT CKVBFilterCondition::SetupDescriptor(IKVBComponent* descriptor) {
    return KVBSetDescriptorDefaults(descriptor, "Filter Group", "FilterGroup", category, 0, 1);
}

HRESULT CKVBFilterCondition::Check(VARIANT, LONG* result) {
    if (result)
        *result = 1;
    return S_OK;
}

HRESULT CKVBFilterCondition::GenerateScript(IKVBScriptEngine* engine, LONG) {
    if (!engine)
        return E_POINTER;
    RegisterScriptItem(engine);
    return S_OK;
}

HRESULT CKVBFilterCondition::Configure(IUnknown*, LONG* flags) {
    CKVBFilterConditionConfig page;
    return KVBConfigureChoice("Filter Group", Descriptor(), flags, page);
}
