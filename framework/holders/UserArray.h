// KVBUserArray: the collection of mail accounts (PVArray.h) that the host hands to components.
#pragma once

#include "framework/holders/PVArray.h"
#include "framework/interfaces/AccountInterface.h"

inline constexpr CLSID CLSID_KVBUserArray = MakeGuid("F0EC390A-A6E5-4F03-91B2-E68B0CE8BF1F");

struct IKVBUserArray : IKVBArrayOf<IKVBUser> {
    static constexpr IID iid = MakeGuid("49BB9EE7-34CF-4D96-994B-7F510B800768");

protected:
    ~IKVBUserArray() = default;
};

class CKVBUserArray final
    : public CPvxPVArrayImpl<CKVBUserArray, IKVBUserArray, IKVBUser, CLSID_KVBUserArray> {};
