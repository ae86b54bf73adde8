// CKVBDeferredModule: a library listed under Modules, linked into the registrator chain only when it is
// first needed, so that a command loads no library its rules do not use.
//
// It stands in the system registrator's list at the library's place. A request for a class that the
// registry serves from its library (HKCR\CLSID\{clsid}\InprocServer32) links it: the library's module
// registrator is created by the listed class id (which loads the library) and given the parent as its
// own; from then on every request of the chain goes to that registrator. Before, a request for another
// class is not answered (CLASS_E_CLASSNOTAVAILABLE) and a request by interface id goes to the parent,
// as the library's registrator would pass them. Link links it at once, as the host does when the
// library is loaded some other way (an object of it created by class id). A library that cannot be
// linked is logged once and answers nothing from then on. Any thread.
#pragma once

#include "framework/registration/Registrator.h"
#include "platform/atl/ComClass.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

class CKVBDeferredModule final : public vlm::ComClass<CKVBDeferredModule, IKVBRegistrator> {
public:
    using LogFunction = std::function<void(const std::string&)>;

    // name: its value name under Modules; library: the path its registrator class is served from.
    void Setup(std::string name, REFCLSID registrator, std::string library, LogFunction log);
    const std::string& Name() const { return name_; }
    const std::string& Library() const { return library_; }

    // S_OK once linked; the failure of the link, which stays. E_UNEXPECTED without a parent.
    HRESULT Link();

    // Both null: the library's registrator is told the chain shuts down. Otherwise pRegistrator (null
    // too) becomes the parent, of the library's registrator as well once linked, and this object is
    // written into *ppLocal when ppLocal is given.
    HRESULT Initialize(IKVBRegistrator* pRegistrator, IKVBRegistrator** ppLocal) override;
    HRESULT CreateInstance2(GUID* pclsid, GUID* piid, LONG bLocal, IUnknown** ppUnk) override;
    HRESULT CreateLocalInstance(GUID* pclsid, GUID* piid, IUnknown** ppUnk) override;
    HRESULT Advise(GUID* piid, IUnknown* pSink, LONG* pCookie) override; // E_NOTIMPL
    HRESULT Unadvise(LONG lCookie) override;                             // E_NOTIMPL

private:
    // The library's registrator once linked, else null.
    ComPtr<IKVBRegistrator> Linked();

    std::string name_;
    CLSID registrator_{};
    std::string library_;
    LogFunction log_;
    // Recursive: linking loads the library, whose load the host reports back to Link.
    std::recursive_mutex mutex_;
    bool linking_ = false;
    HRESULT linkResult_ = S_FALSE;   // S_FALSE: not tried yet
    ComPtr<IKVBRegistrator> module_; // set once, kept to the end
    // module_ once set, for the requests of the chain to read without the lock.
    std::atomic<IKVBRegistrator*> linked_ = nullptr;
    ComPtr<IKVBRegistrator> parent_;
};
