// KVBUnknownArray: a collection of plain interface pointers (PVArray.h): a holder's components and
// the components a rule has registered.
#pragma once

#include "framework/holders/PVArray.h"

inline constexpr CLSID CLSID_KVBUnknownArray = MakeGuid("997CA629-054A-4DB8-9A65-7FD3A279CB46");

struct IKVBUnknownArray : IKVBArrayOf<IUnknown> {
    static constexpr IID iid = MakeGuid("8932112D-7DAE-4D1D-B5F0-9387E646410F");

protected:
    ~IKVBUnknownArray() = default;
};

class CKVBUnknownArray final
    : public CPvxPVArrayImpl<CKVBUnknownArray, IKVBUnknownArray, IUnknown, CLSID_KVBUnknownArray> {};
