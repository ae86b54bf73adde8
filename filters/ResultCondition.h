// CKVBResultCondition (coclass KVBResultCondition): makes the components after it depend on whether
// the component just before it succeeded or failed. It does no work at run time: its fragment copies
// the rule's running result Retval into its own result variable, negated when the criterion (the low
// four bits of Flags) is 1, "Failed"; 0, "Succeeded", and any other value copy it as it is. The rule
// script recognises the class and runs the fragment whatever the earlier results were
// (engine/RuleScript.h).
//
// Its descriptor starts as "Result Condition", internal script name "ResultCondition", category
// Conditions | Processors (20), not safeable, safe, Flags 0. Source and SourceName are kept, saved
// and cloned and not used. Listed under "Conditions" as "ResultCondition"; no "Programmable" key.
#pragma once

#include "filters/ChoicePage.h"
#include "framework/layers/CommandIds.h"
#include "framework/layers/ConditionImpl.h"
#include "framework/layers/ResultConditionId.h"
#include "framework/registration/Categories.h"

inline constexpr int IDD_KVB_RESULT_CONDITION = 257;
inline constexpr int IDC_KVB_RESULT_CRITERION = 382;
inline constexpr int IDC_KVB_RESULT_CRITERION_LABEL = 383;
inline constexpr int IDI_KVB_RESULT_CONDITION = 268;

inline constexpr KVBComponentRegistration KVBResultConditionRegistration{"Components.KVBResultCondition.1",
                                                                         "Components.KVBResultCondition",
                                                                         "KVBResultCondition Class",
                                                                         KVBCategoryConditions,
                                                                         "ResultCondition",
                                                                         false};

// The "General" page: "Criterion is met if the last component:" "Succeeded" or "Failed".
class CKVBResultConditionConfigDialog final : public CKVBChoicePage {
public:
    CKVBResultConditionConfigDialog();
};

class CKVBResultCondition final
    : public CKVBConditionImpl<CKVBResultCondition, CLSID_KVBResultCondition, IDI_KVB_RESULT_CONDITION,
                               KVBCommandId(KVBCommandGroup::Conditions, 2), KVBResultConditionRegistration> {
public:
    static constexpr const char* helpPage = "ResultCondition";
    static constexpr LONG category = KVBCategoryConditions | KVBCategoryProcessors;

    HRESULT SetupDescriptor(IKVBComponent* descriptor);

    // Changes nothing, *result included.
    HRESULT Check(VARIANT value, LONG* result) override;
    // Appends "var K_Retval = Retval;" (K: ScriptName), with "!Retval" for the criterion 1, and
    // registers the condition as K. A K that is not a plain identifier (ASCII letters, digits and "_",
    // not starting with a digit) would carry its text into the script: then nothing is written or
    // registered, as the rule script leaves such a component out. S_OK whatever the engine answers;
    // E_POINTER without an engine, E_OUTOFMEMORY when the fragment cannot be made.
    HRESULT GenerateScript(IKVBScriptEngine* engine, LONG mask) override;
    // The "Result Condition" sheet (KVBConfigureChoice).
    HRESULT Configure(IUnknown* context, LONG* flags) override;
};
