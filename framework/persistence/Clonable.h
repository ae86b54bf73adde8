// IKVBClonable: objects that make copies of themselves.
#pragma once

#include "platform/com/Unknown.h"

struct IKVBClonable : IUnknown {
    static constexpr IID iid = MakeGuid("385F0015-ADD0-4238-88B0-88C599798EF0");
    // A new object of the same class that has copied this one; *out (when not null) receives it.
    virtual HRESULT Clone(IUnknown** out) = 0;
    // Replaces this object's state by a copy of source's.
    virtual HRESULT CopyFrom(IUnknown* source) = 0;

protected:
    ~IKVBClonable() = default;
};

// Clone the way the system's objects do it: a new object of clsid from the library's module
// registrator, then its CopyFrom(source). *out (when given) receives the copy with CopyFrom's result;
// nothing is written when the creation fails or the copy cannot copy, whose result is answered.
HRESULT KVBCloneByCopy(REFCLSID clsid, IUnknown* source, IUnknown** out);
