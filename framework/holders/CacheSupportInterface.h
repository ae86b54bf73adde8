// IKVBCacheSupport: named objects kept alive between component runs; the coclass KVBCacheSupport
// implements it (CacheSupport.h). Every message and every session hands out its own cache's.
#pragma once

#include "platform/com/DispatchTable.h"

inline constexpr CLSID CLSID_KVBCacheSupport = MakeGuid("4E573F28-3511-4EF6-BC75-0FA8BEC17555");

// Names are compared as ANSI bytes, so they are case-sensitive; a null name is the empty name.
// Every operation answers S_OK.
struct IKVBCacheSupport : IDispatch {
    using BaseInterface = IDispatch;
    static constexpr IID iid = MakeGuid("9A5C2416-6034-432C-9E40-B69AC808CE70");

    // BORROWED RESULT: *value receives the cached pointer WITHOUT a reference added. It stays valid
    // only while the entry does; AddRef it to keep it. For an absent name *value is left untouched,
    // so set it to null beforehand.
    virtual HRESULT get_Item(BSTR name, IUnknown** value) = 0;
    // Stores value (null too) with a reference of the cache's own, releasing the one it replaces.
    virtual HRESULT put_Item(BSTR name, IUnknown* value) = 0;
    // Releases the entry's value; an absent name is no error.
    virtual HRESULT Remove(BSTR name) = 0;
    virtual HRESULT RemoveAll() = 0;

    // get_Item with a reference of the caller's own, for callers that hand the result on as owned,
    // as the dispatch path does with its VARIANT.
    HRESULT GetItemReference(BSTR name, IUnknown** value) {
        if (!value)
            return E_POINTER;
        *value = nullptr;
        HRESULT hr = get_Item(name, value);
        if (*value)
            (*value)->AddRef();
        return hr;
    }

protected:
    ~IKVBCacheSupport() = default;
};

template <> struct vlm::DispatchTable<IKVBCacheSupport> {
    static constexpr DispatchMember members[] = {
        DispGet<&IKVBCacheSupport::GetItemReference>("Item", 1),
        DispPut<&IKVBCacheSupport::put_Item>("Item", 1),
        DispMethod<&IKVBCacheSupport::Remove>("Remove", 2),
        DispMethod<&IKVBCacheSupport::RemoveAll>("RemoveAll", 3),
    };
};
