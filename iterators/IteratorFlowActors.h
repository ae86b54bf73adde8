// The actors that steer an iterator's loop from inside it: CKVBIteratorBreak (coclass
// KVBIteratorBreak, "Iterator Stopper") writes "break;" and leaves the loop, CKVBIteratorContinue
// (coclass KVBIteratorContinue, "Next Iteration") writes "continue;" and goes on with the next item.
// Both act on the innermost loop around them; they read no setting. Their Category bits 0x4000000 and
// 0x8000000 make the rule write them bare, so inside a condition's block they act only where the
// condition holds. Outside every loop the rule's script does not compile: the script engine reports
// it, and only that rule fails. Configure has nothing to show and answers *flags 1.
#pragma once

#include "framework/layers/ActorImpl.h"
#include "framework/layers/CommandIds.h"
#include "framework/registration/Categories.h"

inline constexpr CLSID CLSID_KVBIteratorBreak = MakeGuid("AECC9CEA-2B3B-44B0-A24C-88D8F3C2FC7D");
inline constexpr CLSID CLSID_KVBIteratorContinue = MakeGuid("3B29C77E-F6B6-4E8F-BB64-35465BBC6109");
// The rule writes a component with one of these Category bits bare, without its guard on Stopped.
inline constexpr LONG KVBCategoryBreakFlow = 0x4000000;
inline constexpr LONG KVBCategoryContinueFlow = 0x8000000;

inline constexpr KVBComponentRegistration KVBIteratorBreakRegistration{
    "Components.KVBIteratorBreak.1", "Components.KVBIteratorBreak", "IteratorBreak Class", KVBCategoryActors,
    "IteratorBreak"};
inline constexpr KVBComponentRegistration KVBIteratorContinueRegistration{
    "Components.KVBIteratorContinue.1", "Components.KVBIteratorContinue", "IteratorContinue Class",
    KVBCategoryActors, "IteratorContinue"};

class CKVBIteratorBreak final
    : public CKVBActorImpl<CKVBIteratorBreak, CLSID_KVBIteratorBreak, 283,
                           KVBCommandId(KVBCommandGroup::Actors, 2), KVBIteratorBreakRegistration> {
public:
    static constexpr const char* helpPage = "IteratorBreak";

    HRESULT SetupDescriptor(IKVBComponent* descriptor);
    HRESULT GenerateScript(IKVBScriptEngine* engine, LONG mask) override;
    HRESULT Configure(IUnknown* context, LONG* flags) override;
};

class CKVBIteratorContinue final
    : public CKVBActorImpl<CKVBIteratorContinue, CLSID_KVBIteratorContinue, 284,
                           KVBCommandId(KVBCommandGroup::Actors, 3), KVBIteratorContinueRegistration> {
public:
    static constexpr const char* helpPage = "IteratorContinue";

    HRESULT SetupDescriptor(IKVBComponent* descriptor);
    HRESULT GenerateScript(IKVBScriptEngine* engine, LONG mask) override;
    HRESULT Configure(IUnknown* context, LONG* flags) override;
};
