// CKVBRegistratorImpl<T, clsid>: the module registrator every library of the system carries.
//
// It creates the classes of the object map of the binary it is compiled into and passes every other
// request to its parent, the system registrator. Creating one (plain or aggregated) makes it the
// library's KVBModuleRegistrator, replacing the one before. Should the interface step of a creation
// fail afterwards, the new object still stays the module registrator.
//
//     class CKVBConnectorsRegistrator final
//         : public CKVBRegistratorImpl<CKVBConnectorsRegistrator, CLSID_KVBConnectorsRegistrator> {};
#pragma once

#include "framework/registration/ModuleRegistrator.h"
#include "platform/atl/ComClass.h"
#include "platform/atl/Module.h"
#include "platform/com/ClassFactory.h"

template <class T, CLSID classId> class CKVBRegistratorImpl : public vlm::ComClass<T, IKVBRegistrator> {
public:
    static constexpr CLSID clsid = classId;

    HRESULT FinalConstruct() {
        KVBSetModuleRegistrator(this);
        return S_OK;
    }

    // Both null: the host shuts the chain down, and the library's OnShutdown runs. Otherwise
    // pRegistrator (null too) becomes the parent and this registrator is written into *ppLocal when
    // ppLocal is given, for the system registrator to list.
    HRESULT Initialize(IKVBRegistrator* pRegistrator, IKVBRegistrator** ppLocal) override {
        if (!pRegistrator && !ppLocal) {
            static_cast<T*>(this)->OnShutdown();
            return S_OK;
        }
        parent_ = pRegistrator;
        if (ppLocal) {
            this->AddRef();
            *ppLocal = this;
        }
        return S_OK;
    }

    // With a class id and bLocal, this library's own class first; whatever that does not answer goes
    // to the parent as a non-local request with the class id as given. Without a parent the request
    // ends here: the local attempt's result, or E_UNEXPECTED when there was none.
    HRESULT CreateInstance2(GUID* pclsid, GUID* piid, LONG bLocal, IUnknown** ppUnk) override {
        if (!piid || !ppUnk)
            return E_POINTER;
        *ppUnk = nullptr;
        HRESULT hr = E_UNEXPECTED;
        if (pclsid && bLocal) {
            hr = CreateLocalInstance(pclsid, piid, ppUnk);
            if (*ppUnk)
                return hr;
        }
        ComPtr<IKVBRegistrator> parent = parent_;
        return parent ? parent->CreateInstance2(pclsid, piid, 0, ppUnk) : hr;
    }

    // The object map's creator makes the object, as its class factory would, without making the factory;
    // a class the map lacks gives CLASS_E_CLASSNOTAVAILABLE and leaves *ppUnk untouched.
    HRESULT CreateLocalInstance(GUID* pclsid, GUID* piid, IUnknown** ppUnk) override {
        if (!pclsid || !piid || !ppUnk)
            return E_POINTER;
        const vlm::ObjectEntry* entry = vlm::ThisModule().Find(*pclsid);
        if (!entry)
            return CLASS_E_CLASSNOTAVAILABLE;
        *ppUnk = nullptr;
        const HRESULT hr = entry->create(nullptr, *piid, reinterpret_cast<void**>(ppUnk));
        if (FAILED(hr))
            *ppUnk = nullptr;
        return hr;
    }

    HRESULT Advise(GUID*, IUnknown*, LONG*) override { return E_NOTIMPL; }
    HRESULT Unadvise(LONG) override { return E_NOTIMPL; }

    // A library whose registrator has work to end at shutdown hides this.
    void OnShutdown() {}

private:
    ComPtr<IKVBRegistrator> parent_;
};
