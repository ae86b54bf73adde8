// IEnumVARIANT: the enumerator behind DISPID_NEWENUM, through which scripts walk collections.
#pragma once

#include "platform/com/Variant.h"

struct IEnumVARIANT : IUnknown {
    static constexpr IID iid = MakeGuid("00020404-0000-0000-C000-000000000046");
    virtual HRESULT Next(ULONG count, VARIANT* items, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumVARIANT** out) = 0;

protected:
    ~IEnumVARIANT() = default;
};
