// InterfacePart<I>: an interface an object answers from a member instead of from its own bases.
//
// C++ lets one override answer every base function of the same name and parameters, so an object
// cannot give two interfaces different bodies for, say, IPersistStream::Load(IStream*) and another
// interface's Load(IStream*). The second interface then lives in a member derived from
// InterfacePart<I>, which the object hands out from QueryInterfaceExtra through Answer. The member
// shares the object's identity and reference count (its IUnknown calls go to the controlling
// unknown), so it must not outlive the object and is never deleted through I.
#pragma once

#include "platform/atl/ObjectRoot.h"

namespace vlm {
template <class I> class InterfacePart : public I {
public:
    explicit InterfacePart(ObjectRoot& owner) : owner_(owner) {}
    InterfacePart(const InterfacePart&) = delete;
    InterfacePart& operator=(const InterfacePart&) = delete;

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        return owner_.ControllingUnknown()->QueryInterface(riid, ppv);
    }
    ULONG AddRef() override { return owner_.ControllingUnknown()->AddRef(); }
    ULONG Release() override { return owner_.ControllingUnknown()->Release(); }

    // For the owner's QueryInterfaceExtra: this part for I's IID, else E_NOINTERFACE.
    HRESULT Answer(REFIID riid, void** ppv) {
        if (riid != uuidof<I>())
            return E_NOINTERFACE;
        AddRef();
        *ppv = static_cast<I*>(this);
        return S_OK;
    }

private:
    ObjectRoot& owner_;
};
} // namespace vlm
