// The connectors library as a host reaches it: registered, then its classes created by class id and
// ProgID through the registry, its module registrator creating the library's own classes.
#include "connectors/ConnectorsRegistrator.h"
#include "framework/interfaces/ConnectorInterface.h"
#include "platform/com/ClassRegistry.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/testing/TempHome.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdio>
#include <memory>
#include <set>
#include <string>

namespace {

// The global functions in the library's dynamic symbol table, read with nm.
std::set<std::string> ExportedFunctions(const std::string& library) {
    std::set<std::string> names;
    // -D selects the dynamic table and --defined-only drops the names the library merely imports.
    // What nm prints on stderr is discarded, so a failed run yields an empty set.
    const std::string command = "nm -D --defined-only '" + library + "' 2>/dev/null";
    // With pclose as deleter the child is reaped on return; the deleter isn't run on a null pipe,
    // a case the loop condition also covers.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    char line[1024];
    while (pipe && std::fgets(line, sizeof line, pipe.get())) {
        std::string text(line);
        const std::size_t type = text.find(" T ");
        // Only lines with type T, global code, count. In "0000000000001139 T DllCanUnloadNow\n"
        // the match is at 16, so the name starts at 19; its last character is at 33, giving a
        // length of 33 - 16 - 2 = 15, without the newline.
        if (type != std::string::npos)
            names.insert(text.substr(type + 3, text.find_last_not_of("\n") - type - 2));
    }
    return names;
}

TEST(ConnectorsModule, ExportsOnlyItsEntryPoints) {
    EXPECT_EQ(ExportedFunctions(CONNECTORS_LIBRARY_PATH),
              (std::set<std::string>{"DllCanUnloadNow", "DllGetClassObject", "DllRegisterServer",
                                     "DllUnregisterServer"}));
}

TEST(ConnectorsModule, RegisteredClassesAreCreatedThroughTheRegistry) {
    vlm::testing::TempHome home;
    // RTLD_NOW makes an unresolved symbol fail here instead of at a later call; RTLD_LOCAL keeps
    // the library's names out of global lookup, so the entry point is fetched through the handle.
    void* library = dlopen(CONNECTORS_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto registerServer = reinterpret_cast<HRESULT (*)()>(dlsym(library, "DllRegisterServer"));
    ASSERT_TRUE(registerServer);
    ASSERT_EQ(registerServer(), S_OK);

    ComPtr<IKVBConnector> connector;
    ASSERT_EQ(CoCreateInstance(CLSID_KVBSocketConnector, nullptr, CLSCTX_INPROC_SERVER,
                               IID_PPV_ARGS(connector.ReleaseAndGetAddressOf())),
              S_OK);
    ComPtr<IConnectionPointContainer> container;
    EXPECT_EQ(connector.As(container), S_OK);
    ComPtr<IConnectionPoint> point;
    EXPECT_EQ(container->FindConnectionPoint(IKVBConnectorEvents::iid, point.ReleaseAndGetAddressOf()), S_OK);

    CLSID registratorClass{};
    ASSERT_EQ(CLSIDFromProgID(u"Connectors.KVBConnectorsRegistrator", &registratorClass), S_OK);
    EXPECT_EQ(registratorClass, CLSID_KVBConnectorsRegistrator);
    ComPtr<IKVBRegistrator> registrator;
    ASSERT_EQ(CoCreateInstance(registratorClass, nullptr, CLSCTX_INPROC_SERVER,
                               IID_PPV_ARGS(registrator.ReleaseAndGetAddressOf())),
              S_OK);
    GUID wanted = CLSID_KVBSocketConnector;
    GUID iid = IKVBConnector::iid;
    ComPtr<IUnknown> local;
    EXPECT_EQ(registrator->CreateInstance2(&wanted, &iid, 1, local.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_TRUE(local);
    // Released before the library may go: their code is in it.
    local = nullptr;
    registrator = nullptr;
    point = nullptr;
    container = nullptr;
    connector = nullptr;
    // The pointers are emptied by hand because their destructors run after this call. A failed
    // ASSERT returns before it, leaving the library loaded while they release.
    dlclose(library);
}

} // namespace
