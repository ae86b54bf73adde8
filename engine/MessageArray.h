// KVBMessageArray: an ordered list of messages (PVArray.h over IKVBMessage), which other libraries
// create by class id to hold several messages at once. Messages keep no persistent form, so they
// are left out of the array's saved forms; a loaded object that is no message is not kept.
#pragma once

#include "framework/holders/PVArray.h"
#include "framework/interfaces/MessageInterface.h"

inline constexpr CLSID CLSID_KVBMessageArray = MakeGuid("F19B6B2E-7B8E-4C8C-8558-2DBEF3146F1D");

struct IKVBMessageArray : IKVBArrayOf<IKVBMessage> {
    static constexpr IID iid = MakeGuid("565E7EAC-CDE6-4E3F-B3D1-FAF8DDDCE09F");

protected:
    ~IKVBMessageArray() = default;
};

class CKVBMessageArray final
    : public CPvxPVArrayImpl<CKVBMessageArray, IKVBMessageArray, IKVBMessage, CLSID_KVBMessageArray> {};
