// The class factory Module::GetClassObject hands out: creates one class through its creator
// function; LockServer locks the module that made the factory. Holding the factory alone does
// not keep the module loaded, as on the platform.
#pragma once

#include "platform/atl/ComClass.h"
#include "platform/com/ClassFactory.h"

namespace vlm {
class ClassFactory final : public ComClass<ClassFactory, IClassFactory> {
public:
    static constexpr Aggregation aggregation = Aggregation::NotAllowed;

    ClassFactory(Module& module, CreatorFunction create) : module_(module), create_(create) {}

    // E_POINTER without ppv; the creator's result otherwise (CLASS_E_NOAGGREGATION and
    // E_NOINTERFACE included), with *ppv null on failure.
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override;
    HRESULT LockServer(BOOL lock) override;

private:
    Module& module_;
    CreatorFunction create_;
};
} // namespace vlm
