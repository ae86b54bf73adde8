// KVBComponentHolderArray: a rule's holders (PVArray.h).
#pragma once

#include "framework/holders/ComponentHolderInterface.h"
#include "framework/holders/PVArray.h"

// Defines a list whose entries are IKVBComponentHolder references. CPvxPVArrayImpl supplies the
// list's behaviour, so the class body is empty and the interface adds only its own iid to the
// members of IKVBArrayOf.
inline constexpr CLSID CLSID_KVBComponentHolderArray = MakeGuid("A884DA3E-91C9-428E-BDF3-E0E43E029A5D");

struct IKVBComponentHolderArray : IKVBArrayOf<IKVBComponentHolder> {
    static constexpr IID iid = MakeGuid("119858EB-7A40-4522-848C-B4C73705BA4B");

protected:
    ~IKVBComponentHolderArray() = default;
};

class CKVBComponentHolderArray final
    : public CPvxPVArrayImpl<CKVBComponentHolderArray, IKVBComponentHolderArray, IKVBComponentHolder,
                             CLSID_KVBComponentHolderArray> {};
