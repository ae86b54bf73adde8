// CKVBConditionGroup (coclass KVBConditionGroup): the condition that always holds. A condition item
// over a group gathers further condition items in its holder, and the rule script runs them as
// alternatives: the group's category carries the group mark.
//
// Its descriptor starts as "Condition Group", internal script name "ConditionGroup", category
// Conditions | group mark (0x20000010), not safeable, safe, with the custom property
// "DefaultCategory" = 16. Everything else is the condition layer's (ConditionImpl.h).
#pragma once

#include "framework/layers/CommandIds.h"
#include "framework/layers/ConditionImpl.h"
#include "framework/registration/Categories.h"

inline constexpr CLSID CLSID_KVBConditionGroup = MakeGuid("A5DBB8B5-3FE1-4BF1-B139-FE2F50BFFD8B");

inline constexpr KVBComponentRegistration KVBConditionGroupRegistration{
    "Components.KVBConditionGroup.1", "Components.KVBConditionGroup", "ConditionGroup Class",
    KVBCategoryConditions, "ConditionGroup"};

class CKVBConditionGroup final
    : public CKVBConditionImpl<CKVBConditionGroup, CLSID_KVBConditionGroup, 299,
                               KVBCommandId(KVBCommandGroup::Processors, 20), KVBConditionGroupRegistration> {
public:
    static constexpr const char* helpPage = "ConditionGroup";
    static constexpr LONG category = KVBCategoryConditions | 0x20000000;

    HRESULT SetupDescriptor(IKVBComponent* descriptor);

    // *result (when given) 1, whatever the value.
    HRESULT Check(VARIANT value, LONG* result) override;
    // Writes no script: registers the group as its script item; S_OK whatever the engine answers.
    HRESULT GenerateScript(IKVBScriptEngine* engine, LONG mask) override;
    // Nothing to configure: *flags (when given) 1.
    HRESULT Configure(IUnknown* context, LONG* flags) override;
};
