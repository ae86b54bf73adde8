// CKVBFilterCondition (coclass KVBFilterCondition), the filter group: lets a rule combine the results
// of the components of its holder with the operation in the low four bits of its Flags: 0 "AND", 1
// "AND NOT", 2 "OR", 3 "OR NOT" (any other value acts as "AND"). The rule script builds the group's
// logic around it (engine/RuleScript.h), which knows it by its category, Filters | Conditions (17);
// the component itself writes no script and its Check always holds.
//
// Its descriptor starts as "Filter Group", internal script name "FilterGroup", category 17, not
// safeable, safe, Flags 0 ("AND"). Source and SourceName are kept, saved and cloned and not used.
// Listed under "Filters" as "FilterGroup"; no "Programmable" key.
#pragma once

#include "filters/ChoicePage.h"
#include "framework/layers/CommandIds.h"
#include "framework/layers/ConditionImpl.h"
#include "framework/registration/Categories.h"

inline constexpr CLSID CLSID_KVBFilterCondition = MakeGuid("F4DBA141-0DFD-4B3F-BE43-1D76D5DECD56");

inline constexpr int IDD_KVB_FILTER_GROUP = 1064;
inline constexpr int IDC_KVB_GROUP_OPERATION = 676;
inline constexpr int IDC_KVB_GROUP_OPERATION_LABEL = 709;
inline constexpr int IDI_KVB_FILTER_GROUP = 287;

inline constexpr KVBComponentRegistration KVBFilterConditionRegistration{"Components.KVBFilterCondition.1",
                                                                         "Components.KVBFilterCondition",
                                                                         "KVBFilterCondition Class",
                                                                         KVBCategoryFilters,
                                                                         "FilterGroup",
                                                                         false};

// The "General" page: "Operation with Group Components:" "AND", "AND NOT", "OR" or "OR NOT".
class CKVBFilterConditionConfig final : public CKVBChoicePage {
public:
    CKVBFilterConditionConfig();
};

class CKVBFilterCondition final
    : public CKVBConditionImpl<CKVBFilterCondition, CLSID_KVBFilterCondition, IDI_KVB_FILTER_GROUP,
                               KVBCommandId(KVBCommandGroup::Filters, 9), KVBFilterConditionRegistration> {
public:
    static constexpr const char* helpPage = "FilterGroup";
    static constexpr LONG category = KVBCategoryFilters | KVBCategoryConditions;

    HRESULT SetupDescriptor(IKVBComponent* descriptor);

    // *result (when given) 1, whatever the value.
    HRESULT Check(VARIANT value, LONG* result) override;
    // Writes no script: registers the group as its script item; S_OK whatever the engine answers,
    // E_POINTER without an engine.
    HRESULT GenerateScript(IKVBScriptEngine* engine, LONG mask) override;
    // The "Filter Group" sheet (KVBConfigureChoice).
    HRESULT Configure(IUnknown* context, LONG* flags) override;
};
