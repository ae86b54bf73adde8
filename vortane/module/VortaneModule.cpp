// The MIME library: its classes, its start and end, and its COM entry points. It writes no
// module registrator and no component listing: other libraries reach its classes by class id only.
#include "framework/registration/Export.h"
#include "framework/registration/Settings.h"
#include "platform/atl/ObjectMap.h"
#include "platform/atl/Registration.h"
#include "platform/com/ClassRegistry.h"
#include "platform/win32/RegistryTransaction.h"
#include "vortane/Attachments.h"
#include "vortane/ContentDisposition.h"
#include "vortane/ContentType.h"
#include "vortane/DataObject.h"
#include "vortane/ExtensionContentTypes.h"
#include "vortane/HeaderCharset.h"
#include "vortane/Mailbox.h"
#include "vortane/Mailboxes.h"
#include "vortane/MessageCharset.h"
#include "vortane/MessageDecoder.h"
#include "vortane/MessageParameters.h"
#include "vortane/MessagePart.h"
#include "vortane/MessageParts.h"

#include <filesystem>
#include <mutex>
#include <utility>
#include <vector>

namespace {

// One line per class: Class is the C++ class, Name its coclass (CLSID_<Name> holds its class id).
#define VORTANE_CLASS(Class, Name)                                                                           \
    vlm::ObjectEntryFor<Class>(CLSID_##Name, "Vortane." #Name ".1", "Vortane." #Name, #Name " Class")

const vlm::ObjectMap objectMap{
    VORTANE_CLASS(CKVBMessageDecoder, KVBMessageDecoder),
    VORTANE_CLASS(CKVBDataObject, KVBDataObject),
    VORTANE_CLASS(CKVBMessageParameters, KVBMessageParameters),
    VORTANE_CLASS(CKVBMessageContentType, KVBMessageContentType),
    VORTANE_CLASS(CKVBMessageContentDisposition, KVBMessageContentDisposition),
    VORTANE_CLASS(CKVBMessagePart, KVBMessagePart),
    VORTANE_CLASS(CKVBMessageParts, KVBMessageParts),
    VORTANE_CLASS(CKVBMessageMailbox, KVBMessageMailbox),
    VORTANE_CLASS(CKVBMessageMailboxes, KVBMessageMailboxes),
    VORTANE_CLASS(CKVBHeaderCharset, KVBHeaderCharset),
    VORTANE_CLASS(CKVBMessageCharset, KVBMessageCharset),
    VORTANE_CLASS(CKVBMessageAttachments, KVBMessageAttachments),
};

#undef VORTANE_CLASS

const vlm::TypeLibrary kTypeLibrary{MakeGuid("383DA207-06E0-49BB-B076-C7AF2659DD83"),
                                    "vortane 1.0 Type Library", 1, 0, 1033};

// Each class's factory is made on its first request and kept until the library ends, so every
// request for a class answers the same factory.
class ClassFactories {
public:
    HRESULT Get(REFCLSID clsid, REFIID iid, void** ppv) {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        std::lock_guard lock(mutex_);
        for (const auto& [kept, factory] : factories_)
            if (kept == clsid)
                return factory->QueryInterface(iid, ppv);
        ComPtr<IClassFactory> factory;
        HRESULT hr = vlm::ThisModule().GetClassObject(clsid, IID_PPV_ARGS(factory.ReleaseAndGetAddressOf()));
        if (FAILED(hr))
            return hr;
        factories_.emplace_back(clsid, factory);
        return factory->QueryInterface(iid, ppv);
    }

    void Release() {
        std::lock_guard lock(mutex_);
        factories_.clear();
    }

private:
    std::mutex mutex_;
    std::vector<std::pair<CLSID, ComPtr<IClassFactory>>> factories_;
};

// Start and end of the library: COM for the loading thread and the process-wide settings, which
// the library loads as every library carrying the framework does, though none of its classes reads
// them.
struct Library {
    Library() {
        CoInitialize(nullptr);
        vlm::LoadSettings();
    }
    ~Library() {
        factories.Release();
        CoUninitialize();
    }

    ClassFactories factories;
} library;

// InprocServer32 must not depend on the directory the registering process ran in.
std::string OwnPath() {
    std::string path = vlm::ModulePathOf(reinterpret_cast<const void*>(&OwnPath));
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute.lexically_normal().string();
}

} // namespace

extern "C" KVB_EXPORT HRESULT DllCanUnloadNow() {
    return vlm::ThisModule().CanUnloadNow();
}

extern "C" KVB_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** ppv) {
    return library.factories.Get(clsid, iid, ppv);
}

// Besides its classes, the library registers the content types of file-name extensions that the
// attachment list writes; values already there (the user's or another program's) are kept.
extern "C" KVB_EXPORT HRESULT DllRegisterServer() {
    return vlm::WriteRegistryChangesAtOnce(SELFREG_E_CLASS, [] {
        const HRESULT hr = vlm::RegisterServer(vlm::ThisModule(), OwnPath(), kTypeLibrary);
        return FAILED(hr) ? hr : KVBRegisterExtensionContentTypes(kKVBSystemMimeTypes);
    });
}

extern "C" KVB_EXPORT HRESULT DllUnregisterServer() {
    return vlm::UnregisterServer(vlm::ThisModule(), kTypeLibrary);
}
