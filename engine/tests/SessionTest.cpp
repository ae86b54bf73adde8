// The session as the components library serves it, its inner objects made by the library's own module
// registrator.
#include "engine/Session.h"
#include "framework/holders/CacheSupportInterface.h"
#include "framework/persistence/NameCrc32.h"
#include "framework/persistence/PropertyArrayInterface.h"
#include "framework/registration/ComponentsRegistrator.h"
#include "framework/registration/ModuleRegistrator.h"
#include "framework/tests/CacheTestObjects.h"
#include "platform/com/ClassFactory.h"
#include "platform/com/VariantHolder.h"
#include "platform/win32/CodePage.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>
#include <vector>

namespace {

// Holds the loaded library together with the objects made from it, since their code is gone once
// the library is closed.
class Session : public ::testing::Test {
protected:
    void SetUp() override {
        // RTLD_LOCAL keeps the library's symbols from being offered to libraries loaded later, so
        // the entry point is looked up by name below.
        library = dlopen(COMPONENTS_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
        getClassObject = reinterpret_cast<LPFNGETCLASSOBJECT>(dlsym(library, "DllGetClassObject"));
        ASSERT_TRUE(getClassObject);
        // Made before the session, whose creation needs a module registrator for its inner
        // objects, and kept until the session has been released.
        ASSERT_EQ(Create(CLSID_KVBComponentsRegistrator, registrator), S_OK);
        ASSERT_EQ(Create(CLSID_KVBSession, session), S_OK);
        ASSERT_EQ(session.As(properties), S_OK);
    }
    void TearDown() override {
        // The pointers are cleared before dlclose because releasing them runs code in the library.
        // This also runs after a failed SetUp, hence the null check on the library.
        properties = nullptr;
        session = nullptr;
        registrator = nullptr;
        if (library)
            dlclose(library);
    }

    // Follows the usual COM path: the library's entry point gives a class factory, and the factory
    // makes the object without an outer one.
    template <class I> HRESULT Create(REFCLSID clsid, ComPtr<I>& out) {
        ComPtr<IClassFactory> factory;
        HRESULT hr = getClassObject(clsid, IID_PPV_ARGS(factory.ReleaseAndGetAddressOf()));
        if (FAILED(hr))
            return hr;
        return factory->CreateInstance(nullptr, IID_PPV_ARGS(out.ReleaseAndGetAddressOf()));
    }

    void PutNamed(const char16_t* name, int32_t value) {
        ASSERT_EQ(properties->put_ItemByName(vlm::Bstr(name).Get(), *vlm::Variant(value).Get()), S_OK);
    }

    // "name=value" for every item in index order.
    std::vector<std::string> Items() {
        std::vector<std::string> items;
        // Starting at -1 means that a failed get_Size leads to no pass of the loop instead of a
        // read with a stray count.
        LONG size = -1;
        EXPECT_EQ(properties->get_Size(&size), S_OK);
        for (LONG i = 0; i < size; ++i) {
            vlm::Bstr name;
            EXPECT_EQ(properties->get_ItemName(i, name.ReleaseAndGetAddressOf()), S_OK);
            vlm::Variant value;
            EXPECT_EQ(properties->get_ItemByName(name.Get(), value.ReleaseAndGetAddressOf()), S_OK);
            // Reads lVal without looking at the type, which fits because PutNamed stores 32-bit
            // integers only.
            items.push_back(vlm::WideToAnsi(name.View()) + "=" + std::to_string(value->lVal));
        }
        return items;
    }

    void* library = nullptr;
    LPFNGETCLASSOBJECT getClassObject = nullptr;
    ComPtr<IKVBRegistrator> registrator;
    ComPtr<IKVBSession> session;
    ComPtr<IKVBPropertyArray> properties;
};

// Ids come from the name alone, so a test can work out the id of an item without asking the bag
// for it.
LONG Id(const char* name) {
    return KVBNameCRC32(name);
}

} // namespace

TEST_F(Session, AnswersItsInterfacesWithIDispatchAsTheSessionPart) {
    ComPtr<IDispatch> dispatch;
    ASSERT_EQ(session.As(dispatch), S_OK);
    // A class with several dual interfaces has more than one IDispatch base. This pins the answer
    // to the one reached through IKVBSession.
    EXPECT_EQ(dispatch.Get(), static_cast<IDispatch*>(session.Get()));
    LONG flags = 7;
    EXPECT_EQ(session->get_InternalFlags(&flags), E_NOTIMPL);
    EXPECT_EQ(session->put_InternalFlags(1), E_NOTIMPL);

    // COM requires one IUnknown pointer per object, whichever interface is asked, so equal
    // pointers prove that both interfaces belong to the same object.
    ComPtr<IUnknown> identity, fromProperties;
    ASSERT_EQ(session.As(identity), S_OK);
    ASSERT_EQ(properties.As(fromProperties), S_OK);
    EXPECT_EQ(identity, fromProperties);

    ComPtr<IKVBCacheSupport> cache, again;
    ASSERT_EQ(session.As(cache), S_OK);
    ASSERT_EQ(properties.As(again), S_OK);
    EXPECT_EQ(cache, again) << "one inner cache";
    ComPtr<IUnknown> cacheIdentity;
    ASSERT_EQ(cache.As(cacheIdentity), S_OK);
    EXPECT_NE(cacheIdentity, identity) << "the cache's own interface, not a part of the session";
}

TEST_F(Session, ForwardsThePropertyBagTakingItemsIndexAsAnId) {
    PutNamed(u"A", 1);
    PutNamed(u"B", 2);
    PutNamed(u"C", 3);
    EXPECT_EQ(Items(), (std::vector<std::string>{"A=1", "B=2", "C=3"}));

    vlm::Variant value;
    EXPECT_EQ(properties->get_Item(Id("B"), value.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(value->lVal, 2);
    EXPECT_EQ(properties->get_Item(1, value.ReleaseAndGetAddressOf()), E_FAIL) << "an index is no id";
    EXPECT_EQ(properties->put_Item(Id("C"), *vlm::Variant(30).Get()), S_OK);
    EXPECT_EQ(properties->put_ItemByID(Id("A"), *vlm::Variant(10).Get()), S_OK);
    EXPECT_EQ(properties->get_ItemByID(Id("A"), value.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(value->lVal, 10);
    // Writing to an existing item by either kind of id changes its value in place, and the index
    // order stays A, B, C.
    EXPECT_EQ(Items(), (std::vector<std::string>{"A=10", "B=2", "C=30"}));

    EXPECT_EQ(properties->put_Size(0), E_NOTIMPL);
    EXPECT_EQ(properties->put_ItemName(0, vlm::Bstr(u"Z").Get()), E_NOTIMPL);
    EXPECT_EQ(Items(), (std::vector<std::string>{"A=10", "B=2", "C=30"}));

    EXPECT_EQ(properties->RemoveItem(1), S_OK) << "RemoveItem takes an index";
    EXPECT_EQ(Items(), (std::vector<std::string>{"A=10", "C=30"}));
    // Two items are left at this point, so index 5 is out of range and nothing is removed.
    EXPECT_EQ(properties->RemoveItem(5), E_INVALIDARG);
    EXPECT_EQ(properties->RemoveItemByID(Id("C")), S_OK);
    EXPECT_EQ(properties->RemoveItemByName(vlm::Bstr(u"A").Get()), S_OK);
    EXPECT_TRUE(Items().empty());

    PutNamed(u"D", 4);
    EXPECT_EQ(properties->Clear(), S_OK);
    EXPECT_TRUE(Items().empty());
}

TEST_F(Session, EndingTheSessionEmptiesItsCacheWhileTheCacheLivesOn) {
    // Lives on the stack and counts references from 1, its own. It is declared before the cache
    // pointer so that it outlives whatever the cache still holds.
    CacheTestObject connection;
    ComPtr<IKVBCacheSupport> cache;
    ASSERT_EQ(session.As(cache), S_OK);
    vlm::Bstr name(u"Connection");
    ASSERT_EQ(cache->put_Item(name.Get(), &connection), S_OK);
    EXPECT_EQ(connection.refs, 2u);

    // Both pointers hold the same session, so it ends only when the second is cleared. The cache
    // then gives up its reference and the count falls from 2 to 1.
    properties = nullptr;
    session = nullptr;
    EXPECT_EQ(connection.refs, 1u);
    IUnknown* found = nullptr;
    // A missing name is not an error: the call succeeds and hands back null, so there is nothing
    // to release.
    EXPECT_EQ(cache->get_Item(name.Get(), &found), S_OK);
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(cache->put_Item(name.Get(), &connection), S_OK) << "the cache still works";
    // This was the last reference to the cache, so the object stored a moment ago is released and
    // the count returns to 1.
    cache = nullptr;
    EXPECT_EQ(connection.refs, 1u);
}

// Uses no fixture: the session class is built directly into the test program and made there. The
// release comes first so that a module registrator set up earlier in this process cannot let the
// creation succeed.
TEST(SessionCreation, FailsWithoutTheInnerObjects) {
    KVBReleaseModuleRegistrator();
    ComPtr<CKVBSession> session;
    EXPECT_EQ(vlm::CreateObject(session), E_UNEXPECTED) << "no module registrator to make them";
    EXPECT_FALSE(session);
}
