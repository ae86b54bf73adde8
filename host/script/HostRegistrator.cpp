/*
 * Answers requests for the host's own classes from a list that pairs class ids with creator
 * functions. The constructor enters the script engine class, Serve replaces or appends an entry,
 * and both creation methods end in the same search, with mutex_ guarding the list.
 */
#include "host/script/HostRegistrator.h"

#include "host/script/ScriptEngine.h"

#include <algorithm>

CKVBHostRegistrator::CKVBHostRegistrator() {
    classes_.push_back({CLSID_KVBScriptEngine, &vlm::CreateInstance<CKVBScriptEngine>});
}

void CKVBHostRegistrator::Serve(REFCLSID clsid, vlm::CreatorFunction create) {
    std::lock_guard lock(mutex_);
    auto found =
        std::find_if(classes_.begin(), classes_.end(), [&](const Served& s) { return s.clsid == clsid; });
    if (found != classes_.end())
        found->create = create;
    else
        classes_.push_back({clsid, create});
}

HRESULT CKVBHostRegistrator::Initialize(IKVBRegistrator*, IKVBRegistrator**) {
    return S_OK;
}

HRESULT CKVBHostRegistrator::CreateInstance2(GUID* pclsid, GUID* piid, LONG, IUnknown** ppUnk) {
    if (!piid || !ppUnk)
        return E_POINTER;
    *ppUnk = nullptr;
    // A request without a class id succeeds with *ppUnk null, so S_OK alone does not mean that
    // there is an object.
    return pclsid ? CreateLocalInstance(pclsid, piid, ppUnk) : S_OK;
}

HRESULT CKVBHostRegistrator::CreateLocalInstance(GUID* pclsid, GUID* piid, IUnknown** ppUnk) {
    if (!pclsid || !piid || !ppUnk)
        return E_POINTER;
    vlm::CreatorFunction create = nullptr;
    {
        // The lock covers the search alone: create runs after it, so a constructor may itself call
        // Serve or ask for another class.
        std::lock_guard lock(mutex_);
        for (const Served& served : classes_)
            if (served.clsid == *pclsid)
                create = served.create;
    }
    if (!create)
        return CLASS_E_CLASSNOTAVAILABLE;
    return create(nullptr, *piid, reinterpret_cast<void**>(ppUnk));
}

HRESULT CKVBHostRegistrator::Advise(GUID*, IUnknown*, LONG*) {
    return E_NOTIMPL;
}

HRESULT CKVBHostRegistrator::Unadvise(LONG) {
    return E_NOTIMPL;
}
