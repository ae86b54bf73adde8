/*
 * Keeps two independent tables: the module registrators, tried in turn when a class is asked for,
 * and the advised sinks, looked up when only an interface id is given. An interface id and its
 * sink share one index in adviseIids_ and sinks_, and that index is also the cookie, so entries
 * are never erased or moved.
 */
#include "framework/registration/SystemRegistrator.h"

#include <algorithm>
#include <utility>

HRESULT CKVBSystemRegistrator::Initialize(IKVBRegistrator* pRegistrator, IKVBRegistrator** ppLocal) {
    if (!pRegistrator && !ppLocal) {
        // Taken out first, so the registrators told to re-initialise see an empty list.
        if (const std::shared_ptr<const Modules> modules = std::exchange(modules_, {}))
            for (const ComPtr<IKVBRegistrator>& module : *modules)
                module->Initialize(nullptr, nullptr);
        return S_OK;
    }
    if (!ppLocal || !*ppLocal)
        return E_POINTER;
    // The copy leaves a creation that is walking the old list undisturbed.
    auto modules = modules_ ? std::make_shared<Modules>(*modules_) : std::make_shared<Modules>();
    modules->emplace_back(*ppLocal);
    modules_ = std::move(modules);
    return S_OK;
}

HRESULT CKVBSystemRegistrator::CreateInstance2(GUID* pclsid, GUID* piid, LONG, IUnknown** ppUnk) {
    if (!piid || !ppUnk)
        return E_POINTER;
    *ppUnk = nullptr;
    if (!pclsid) {
        auto found = std::find(adviseIids_.begin(), adviseIids_.end(), *piid);
        if (found != adviseIids_.end())
            sinks_[found - adviseIids_.begin()].CopyTo(ppUnk);
        return S_OK;
    }
    const std::shared_ptr<const Modules> modules = modules_;
    HRESULT hr = S_OK;
    if (modules)
        for (const ComPtr<IKVBRegistrator>& module : *modules) {
            hr = module->CreateLocalInstance(pclsid, piid, ppUnk);
            // The object decides, not hr: a registrator without the class leaves *ppUnk null and
            // the next one is asked.
            if (*ppUnk)
                break;
        }
    return hr;
}

HRESULT CKVBSystemRegistrator::CreateLocalInstance(GUID*, GUID*, IUnknown**) {
    return E_FAIL;
}

HRESULT CKVBSystemRegistrator::Advise(GUID* piid, IUnknown* pSink, LONG* pCookie) {
    if (!piid || !pSink || !pCookie)
        return E_POINTER;
    auto found = std::find(adviseIids_.begin(), adviseIids_.end(), *piid);
    std::size_t position = found - adviseIids_.begin();
    if (found != adviseIids_.end() && sinks_[position])
        return S_OK;
    if (found == adviseIids_.end()) {
        // Unadvise takes the position from the low 16 bits, so 0xFFFF is the last one a cookie can
        // carry.
        if (position > 0xFFFF)
            return CONNECT_E_ADVISELIMIT;
        adviseIids_.push_back(*piid);
        sinks_.emplace_back();
    }
    // Fills a new slot or one emptied by Unadvise; position 2 gives the cookie 0x00020002 both
    // times.
    sinks_[position] = pSink;
    *pCookie = static_cast<LONG>(position | position << 16);
    return S_OK;
}

HRESULT CKVBSystemRegistrator::Unadvise(LONG lCookie) {
    // Cookies from position 0x8000 on are negative as LONG; the unsigned cast and the mask recover
    // the position.
    std::size_t position = static_cast<uint32_t>(lCookie) & 0xFFFF;
    if (position >= sinks_.size() || !sinks_[position])
        return CONNECT_E_NOCONNECTION;
    // Moved out first: the sink's release may call back into this registrator.
    ComPtr<IUnknown> sink = std::move(sinks_[position]);
    return S_OK;
}
