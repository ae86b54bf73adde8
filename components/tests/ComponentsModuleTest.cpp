// The components library as a host loads it: its class factories and when it may be unloaded.
#include "framework/interfaces/GlobalVariableInterface.h"
#include "framework/layers/ComponentInterface.h"
#include "framework/registration/ComponentsRegistrator.h"
#include "framework/registration/SystemRegistrator.h"
#include "platform/com/ClassFactory.h"
#include "platform/com/Persist.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace {

// Opens the components library and reaches it through the two entry points found with dlsym, as a
// COM host does. SetUp resolves them, Factory turns a class id into a class factory, and the tests
// create registrators, a descriptor and global variables from there. The unload test watches
// DllCanUnloadNow while objects come and go; the others check that the right class answers behind
// each interface. Interface pointers stay local to the test bodies, so they are released before
// TearDown gives up the library handle; one kept in the fixture would outlive that.
class ComponentsModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        // RTLD_NOW resolves every symbol at load, so a missing one fails here with dlerror's text
        // and not in the middle of a test. RTLD_LOCAL keeps the library's names to itself, which
        // is why they are fetched with dlsym.
        library = dlopen(COMPONENTS_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
        canUnloadNow = reinterpret_cast<LPFNCANUNLOADNOW>(dlsym(library, "DllCanUnloadNow"));
        getClassObject = reinterpret_cast<LPFNGETCLASSOBJECT>(dlsym(library, "DllGetClassObject"));
        ASSERT_TRUE(canUnloadNow && getClassObject);
    }
    void TearDown() override {
        // TearDown also runs when an assertion in SetUp failed, and then the handle may be null.
        if (library)
            dlclose(library);
    }

    ComPtr<IClassFactory> Factory(REFCLSID clsid) {
        ComPtr<IClassFactory> factory;
        // EXPECT and not ASSERT, since gtest's fatal assertions need a function returning void.
        // After a failure the caller gets whatever pointer the call left.
        EXPECT_EQ(getClassObject(clsid, IID_PPV_ARGS(factory.ReleaseAndGetAddressOf())), S_OK);
        return factory;
    }

    void* library = nullptr;
    LPFNCANUNLOADNOW canUnloadNow = nullptr;
    LPFNGETCLASSOBJECT getClassObject = nullptr;
};

} // namespace

TEST_F(ComponentsModuleTest, CannotUnloadWhileARegistratorLivesOrAFactoryIsLocked) {
    ASSERT_EQ(canUnloadNow(), S_OK);
    ComPtr<IClassFactory> systemFactory = Factory(CLSID_KVBSystemRegistrator);
    ASSERT_TRUE(systemFactory);
    EXPECT_EQ(canUnloadNow(), S_OK) << "holding a factory alone does not keep the library";
    // The lock is undone below before an object is created, so that each S_FALSE has a single
    // cause.
    EXPECT_EQ(systemFactory->LockServer(TRUE), S_OK);
    EXPECT_EQ(canUnloadNow(), S_FALSE);
    EXPECT_EQ(systemFactory->LockServer(FALSE), S_OK);

    ComPtr<IKVBRegistrator> system;
    ASSERT_EQ(systemFactory->CreateInstance(nullptr, IID_PPV_ARGS(system.ReleaseAndGetAddressOf())), S_OK);
    EXPECT_EQ(canUnloadNow(), S_FALSE);
    // Drops the only reference the test holds on the object. The factory is still held, so the
    // S_OK that follows comes from the object's end alone.
    system = nullptr;
    EXPECT_EQ(canUnloadNow(), S_OK);

    // The module registrator has to come last: after one was created the answer stays S_FALSE, and
    // no later step could expect S_OK.
    ComPtr<IClassFactory> moduleFactory = Factory(CLSID_KVBComponentsRegistrator);
    ComPtr<IKVBRegistrator> module;
    ASSERT_EQ(moduleFactory->CreateInstance(nullptr, IID_PPV_ARGS(module.ReleaseAndGetAddressOf())), S_OK);
    EXPECT_EQ(canUnloadNow(), S_FALSE);
    module = nullptr;
    EXPECT_EQ(canUnloadNow(), S_FALSE) << "the library keeps its newest module registrator until it ends";
}

TEST_F(ComponentsModuleTest, ItsModuleRegistratorCreatesTheLibrarysClasses) {
    ComPtr<IKVBRegistrator> module;
    ASSERT_EQ(Factory(CLSID_KVBComponentsRegistrator)
                  ->CreateInstance(nullptr, IID_PPV_ARGS(module.ReleaseAndGetAddressOf())),
              S_OK);
    GUID clsid = CLSID_KVBSystemRegistrator;
    GUID iid = IKVBRegistrator::iid;
    ComPtr<IUnknown> system;
    ASSERT_EQ(module->CreateInstance2(&clsid, &iid, 1, system.ReleaseAndGetAddressOf()), S_OK);
    ASSERT_TRUE(system);
    GUID interfaceOnly = IID_IUnknown;
    // Starts at a value Advise is not expected to give, so the 0 checked below must have been
    // written by the call.
    LONG cookie = -1;
    // The object was requested by the registrator's interface id, so the pointer can be cast
    // without another query.
    EXPECT_EQ(static_cast<IKVBRegistrator*>(system.Get())->Advise(&interfaceOnly, module.Get(), &cookie),
              S_OK)
        << "a system registrator answers Advise, a module registrator does not";
    EXPECT_EQ(cookie, 0);

    ComPtr<IClassFactory> none;
    EXPECT_EQ(getClassObject(MakeGuid("6B1E40D0-5C2D-4E8F-9A31-7D0C2B4E6F81"),
                             IID_PPV_ARGS(none.ReleaseAndGetAddressOf())),
              CLASS_E_CLASSNOTAVAILABLE);
}

TEST_F(ComponentsModuleTest, ItsDescriptorsComeWithAPropertyArrayOfTheLibrary) {
    ComPtr<IKVBRegistrator> module;
    ASSERT_EQ(Factory(CLSID_KVBComponentsRegistrator)
                  ->CreateInstance(nullptr, IID_PPV_ARGS(module.ReleaseAndGetAddressOf())),
              S_OK);
    GUID clsid = CLSID_KVBComponent;
    GUID iid = IKVBComponent::iid;
    ComPtr<IUnknown> created;
    ASSERT_EQ(module->CreateInstance2(&clsid, &iid, 1, created.ReleaseAndGetAddressOf()), S_OK);
    ComPtr<IKVBComponent> descriptor;
    ASSERT_EQ(created.As(descriptor), S_OK);
    ComPtr<IKVBPropertyArray> properties;
    ASSERT_EQ(descriptor->get_CustomProperties(properties.ReleaseAndGetAddressOf()), S_OK);
    ASSERT_TRUE(properties);
    ComPtr<IPersistStream> persist;
    ASSERT_EQ(properties.As(persist), S_OK);
    CLSID arrayClass{};
    // Any implementation could offer the property array interface; the class id read through
    // persistence tells which class the descriptor really made.
    EXPECT_EQ(persist->GetClassID(&arrayClass), S_OK);
    EXPECT_EQ(arrayClass, CLSID_KVBPropertyArray);
}

TEST_F(ComponentsModuleTest, ItServesTheGlobalVariablesAndTheirArray) {
    struct Kind {
        CLSID clsid;
        LONG type;
    };
    for (const Kind& kind : {Kind{CLSID_KVBMessageVariable, 0}, Kind{CLSID_KVBSessionVariable, 1},
                             Kind{CLSID_KVBProgramVariable, 2}, Kind{CLSID_KVBStartupVariable, 3},
                             Kind{CLSID_KVBRegistryVariable, 4}, Kind{CLSID_KVBTempVariable, 5}}) {
        SCOPED_TRACE(kind.type);
        ComPtr<IKVBGlobalVariable> variable;
        ASSERT_EQ(
            Factory(kind.clsid)->CreateInstance(nullptr, IID_PPV_ARGS(variable.ReleaseAndGetAddressOf())),
            S_OK);
        // None of the six kinds has type -1. Starting at 0 would hide a getter that writes nothing
        // for the message variable, whose type is 0.
        LONG type = -1;
        EXPECT_EQ(variable->get_Type(&type), S_OK);
        EXPECT_EQ(type, kind.type);
    }
    ComPtr<IKVBGlobalVariableArray> array;
    ASSERT_EQ(Factory(CLSID_KVBGlobalVariableArray)
                  ->CreateInstance(nullptr, IID_PPV_ARGS(array.ReleaseAndGetAddressOf())),
              S_OK);
    // The variable array is asked for IPersistStreamInit, where the property array above is asked
    // for IPersistStream.
    ComPtr<IPersistStreamInit> persist;
    ASSERT_EQ(array.As(persist), S_OK);
    CLSID arrayClass{};
    EXPECT_EQ(persist->GetClassID(&arrayClass), S_OK);
    EXPECT_EQ(arrayClass, CLSID_KVBGlobalVariableArray);
}
