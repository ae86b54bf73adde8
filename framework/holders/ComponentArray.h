// KVBComponentArray: a collection of component descriptors (PVArray.h), registered for the host.
#pragma once

#include "framework/holders/PVArray.h"
#include "framework/layers/ComponentInterface.h"

// Joins the shared array template to the component interface. The interface adds only its own id,
// and the class adds no members, taking its behaviour from CPvxPVArrayImpl with these types and
// the class id.
inline constexpr CLSID CLSID_KVBComponentArray = MakeGuid("758F2A8F-F206-4F93-8509-39C915E808CE");

struct IKVBComponentArray : IKVBArrayOf<IKVBComponent> {
    static constexpr IID iid = MakeGuid("4E70F809-024E-40F6-A524-5E87F407EA21");

protected:
    ~IKVBComponentArray() = default;
};

class CKVBComponentArray final
    : public CPvxPVArrayImpl<CKVBComponentArray, IKVBComponentArray, IKVBComponent, CLSID_KVBComponentArray> {
};
