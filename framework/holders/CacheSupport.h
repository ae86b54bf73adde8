// CKVBCacheSupport (coclass KVBCacheSupport): the object cache, names to owned interface pointers.
//
// Values are released outside the cache's bookkeeping, so an object whose release reaches back into
// the cache finds it consistent. Apartment-threaded: no locking. Emptied when it is destroyed.
#pragma once

#include "framework/holders/CacheSupportInterface.h"
#include "framework/text/UnknownStringTree.h"
#include "platform/atl/ComClass.h"
#include "platform/com/DispatchImpl.h"

class CKVBCacheSupport final : public vlm::ComClass<CKVBCacheSupport, vlm::DispatchImpl<IKVBCacheSupport>> {
public:
    HRESULT get_Item(BSTR name, IUnknown** value) override;
    HRESULT put_Item(BSTR name, IUnknown* value) override;
    HRESULT Remove(BSTR name) override;
    HRESULT RemoveAll() override;

    void FinalRelease() { RemoveAll(); }

private:
    CKVBUnknownStringTree<IUnknown> entries_;
};
