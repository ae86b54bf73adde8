// The interface and classes of the two test servers.
#pragma once

#include "platform/com/Persist.h"

struct IGreeter : IUnknown {
    static constexpr IID iid = MakeGuid("0E5A7C31-2B4D-4F6E-8A9B-0C1D2E3F4A5B");
    virtual HRESULT Greet(BSTR* text) = 0;
    virtual HRESULT SetName(BSTR name) = 0;
    // Creates the other server's object through the class registry.
    virtual HRESULT MakePartner(IGreeter** partner) = 0;
};

inline constexpr CLSID CLSID_TestGreeterA = MakeGuid("0E5A7C32-2B4D-4F6E-8A9B-0C1D2E3F4A5B");
inline constexpr CLSID CLSID_TestGreeterB = MakeGuid("0E5A7C33-2B4D-4F6E-8A9B-0C1D2E3F4A5B");
