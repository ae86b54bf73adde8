/*
 * Stands in the chain for a library's registrator and creates the real one on first need. Setup,
 * then Initialize with a parent, must precede a successful Link. CreateLocalInstance triggers
 * Link; from then on Linked gives both creation methods the real registrator without the lock,
 * which guards the parent and the link state.
 */
#include "host/runtime/DeferredModule.h"

#include "host/runtime/HexWord.h"
#include "platform/com/ClassRegistry.h"

#include <utility>

void CKVBDeferredModule::Setup(std::string name, REFCLSID registrator, std::string library, LogFunction log) {
    name_ = std::move(name);
    registrator_ = registrator;
    library_ = std::move(library);
    log_ = std::move(log);
}

HRESULT CKVBDeferredModule::Link() {
    std::lock_guard lock(mutex_);
    // A nested call on the linking thread gets S_FALSE, while other threads wait at the mutex.
    // Once tried, the stored result is returned, so a failure is not retried.
    if (linking_ || linkResult_ != S_FALSE)
        return linking_ ? S_FALSE : linkResult_;
    // Not stored in linkResult_, so Link can still succeed once a parent is set.
    if (!parent_)
        return E_UNEXPECTED;
    linking_ = true;
    ComPtr<IKVBRegistrator> module;
    HRESULT hr = CoCreateInstance(registrator_, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_PPV_ARGS(module.ReleaseAndGetAddressOf()));
    IKVBRegistrator* local = nullptr;
    if (SUCCEEDED(hr))
        hr = module->Initialize(parent_.Get(), &local);
    if (local)
        local->Release();
    linking_ = false;
    linkResult_ = FAILED(hr) ? hr : S_OK;
    if (FAILED(hr)) {
        if (log_)
            log_("Module " + name_ + " not loaded: error " + vlm::host::HexWord(hr));
        return hr;
    }
    module_ = std::move(module);
    // Pairs with the acquire load in Linked: a thread that sees the pointer also sees the
    // initialized module. module_ is not reset afterwards, which keeps the raw pointer valid.
    linked_.store(module_.Get(), std::memory_order_release);
    return S_OK;
}

ComPtr<IKVBRegistrator> CKVBDeferredModule::Linked() {
    return ComPtr<IKVBRegistrator>(linked_.load(std::memory_order_acquire));
}

HRESULT CKVBDeferredModule::Initialize(IKVBRegistrator* pRegistrator, IKVBRegistrator** ppLocal) {
    ComPtr<IKVBRegistrator> module;
    ComPtr<IKVBRegistrator> released; // let go outside the lock
    {
        std::lock_guard lock(mutex_);
        module = module_;
        if (pRegistrator || ppLocal) {
            released = std::exchange(parent_, ComPtr<IKVBRegistrator>(pRegistrator));
            if (ppLocal) {
                AddRef();
                *ppLocal = this;
            }
        }
    }
    // Not linked yet: Link will pass on the parent recorded above.
    if (!module)
        return S_OK;
    IKVBRegistrator* local = nullptr;
    const HRESULT hr = module->Initialize(pRegistrator, ppLocal ? &local : nullptr);
    if (local)
        local->Release();
    return hr;
}

HRESULT CKVBDeferredModule::CreateInstance2(GUID* pclsid, GUID* piid, LONG bLocal, IUnknown** ppUnk) {
    if (!piid || !ppUnk)
        return E_POINTER;
    *ppUnk = nullptr;
    if (ComPtr<IKVBRegistrator> module = Linked())
        return module->CreateInstance2(pclsid, piid, bLocal, ppUnk);
    HRESULT hr = E_UNEXPECTED;
    if (pclsid && bLocal) {
        hr = CreateLocalInstance(pclsid, piid, ppUnk);
        if (*ppUnk)
            return hr;
    }
    ComPtr<IKVBRegistrator> parent;
    {
        std::lock_guard lock(mutex_);
        parent = parent_;
    }
    // bLocal becomes 0 here, so the parent may search beyond its own classes.
    return parent ? parent->CreateInstance2(pclsid, piid, 0, ppUnk) : hr;
}

HRESULT CKVBDeferredModule::CreateLocalInstance(GUID* pclsid, GUID* piid, IUnknown** ppUnk) {
    if (!pclsid || !piid || !ppUnk)
        return E_POINTER;
    ComPtr<IKVBRegistrator> module = Linked();
    // A nested request during linking gets S_FALSE from Link, leaves module null and is refused
    // instead of linking again.
    if (!module && vlm::InprocServerPath(*pclsid) == library_ && Link() == S_OK)
        module = Linked();
    if (!module)
        return CLASS_E_CLASSNOTAVAILABLE;
    return module->CreateLocalInstance(pclsid, piid, ppUnk);
}

HRESULT CKVBDeferredModule::Advise(GUID*, IUnknown*, LONG*) {
    return E_NOTIMPL;
}

HRESULT CKVBDeferredModule::Unadvise(LONG) {
    return E_NOTIMPL;
}
