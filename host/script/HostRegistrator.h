// CKVBHostRegistrator: the host's own place in the registrator chain. The host runtime lists it with
// the system registrator ahead of the libraries, so a library's request for a class the host serves
// (by class id, through its module registrator) finds it: the script engine object KVBScriptEngine,
// and whatever else the host serves with Serve.
//
// Only CreateLocalInstance does work (the system registrator asks nothing else of the registrators it
// lists); CreateInstance2 with a class id answers the same, without one nothing. Any thread.
#pragma once

#include "framework/registration/Registrator.h"
#include "platform/atl/ComClass.h"

#include <mutex>
#include <vector>

class CKVBHostRegistrator final : public vlm::ComClass<CKVBHostRegistrator, IKVBRegistrator> {
public:
    CKVBHostRegistrator();

    // Serves clsid with create from now on, in place of what served it before.
    void Serve(REFCLSID clsid, vlm::CreatorFunction create);

    // S_OK, nothing kept: the host registrator has no parent and is listed by the host itself.
    HRESULT Initialize(IKVBRegistrator* pRegistrator, IKVBRegistrator** ppLocal) override;
    HRESULT CreateInstance2(GUID* pclsid, GUID* piid, LONG bLocal, IUnknown** ppUnk) override;
    // CLASS_E_CLASSNOTAVAILABLE for a class the host does not serve.
    HRESULT CreateLocalInstance(GUID* pclsid, GUID* piid, IUnknown** ppUnk) override;
    HRESULT Advise(GUID* piid, IUnknown* pSink, LONG* pCookie) override; // E_NOTIMPL
    HRESULT Unadvise(LONG lCookie) override;                             // E_NOTIMPL

private:
    struct Served {
        CLSID clsid;
        vlm::CreatorFunction create;
    };
    std::mutex mutex_;
    std::vector<Served> classes_;
};
