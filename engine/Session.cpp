/*
 * Joins a property array and a cache into one session object. Creation makes the array first and
 * the cache second; after that the item methods pass their arguments and results straight through
 * to the array, and interface requests that reach QueryInterfaceExtra go to the cache. The
 * forwarding methods do not test properties_, so they need a FinalConstruct that succeeded.
 */
#include "engine/Session.h"

#include "framework/registration/ModuleRegistrator.h"

HRESULT CKVBSession::FinalConstruct() {
    HRESULT hr =
        KVBCreateInstance(CLSID_KVBPropertyArray, IID_PPV_ARGS(properties_.ReleaseAndGetAddressOf()));
    if (FAILED(hr))
        return hr;
    return KVBCreateInstance(CLSID_KVBCacheSupport, IID_PPV_ARGS(cache_.ReleaseAndGetAddressOf()));
}

void CKVBSession::FinalRelease() {
    // The cache is still null when FinalConstruct stopped before making it. RemoveAll has to come
    // before the reference is dropped, since afterwards the session can no longer reach the cache.
    if (cache_)
        cache_->RemoveAll();
    properties_ = nullptr;
    cache_ = nullptr;
}

HRESULT CKVBSession::QueryInterfaceExtra(REFIID riid, void** ppv) {
    return vlm::QueryInterfaceFrom<IKVBCacheSupport>(cache_.Get(), riid, ppv);
}

HRESULT CKVBSession::get_InternalFlags(LONG*) {
    return E_NOTIMPL;
}

HRESULT CKVBSession::put_InternalFlags(LONG) {
    return E_NOTIMPL;
}

HRESULT CKVBSession::get_Item(LONG id, VARIANT* value) {
    return properties_->get_ItemByID(id, value);
}

HRESULT CKVBSession::put_Item(LONG id, VARIANT value) {
    return properties_->put_ItemByID(id, value);
}

HRESULT CKVBSession::get_ItemByName(BSTR name, VARIANT* value) {
    return properties_->get_ItemByName(name, value);
}

HRESULT CKVBSession::put_ItemByName(BSTR name, VARIANT value) {
    return properties_->put_ItemByName(name, value);
}

HRESULT CKVBSession::get_ItemByID(LONG id, VARIANT* value) {
    return properties_->get_ItemByID(id, value);
}

HRESULT CKVBSession::put_ItemByID(LONG id, VARIANT value) {
    return properties_->put_ItemByID(id, value);
}

// Takes a position, unlike get_Item and put_Item, whose number is an id.
HRESULT CKVBSession::RemoveItem(LONG index) {
    return properties_->RemoveItem(index);
}

HRESULT CKVBSession::RemoveItemByName(BSTR name) {
    return properties_->RemoveItemByName(name);
}

HRESULT CKVBSession::RemoveItemByID(LONG id) {
    return properties_->RemoveItemByID(id);
}

HRESULT CKVBSession::get_Size(LONG* count) {
    return properties_->get_Size(count);
}

HRESULT CKVBSession::put_Size(LONG) {
    return E_NOTIMPL;
}

HRESULT CKVBSession::Clear() {
    return properties_->Clear();
}

HRESULT CKVBSession::get_ItemName(LONG index, BSTR* name) {
    return properties_->get_ItemName(index, name);
}

HRESULT CKVBSession::put_ItemName(LONG, BSTR) {
    return E_NOTIMPL;
}
