// Objects created across two libraries through the registrator chain the host builds: this test
// program (playing the components library, with the object map of RegistratorTest.cpp) and the
// registrator test server, each with its own module registrator, both linked into one system registrator.
#include "framework/registration/ComponentsRegistrator.h"
#include "framework/registration/SystemRegistrator.h"
#include "framework/tests/LibraryEntry.h"
#include "framework/tests/RegistryValues.h"
#include "framework/tests/servers/RegistratorTestServer.h"
#include "platform/com/ClassRegistry.h"
#include "platform/testing/TempHome.h"

#include <gtest/gtest.h>

namespace registrator_chain_test {

namespace {

// In neither library's class map, so a request for it runs through the whole chain and fails.
constexpr CLSID kUnknownClass = MakeGuid("6B1E40C0-5C2D-4E8F-9A31-7D0C2B4E6F81");
// The interface id under which SetUp advises the logger, and by which the last request asks for
// it.
constexpr IID kLoggerIid = MakeGuid("6B1E40C1-5C2D-4E8F-9A31-7D0C2B4E6F81");

// Gives 0 for null and for objects that are not test widgets, so a failed creation can be compared
// like a successful one.
LONG OriginOf(IUnknown* object) {
    ComPtr<IKVBTestWidget> widget;
    LONG origin = 0;
    if (object && SUCCEEDED(QueryInterfaceTo(object, widget)))
        widget->Origin(&origin);
    return origin;
}

class RegistratorChainTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Has to come first: the class id read from the Modules key below and the CoCreateInstance
        // call depend on this registration.
        ASSERT_EQ(vlm::testing::CallLibraryEntry(REGISTRATOR_TEST_SERVER_PATH, "DllRegisterServer"), S_OK);
        ASSERT_EQ(vlm::CreateInstance<CKVBComponentsRegistrator>(
                      nullptr, IID_PPV_ARGS(program.ReleaseAndGetAddressOf())),
                  S_OK);
        ASSERT_EQ(vlm::CreateInstance<CKVBSystemRegistrator>(nullptr,
                                                             IID_PPV_ARGS(system.ReleaseAndGetAddressOf())),
                  S_OK);
        // As the host finds a library's registrator: by the class id under the Modules key.
        auto text = vlm::testing::ReadRegistryString(HKEY_LOCAL_MACHINE, "Software\\Orvane\\Velmora\\Modules",
                                                     "registratortest");
        CLSID serverRegistrator{};
        ASSERT_TRUE(text && vlm::GuidFromString(*text, serverRegistrator));
        ASSERT_EQ(CoCreateInstance(serverRegistrator, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_PPV_ARGS(server.ReleaseAndGetAddressOf())),
                  S_OK);
        // The system registrator asks its modules in the order they were linked, so this program
        // comes before the server.
        Link(program.Get());
        Link(server.Get());
        GUID iid = kLoggerIid;
        LONG cookie = 0;
        ASSERT_EQ(vlm::CreateObject(logger), S_OK);
        ASSERT_EQ(system->Advise(&iid, logger.Get(), &cookie), S_OK);
    }
    void TearDown() override {
        // Empties the system registrator's module list. The modules are told with Initialize(null,
        // null), which keeps their parent, so the links upward have to be cut separately.
        if (system)
            system->Initialize(nullptr, nullptr);
        // Cuts the server registrator's link to the system registrator, which its library keeps alive.
        IKVBRegistrator* self = nullptr;
        // The out pointer makes this call clear the parent; with two nulls the parent would stay.
        // The registrator handed back carries a reference, released at once.
        if (server && SUCCEEDED(server->Initialize(nullptr, &self)))
            self->Release();
        // Gives up the reference this program's library holds on its own module registrator.
        KVBReleaseModuleRegistrator();
    }

    // The first call sets the parent and returns the module in local with a reference. The second
    // takes local as input and lists it under a reference of its own, so the first one is released
    // here.
    void Link(IKVBRegistrator* module) {
        IKVBRegistrator* local = nullptr;
        ASSERT_EQ(module->Initialize(system.Get(), &local), S_OK);
        ASSERT_EQ(system->Initialize(nullptr, &local), S_OK);
        local->Release();
    }

    // A widget of the server library, made through this program's module registrator.
    ComPtr<IKVBTestWidget> ServerWidget() {
        ComPtr<IKVBTestWidget> widget;
        // This program's map lacks the class, so its registrator passes the request up to the
        // system registrator, which asks the listed modules until the server makes the widget.
        EXPECT_EQ(KVBCreateInstance(CLSID_KVBTestServerWidget, IID_PPV_ARGS(widget.ReleaseAndGetAddressOf())),
                  S_OK);
        return widget;
    }

    // Declared first, so it is destroyed after the COM pointers below.
    vlm::testing::TempHome home;
    ComPtr<IKVBRegistrator> program, system, server;
    ComPtr<CKVBTestWidget<0>> logger;
};

} // namespace

TEST_F(RegistratorChainTest, EachLibraryKeepsItsOwnModuleRegistrator) {
    EXPECT_EQ(KVBModuleRegistrator, program.Get())
        << "creating the server's registrator left this program's alone";
    ComPtr<IKVBTestWidget> widget = ServerWidget();
    ASSERT_TRUE(widget);
    EXPECT_EQ(OriginOf(widget.Get()), kTestServerOrigin);
}

TEST_F(RegistratorChainTest, TheServerLibraryReachesThisProgramsClassesAndTheHostObjects) {
    ComPtr<IKVBTestWidget> widget = ServerWidget();
    ASSERT_TRUE(widget);
    // clsid, local and iid are the request; result and origin are what must come back, with origin
    // 0 meaning no widget.
    struct Case {
        const char* name;
        const CLSID* clsid;
        LONG local;
        IID iid;
        HRESULT result;
        LONG origin;
    };
    const Case cases[] = {
        {"its own class, locally", &CLSID_KVBTestServerWidget, 1, IKVBTestWidget::iid, S_OK,
         kTestServerOrigin},
        {"the program's class through the system", &CLSID_KVBTestProgramWidget, 0, IKVBTestWidget::iid, S_OK,
         kTestProgramOrigin},
        {"the program's class asked locally goes up the chain", &CLSID_KVBTestProgramWidget, 1,
         IKVBTestWidget::iid, S_OK, kTestProgramOrigin},
        {"a class no library has", &kUnknownClass, 0, IID_IUnknown, CLASS_E_CLASSNOTAVAILABLE, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ComPtr<IUnknown> object;
        // The widget belongs to the server, so the request starts at the server's module
        // registrator and not at this program's.
        EXPECT_EQ(widget->Request(c.clsid, c.local, c.iid, object.ReleaseAndGetAddressOf()), c.result);
        EXPECT_EQ(OriginOf(object.Get()), c.origin);
    }

    ComPtr<IUnknown> host;
    // Without a class id the request asks for a host object, which the system registrator finds by
    // the interface id it was advised under.
    ASSERT_EQ(widget->Request(nullptr, 0, kLoggerIid, host.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(host.Get(), static_cast<IUnknown*>(logger.Get()));
}

} // namespace registrator_chain_test
