// IKVBSession: the state that outlives one message, a property bag and an object cache for one run
// of messages through the rules; the coclass KVBSession implements it (engine/Session.h).
#pragma once

#include "platform/com/DispatchTable.h"

inline constexpr CLSID CLSID_KVBSession = MakeGuid("75A6FE6D-D4F6-4960-9059-F4C1E8C399C4");

struct IKVBSession : IDispatch {
    using BaseInterface = IDispatch;
    static constexpr IID iid = MakeGuid("C11704CA-EA62-430F-AAED-A607CD29AF11");
    // Both E_NOTIMPL.
    virtual HRESULT get_InternalFlags(LONG* flags) = 0;
    virtual HRESULT put_InternalFlags(LONG flags) = 0;

protected:
    ~IKVBSession() = default;
};

template <> struct vlm::DispatchTable<IKVBSession> {
    static constexpr DispatchMember members[] = {
        DispGet<&IKVBSession::get_InternalFlags>("InternalFlags", 1),
        DispPut<&IKVBSession::put_InternalFlags>("InternalFlags", 1),
    };
};
