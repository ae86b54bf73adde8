// IClassFactory: what a library's DllGetClassObject hands out for each class it serves.
#pragma once

#include "platform/com/Unknown.h"

struct IClassFactory : IUnknown {
    static constexpr IID iid = MakeGuid("00000001-0000-0000-C000-000000000046");
    // A new object answering riid. With an outer unknown the object is created for aggregation:
    // riid must then be IID_IUnknown (the new object's non-delegating unknown), and a class that
    // cannot be aggregated fails with CLASS_E_NOAGGREGATION.
    virtual HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) = 0;
    // TRUE keeps the server loaded until a matching FALSE, whether or not objects are alive.
    virtual HRESULT LockServer(BOOL lock) = 0;

protected:
    ~IClassFactory() = default;
};

inline constexpr IID IID_IClassFactory = IClassFactory::iid;

// The two entry points every in-process server exports.
using LPFNGETCLASSOBJECT = HRESULT (*)(REFCLSID clsid, REFIID iid, void** ppv);
using LPFNCANUNLOADNOW = HRESULT (*)();
