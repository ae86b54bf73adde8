// CKVBStopActor (coclass KVBStopActor, "Stopper"): ends the processing of the current rule. Its
// fragment is "Stopped = true;", after "Retval = true;" when the custom property "Result" (a long,
// created as 0 when missing) is 1 and after "Retval = false;" when it is 2; other values leave the
// rule's result as it is. Its Category carries 0x2000000, so the rule writes the fragment bare at the
// Stopper's place and every later component of the rule, guarded by Stopped, is skipped.
#pragma once

#include "framework/layers/ActorImpl.h"
#include "framework/layers/CommandIds.h"
#include "framework/registration/Categories.h"

inline constexpr CLSID CLSID_KVBStopActor = MakeGuid("9044ADF7-54B4-4317-8081-5214CE6C7441");
// The rule writes a component with this Category bit bare, without its guard on Stopped.
inline constexpr LONG KVBCategoryStopFlow = 0x2000000;

inline constexpr KVBComponentRegistration KVBStopActorRegistration{
    "Components.KVBStopActor.1", "Components.KVBStopActor", "StopActor Class", KVBCategoryActors, "Stopper"};

class CKVBStopActor final
    : public CKVBActorImpl<CKVBStopActor, CLSID_KVBStopActor, 253, KVBCommandId(KVBCommandGroup::Actors, 1),
                           KVBStopActorRegistration> {
public:
    static constexpr const char* helpPage = "Stopper";

    HRESULT SetupDescriptor(IKVBComponent* descriptor);
    HRESULT GenerateScript(IKVBScriptEngine* engine, LONG mask) override;
    // The "Stopper" sheet (StopperConfig.h) over the descriptor: after OK "Result" takes the chosen
    // status and *flags becomes 1; otherwise nothing changes and *flags becomes 0.
    HRESULT Configure(IUnknown* context, LONG* flags) override;
};
