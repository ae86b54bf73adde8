// KVBConditionItemArray: a collection of condition items (PVArray.h), registered for the host.
#pragma once

#include "framework/holders/ConditionItemInterface.h"
#include "framework/holders/PVArray.h"

// Binds the collection template to IKVBConditionItem; objects read from a stream or text are
// queried for that interface before they join the list.
inline constexpr CLSID CLSID_KVBConditionItemArray = MakeGuid("390A8095-F1CE-4686-9C9C-7F624BF164D1");

struct IKVBConditionItemArray : IKVBArrayOf<IKVBConditionItem> {
    static constexpr IID iid = MakeGuid("A26CDE12-E1B0-4FEB-9089-CFB70A8A077A");

protected:
    // Protected and not virtual: clients end their use with Release and cannot delete through this
    // interface.
    ~IKVBConditionItemArray() = default;
};

class CKVBConditionItemArray final : public CPvxPVArrayImpl<CKVBConditionItemArray, IKVBConditionItemArray,
                                                            IKVBConditionItem, CLSID_KVBConditionItemArray> {
};
