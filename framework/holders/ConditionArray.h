// KVBConditionArray: a collection of conditions (PVArray.h), registered for the host.
#pragma once

#include "framework/holders/PVArray.h"
#include "framework/layers/KindInterfaces.h"

// Binds the collection template to IKVBCondition, which the template also uses as a filter: a
// loaded object that does not answer this interface is left out of the list.
inline constexpr CLSID CLSID_KVBConditionArray = MakeGuid("28416EB6-28F6-415D-8593-938D87D0C2DB");

struct IKVBConditionArray : IKVBArrayOf<IKVBCondition> {
    static constexpr IID iid = MakeGuid("1183CE15-69AF-416B-971A-D84F6F225E4D");

protected:
    ~IKVBConditionArray() = default;
};

class CKVBConditionArray final
    : public CPvxPVArrayImpl<CKVBConditionArray, IKVBConditionArray, IKVBCondition, CLSID_KVBConditionArray> {
};
