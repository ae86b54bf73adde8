// The components library: its classes, its start and end, and its COM entry points.
#include "framework/CacheSupport.h"
#include "framework/ClassMap.h"
#include "framework/ComponentsRegistrator.h"
#include "framework/Export.h"
#include "framework/ModuleRegistration.h"
#include "framework/ModuleRegistrator.h"
#include "framework/PropertyArray.h"
#include "framework/Session.h"
#include "framework/Settings.h"
#include "framework/SystemRegistrator.h"
#include "platform/com/ClassRegistry.h"

#include <filesystem>

namespace {

const KVBClassMap classMap{
    KVBClassEntry<CKVBComponentsRegistrator>(
        CLSID_KVBComponentsRegistrator, "Components.KVBComponentsRegistrator.1",
        "Components.KVBComponentsRegistrator", "ComponentsRegistrator Class"),
    KVBClassEntry<CKVBSystemRegistrator>(CLSID_KVBSystemRegistrator, "Components.KVBSystemRegistrator.1",
                                         "Components.KVBSystemRegistrator", "SystemRegistrator Class"),
    KVBClassEntry<CKVBPropertyArray>(CLSID_KVBPropertyArray, "Components.KVBPropertyArray.1",
                                     "Components.KVBPropertyArray", "PropertyArray Class"),
    KVBClassEntry<CKVBCacheSupport>(CLSID_KVBCacheSupport, "Components.KVBCacheSupport.1",
                                    "Components.KVBCacheSupport", "CacheSupport Class"),
    KVBClassEntry<CKVBSession>(CLSID_KVBSession, "Components.KVBSession.1", "Components.KVBSession",
                               "Session Class"),
};

constexpr KVBModuleRecord kModule{
    "components",
    CLSID_KVBComponentsRegistrator,
    {MakeGuid("1DE1D913-02C4-4735-A5C8-C5DDFCE364D0"), "components 1.0 Type Library", 1, 0, 1033},
    KVBAllCategoryKeys,
};

// Start and end of the library: the process-wide settings, COM for the loading thread, and no module
// registrator until the host creates one; the one still held at the end is let go while the library's
// code is still there.
struct Library {
    Library() {
        vlm::LoadSettings();
        CoInitialize(nullptr);
        KVBReleaseModuleRegistrator();
    }
    ~Library() {
        KVBReleaseModuleRegistrator();
        CoUninitialize();
    }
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
    return vlm::ThisModule().GetClassObject(clsid, iid, ppv);
}

extern "C" KVB_EXPORT HRESULT DllRegisterServer() {
    return KVBRegisterModule(classMap, kModule, OwnPath());
}

extern "C" KVB_EXPORT HRESULT DllUnregisterServer() {
    return KVBUnregisterModule(classMap, kModule);
}
