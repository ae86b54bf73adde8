// CKVBSession (coclass KVBSession): the state that outlives one message (SessionInterface.h).
//
// The session keeps no state itself. Its IKVBPropertyArray forwards to an inner KVBPropertyArray and
// its IKVBCacheSupport is the inner KVBCacheSupport's own interface; both inner objects are created
// through the module registrator when the session is, and the session's creation fails with the
// registrator's result when either cannot be made. IDispatch is the IKVBSession part. The cache
// interface handed out is the cache's identity, not the session's: it keeps only the cache alive.
//
// Ending the session empties its cache first, so cached objects are released then even while
// someone still holds the cache.
#pragma once

#include "framework/holders/CacheSupportInterface.h"
#include "framework/interfaces/SessionInterface.h"
#include "framework/persistence/PropertyArrayInterface.h"
#include "platform/atl/ComClass.h"
#include "platform/com/DispatchImpl.h"

class CKVBSession final : public vlm::ComClass<CKVBSession, vlm::DispatchImpl<IKVBSession>,
                                               vlm::DispatchImpl<IKVBPropertyArray>> {
public:
    HRESULT FinalConstruct();
    void FinalRelease();
    // IKVBCacheSupport from the inner cache.
    HRESULT QueryInterfaceExtra(REFIID riid, void** ppv);

    HRESULT get_InternalFlags(LONG* flags) override;
    HRESULT put_InternalFlags(LONG flags) override;

    // Item get / put take the index as an id: the inner array's ItemByID pair.
    HRESULT get_Item(LONG id, VARIANT* value) override;
    HRESULT put_Item(LONG id, VARIANT value) override;
    HRESULT get_ItemByName(BSTR name, VARIANT* value) override;
    HRESULT put_ItemByName(BSTR name, VARIANT value) override;
    HRESULT get_ItemByID(LONG id, VARIANT* value) override;
    HRESULT put_ItemByID(LONG id, VARIANT value) override;
    HRESULT RemoveItem(LONG index) override;
    HRESULT RemoveItemByName(BSTR name) override;
    HRESULT RemoveItemByID(LONG id) override;
    HRESULT get_Size(LONG* count) override;
    HRESULT put_Size(LONG count) override; // E_NOTIMPL
    HRESULT Clear() override;
    HRESULT get_ItemName(LONG index, BSTR* name) override;
    HRESULT put_ItemName(LONG index, BSTR name) override; // E_NOTIMPL

private:
    ComPtr<IKVBPropertyArray> properties_;
    ComPtr<IKVBCacheSupport> cache_;
};
