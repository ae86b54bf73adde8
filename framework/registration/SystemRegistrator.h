// The system registrator (coclass KVBSystemRegistrator): the host's end of the registrator chain.
//
// It lists the module registrators of all libraries, asked in list order for classes, and the host
// objects advised per interface id. The first sink advised for an interface id stays until it is
// unadvised; its slot then hands out nothing until a new Advise for that interface id fills it again
// under the same cookie.
#pragma once

#include "framework/registration/Registrator.h"
#include "platform/atl/ComClass.h"

#include <memory>
#include <vector>

inline constexpr CLSID CLSID_KVBSystemRegistrator = MakeGuid("FFD12FA2-D458-4C4E-AC6F-50060C9DC187");

class CKVBSystemRegistrator final : public vlm::ComClass<CKVBSystemRegistrator, IKVBRegistrator> {
public:
    // Both null: every listed registrator gets Initialize(null, null), then the list is released and
    // emptied. Otherwise *ppLocal is appended (pRegistrator is not used); E_POINTER when ppLocal or
    // *ppLocal is null.
    HRESULT Initialize(IKVBRegistrator* pRegistrator, IKVBRegistrator** ppLocal) override;
    // No class id: the sink advised for *piid, S_OK found or not. A class id: CreateLocalInstance of
    // each listed registrator until one gives an object, with the last call's result; S_OK and no
    // object for an empty list. bLocal is not used.
    HRESULT CreateInstance2(GUID* pclsid, GUID* piid, LONG bLocal, IUnknown** ppUnk) override;
    // E_FAIL: the system registrator has no classes of its own.
    HRESULT CreateLocalInstance(GUID* pclsid, GUID* piid, IUnknown** ppUnk) override;
    // An interface id already advised keeps its sink: S_OK, *pCookie not written. A new one is
    // appended with the cookie position | position << 16.
    HRESULT Advise(GUID* piid, IUnknown* pSink, LONG* pCookie) override;
    // Releases the sink at position lCookie & 0xFFFF; CONNECT_E_NOCONNECTION when it holds none.
    HRESULT Unadvise(LONG lCookie) override;

private:
    using Modules = std::vector<ComPtr<IKVBRegistrator>>;
    // Replaced, never changed in place: a creation keeps the list it started with for a reference count,
    // as one that reaches the host may change the list meanwhile.
    std::shared_ptr<const Modules> modules_;
    std::vector<IID> adviseIids_;
    std::vector<ComPtr<IUnknown>> sinks_;
};
