// The connectors library: its classes, its start and end, and its COM entry points.
#include "connectors/ConnectorsRegistrator.h"
#include "connectors/SocketConnector.h"
#include "framework/registration/ClassMap.h"
#include "framework/registration/Export.h"
#include "framework/registration/ModuleRegistration.h"
#include "framework/registration/ModuleRegistrator.h"
#include "framework/registration/Settings.h"
#include "platform/com/ClassRegistry.h"

#include <filesystem>

namespace {

const KVBClassMap classMap{
    KVBClassEntry<CKVBConnectorsRegistrator>(
        CLSID_KVBConnectorsRegistrator, "Connectors.KVBConnectorsRegistrator.1",
        "Connectors.KVBConnectorsRegistrator", "ConnectorsRegistrator Class"),
    KVBClassEntry<CKVBSocketConnector>(CLSID_KVBSocketConnector, "Connectors.KVBSocketConnector.1",
                                       "Connectors.KVBSocketConnector", "KVBSocketConnector Class"),
};

constexpr KVBModuleRecord kModule{
    "connectors",
    CLSID_KVBConnectorsRegistrator,
    {LIBID_CONNECTORSLib, "connectors 1.0 Type Library", 1, 0, 1033},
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
