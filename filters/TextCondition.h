// CKVBTextCondition (coclass KVBTextCondition, registered and shown as "Simple Condition"): tests one
// message source (TextConditionScript.h) against the defined text, the descriptor's String, by the
// action and mode of the descriptor's Flags (TextConditionCheck.h), optionally negated. Its result
// goes into the script variable ScriptName + "_Retval".
//
// Settings: Flags (TextConditionCheck.h), String (placeholders "<%name%>" read the script variables
// handed over by AddVariable when the check runs), Source and SourceName (the condition layer's), and
// the custom property "RegexpFlags" of the regular-expression mode. Persisted as every condition:
// Component, Source, SourceName. Configure shows the "Simple Condition" sheet with its one page
// (TextConditionConfigDialog.h).
//
// Apartment-threaded: no locking.
#pragma once

#include "filters/TextConditionCheck.h"
#include "framework/layers/CommandIds.h"
#include "framework/layers/ConditionImpl.h"
#include "framework/registration/Categories.h"
#include "platform/com/ComError.h"

inline constexpr CLSID CLSID_KVBTextCondition = MakeGuid("EAAF1C6E-D23B-46BA-AB93-184998531EB9");
inline constexpr int IDI_KVB_TEXT_CONDITION = 230;

inline constexpr KVBComponentRegistration KVBTextConditionRegistration{
    "Components.KVBTextCondition.1", "Components.KVBTextCondition", "KVBTextCondition Class",
    KVBCategoryConditions, "SimpleCondition"};

class CKVBTextCondition final
    : public CKVBConditionImpl2<CKVBTextCondition, CLSID_KVBTextCondition, IDI_KVB_TEXT_CONDITION,
                                KVBCommandId(KVBCommandGroup::Conditions, 0), KVBTextConditionRegistration> {
public:
    static constexpr const char* helpPage = "SimpleCondition";
    static constexpr const char* caption = "Simple Condition";
    static constexpr vlm::ErrorSource errors{u"SimpleCondition", IKVBCondition::iid};
    // The descriptor's Category: the conditions' bit with the processors' (0x10 | 0x4).
    static constexpr LONG kCategory = 20;

    // RenderTitle "Simple Condition", InternalScriptName "SimpleCondition", Category 20, IsSafeable 0,
    // Safe 1.
    HRESULT SetupDescriptor(IKVBComponent* descriptor);

    // The fragment of the source (TextConditionScript.h) after the declarations of the defined text's
    // placeholder names; the variable table starts empty again. Registers the condition as its script
    // item; that registration's result. The mask is not used.
    HRESULT GenerateScript(IKVBScriptEngine* engine, LONG mask) override;
    // *result 1 when the condition holds (TextConditionCheck.h), else 0. S_OK; E_POINTER without
    // result.
    HRESULT Check(VARIANT value, LONG* result) override;
    // The sheet over Source, SourceName, Flags, String and "RegexpFlags"; after OK all are written
    // back and *flags becomes 1, else 0 and nothing changes. Nothing at all without a descriptor. S_OK.
    HRESULT Configure(IUnknown* context, LONG* flags) override;
};
