#include "platform/atl/Module.h"

#include "platform/atl/ObjectMap.h"
#include "platform/com/ClassFactory.h"

#include <gtest/gtest.h>

namespace {
struct IGreeter : IUnknown {
    static constexpr IID iid = MakeGuid("6B1E0003-5A51-4C1B-9E0E-7E11A1000001");
    virtual int Greet() = 0;
};

class Greeter final : public vlm::ComClass<Greeter, IGreeter> {
public:
    int Greet() override { return 1; }
};

class SoloGreeter final : public vlm::ComClass<SoloGreeter, IGreeter> {
public:
    static constexpr vlm::Aggregation aggregation = vlm::Aggregation::NotAllowed;
    int Greet() override { return 2; }
};

constexpr CLSID CLSID_Greeter = MakeGuid("6B1E0003-5A51-4C1B-9E0E-7E11A1000101");
constexpr CLSID CLSID_SoloGreeter = MakeGuid("6B1E0003-5A51-4C1B-9E0E-7E11A1000102");
constexpr CLSID CLSID_Unknown = MakeGuid("6B1E0003-5A51-4C1B-9E0E-7E11A1000199");

const vlm::ObjectMap objectMap{
    vlm::ObjectEntryFor<Greeter>(CLSID_Greeter, "Velmora.Greeter.1", "Velmora.Greeter", "Greeter"),
    vlm::ObjectEntryFor<SoloGreeter>(CLSID_SoloGreeter, "Velmora.SoloGreeter.1", "Velmora.SoloGreeter",
                                     "Solo greeter"),
};

class ModuleTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(vlm::ThisModule().CanUnloadNow(), S_OK); }
    void TearDown() override { EXPECT_EQ(vlm::ThisModule().LockCount(), 0); }

    static ComPtr<IClassFactory> Factory(REFCLSID clsid) {
        ComPtr<IClassFactory> factory;
        EXPECT_EQ(vlm::ThisModule().GetClassObject(clsid, IID_PPV_ARGS(factory.ReleaseAndGetAddressOf())),
                  S_OK);
        return factory;
    }
};

TEST_F(ModuleTest, ObjectMapListsTheDeclaredClassesInOrder) {
    auto objects = vlm::ThisModule().Objects();
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(objects[0].clsid, CLSID_Greeter);
    EXPECT_EQ(objects[0].progId, "Velmora.Greeter.1");
    EXPECT_EQ(objects[0].versionIndependentProgId, "Velmora.Greeter");
    EXPECT_EQ(objects[0].description, "Greeter");
    EXPECT_EQ(objects[0].threadingModel, "Apartment");
    EXPECT_EQ(objects[1].clsid, CLSID_SoloGreeter);
    EXPECT_EQ(objects[1].progId, "Velmora.SoloGreeter.1");
}

TEST_F(ModuleTest, GetClassObjectResults) {
    struct Row {
        const char* name;
        CLSID clsid;
        IID iid;
        HRESULT expected;
    } rows[] = {
        {"class factory", CLSID_Greeter, IID_IClassFactory, S_OK},
        {"IUnknown of the factory", CLSID_SoloGreeter, IID_IUnknown, S_OK},
        {"class not served", CLSID_Unknown, IID_IClassFactory, CLASS_E_CLASSNOTAVAILABLE},
        {"interface the factory lacks", CLSID_Greeter, IGreeter::iid, E_NOINTERFACE},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        void* out = reinterpret_cast<void*>(0x1);
        EXPECT_EQ(vlm::ThisModule().GetClassObject(row.clsid, row.iid, &out), row.expected);
        EXPECT_EQ(out != nullptr, row.expected == S_OK);
        if (out)
            static_cast<IUnknown*>(out)->Release();
    }
    EXPECT_EQ(vlm::ThisModule().GetClassObject(CLSID_Greeter, IID_IClassFactory, nullptr), E_POINTER);
}

TEST_F(ModuleTest, FactoryCreatesItsClassWithTheAggregationRules) {
    ComPtr<IClassFactory> greeters = Factory(CLSID_Greeter);
    ComPtr<IClassFactory> soloGreeters = Factory(CLSID_SoloGreeter);
    ASSERT_TRUE(greeters && soloGreeters);
    ComPtr<Greeter> outer;
    ASSERT_EQ(vlm::CreateObject(outer), S_OK);
    IUnknown* controlling = outer->ControllingUnknown();
    struct Row {
        const char* name;
        IClassFactory* factory;
        IUnknown* outer;
        IID riid;
        HRESULT expected;
        int greeting;
    } rows[] = {
        {"plain", greeters.Get(), nullptr, IGreeter::iid, S_OK, 1},
        {"second class", soloGreeters.Get(), nullptr, IGreeter::iid, S_OK, 2},
        {"interface not implemented", greeters.Get(), nullptr, IID_IClassFactory, E_NOINTERFACE, 0},
        {"aggregated", greeters.Get(), controlling, IID_IUnknown, S_OK, 0},
        {"aggregated, not IUnknown", greeters.Get(), controlling, IGreeter::iid, CLASS_E_NOAGGREGATION, 0},
        {"not aggregatable", soloGreeters.Get(), controlling, IID_IUnknown, CLASS_E_NOAGGREGATION, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        void* out = reinterpret_cast<void*>(0x1);
        EXPECT_EQ(row.factory->CreateInstance(row.outer, row.riid, &out), row.expected);
        EXPECT_EQ(out != nullptr, row.expected == S_OK);
        if (!out)
            continue;
        if (row.greeting) {
            EXPECT_EQ(static_cast<IGreeter*>(out)->Greet(), row.greeting);
        }
        static_cast<IUnknown*>(out)->Release();
    }
    EXPECT_EQ(greeters->CreateInstance(nullptr, IGreeter::iid, nullptr), E_POINTER);
}

TEST_F(ModuleTest, CanUnloadOnlyWithoutObjectsOrServerLocks) {
    vlm::Module& module = vlm::ThisModule();
    ComPtr<IClassFactory> factory = Factory(CLSID_Greeter);
    ASSERT_TRUE(factory);
    EXPECT_EQ(module.CanUnloadNow(), S_OK) << "holding a class factory does not lock the module";

    ComPtr<IGreeter> first, second;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_PPV_ARGS(first.ReleaseAndGetAddressOf())), S_OK);
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_PPV_ARGS(second.ReleaseAndGetAddressOf())), S_OK);
    EXPECT_EQ(module.LockCount(), 2);
    EXPECT_EQ(module.CanUnloadNow(), S_FALSE);

    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    first = nullptr;
    second = nullptr;
    factory = nullptr;
    EXPECT_EQ(module.LockCount(), 1);
    EXPECT_EQ(module.CanUnloadNow(), S_FALSE) << "the server lock outlives the factory";

    factory = Factory(CLSID_Greeter);
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    EXPECT_EQ(module.CanUnloadNow(), S_OK);
}

TEST(Module, SeparateModulesCountSeparately) {
    vlm::Module other;
    EXPECT_EQ(other.Lock(), 1);
    EXPECT_EQ(other.CanUnloadNow(), S_FALSE);
    EXPECT_EQ(vlm::ThisModule().CanUnloadNow(), S_OK);
    EXPECT_EQ(other.Unlock(), 0);
    EXPECT_EQ(other.CanUnloadNow(), S_OK);
    void* out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(other.GetClassObject(CLSID_Greeter, IID_IClassFactory, &out), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(out, nullptr);
}
} // namespace
