/*
 * Checks that CKVBCacheSupport holds one counted reference for each entry with an object, through
 * replacement, removal, clearing, its own end and calls that come back in during a release. The
 * table test runs Step lists through Apply, then compares lookups and the reference counts of two
 * test objects. An object's count starts at 1 for the test itself, so 1 means that the cache has
 * let go. get_Item on the interface adds no reference, while a script's get through IDispatch
 * does.
 */
#include "framework/holders/CacheSupport.h"

#include "framework/tests/CacheTestObjects.h"
#include "platform/com/VariantHolder.h"
#include "platform/testing/DispatchCall.h"
#include "platform/win32/CodePage.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

enum class Op { Put, PutNull, Remove, RemoveAll };

struct Step {
    Op op;
    // Null reaches the cache as a null BSTR, which is not the same input as an empty name.
    const char16_t* name = nullptr;
    int object = 0;
};

constexpr int kAbsent = -1;    // the get leaves the caller's pointer as it was
constexpr int kNullValue = -2; // the entry exists and holds null

struct Expect {
    const char16_t* name;
    int object;
};

struct CacheCase {
    const char* title;
    std::vector<Step> steps;
    std::vector<Expect> gets;
    std::array<ULONG, 2> refs; // of objects 0 and 1, the test's own reference included
};

HRESULT Apply(IKVBCacheSupport* cache, const Step& step, CacheTestObject* objects) {
    // Owns the BSTR until the call returns, since raw only points to it.
    vlm::Bstr name(step.name ? step.name : u"");
    BSTR raw = step.name ? name.Get() : nullptr;
    switch (step.op) {
    case Op::Put:
        return cache->put_Item(raw, &objects[step.object]);
    case Op::PutNull:
        return cache->put_Item(raw, nullptr);
    case Op::Remove:
        return cache->Remove(raw);
    case Op::RemoveAll:
        return cache->RemoveAll();
    }
    return E_FAIL;
}

ComPtr<CKVBCacheSupport> NewCache() {
    ComPtr<CKVBCacheSupport> cache;
    // An EXPECT, because ASSERT macros return without a value and cannot be used in a function
    // that returns one.
    EXPECT_EQ(vlm::CreateObject(cache), S_OK);
    return cache;
}

} // namespace

// Putting object 0 under two names gives it 3 references, the test's and one per entry; putting it
// twice under one name gives 2, since the replaced entry gives its reference back.
TEST(CacheSupport, ItemRemoveAndRemoveAllKeepOneReferencePerEntry) {
    const CacheCase cases[] = {
        {"put then get", {{Op::Put, u"conn", 0}}, {{u"conn", 0}, {u"other", kAbsent}}, {2, 1}},
        {"the same object under two names",
         {{Op::Put, u"a", 0}, {Op::Put, u"b", 0}},
         {{u"a", 0}, {u"b", 0}},
         {3, 1}},
        {"the same object twice under one name",
         {{Op::Put, u"a", 0}, {Op::Put, u"a", 0}},
         {{u"a", 0}},
         {2, 1}},
        {"a second object replaces the first, released once",
         {{Op::Put, u"a", 0}, {Op::Put, u"a", 1}},
         {{u"a", 1}},
         {1, 2}},
        {"names differing in case are separate",
         {{Op::Put, u"Name", 0}, {Op::Put, u"name", 1}},
         {{u"Name", 0}, {u"name", 1}, {u"NAME", kAbsent}},
         {2, 2}},
        {"remove releases",
         {{Op::Put, u"a", 0}, {Op::Put, u"b", 1}, {Op::Remove, u"a"}},
         {{u"a", kAbsent}, {u"b", 1}},
         {1, 2}},
        {"remove of an absent name", {{Op::Put, u"a", 0}, {Op::Remove, u"A"}}, {{u"a", 0}}, {2, 1}},
        {"remove all releases every entry",
         {{Op::Put, u"a", 0}, {Op::Put, u"b", 0}, {Op::Put, u"c", 1}, {Op::RemoveAll}},
         {{u"a", kAbsent}, {u"c", kAbsent}},
         {1, 1}},
        {"the cache is usable after remove all",
         {{Op::Put, u"a", 0}, {Op::RemoveAll}, {Op::Put, u"a", 1}},
         {{u"a", 1}},
         {1, 2}},
        {"a null name is the empty name", {{Op::Put, nullptr, 0}}, {{u"", 0}, {nullptr, 0}}, {2, 1}},
        {"a null value is an entry", {{Op::Put, u"a", 0}, {Op::PutNull, u"a"}}, {{u"a", kNullValue}}, {1, 1}},
        {"non-ASCII names",
         {{Op::Put, u"Gr\u00fc\u00dfe", 0}},
         {{u"Gr\u00fc\u00dfe", 0}, {u"Gr\u00dc\u00dfe", kAbsent}},
         {2, 1}},
    };
    for (const CacheCase& c : cases) {
        SCOPED_TRACE(c.title);
        // Declared outside the block of the cache, so they are still there when the cache releases
        // its entries at the closing brace.
        CacheTestObject objects[2];
        CacheTestObject sentinel;
        {
            ComPtr<CKVBCacheSupport> cache = NewCache();
            for (const Step& step : c.steps)
                EXPECT_EQ(Apply(cache.Get(), step, objects), S_OK);
            for (const Expect& get : c.gets) {
                vlm::Bstr name(get.name ? get.name : u"");
                // Starts at the sentinel, so an absent name, which leaves the pointer alone,
                // differs from an entry that holds null.
                IUnknown* found = &sentinel;
                EXPECT_EQ(cache->get_Item(get.name ? name.Get() : nullptr, &found), S_OK);
                IUnknown* expected = get.object == kAbsent      ? &sentinel
                                     : get.object == kNullValue ? nullptr
                                                                : &objects[get.object];
                EXPECT_EQ(found, expected) << vlm::WideToAnsi(get.name ? get.name : u"");
            }
            EXPECT_EQ(objects[0].refs, c.refs[0]) << "a get adds no reference";
            EXPECT_EQ(objects[1].refs, c.refs[1]);
            EXPECT_EQ(sentinel.refs, 1u);
            EXPECT_EQ(cache->get_Item(vlm::Bstr(u"a").Get(), nullptr), S_OK);
        }
        EXPECT_EQ(objects[0].refs, 1u) << "the cache's end releases what it still holds";
        EXPECT_EQ(objects[1].refs, 1u);
    }
}

TEST(CacheSupport, ABorrowedObjectPutBackUnderItsNameSurvives) {
    CacheTestObject object;
    ComPtr<CKVBCacheSupport> cache = NewCache();
    vlm::Bstr name(u"rowset");
    cache->put_Item(name.Get(), &object);
    bool releasedByCache = false;
    object.onlyTestLeft = [&] { releasedByCache = true; };
    IUnknown* borrowed = nullptr;
    cache->get_Item(name.Get(), &borrowed);
    ASSERT_EQ(borrowed, &object);
    // The new reference has to be taken before the old one is dropped. In the other order the
    // count would go from 2 to 1 and run the hook, and an object held by the cache alone would be
    // destroyed before it is stored again.
    EXPECT_EQ(cache->put_Item(name.Get(), borrowed), S_OK);
    EXPECT_FALSE(releasedByCache) << "the only counted holder was the cache itself";
    EXPECT_EQ(object.refs, 2u);
    cache->Remove(name.Get());
    EXPECT_TRUE(releasedByCache);
}

TEST(CacheSupport, AReleaseThatReachesBackFindsTheCacheConsistent) {
    ComPtr<CKVBCacheSupport> cache = NewCache();
    CacheTestObject first, second, late;
    vlm::Bstr a(u"a"), b(u"b"), lateName(u"late");
    // A cached object whose release stores another entry and drops a sibling, as a connection that
    // closes its rowsets might.
    first.onlyTestLeft = [&] {
        cache->put_Item(lateName.Get(), &late);
        cache->Remove(b.Get());
    };
    cache->put_Item(a.Get(), &first);
    cache->put_Item(b.Get(), &second);

    // The release runs the hook inside Remove, so the entry must be out of the cache first; the
    // hook then adds late and drops second, which leaves second at 1.
    cache->Remove(a.Get());
    EXPECT_EQ(first.refs, 1u);
    EXPECT_EQ(second.refs, 1u);
    IUnknown* found = nullptr;
    cache->get_Item(lateName.Get(), &found);
    EXPECT_EQ(found, &late);

    // The hook now stores an entry while RemoveAll is releasing. RemoveAll must drop only the
    // entries it began with, so late goes and second stays.
    first.onlyTestLeft = [&] { cache->put_Item(a.Get(), &second); };
    cache->put_Item(a.Get(), &first);
    cache->RemoveAll();
    found = nullptr;
    cache->get_Item(a.Get(), &found);
    EXPECT_EQ(found, &second) << "stored while RemoveAll released, so kept";
    EXPECT_EQ(late.refs, 1u);
    // Needed before the scope ends: the objects were declared after the cache and are destroyed
    // before it, so the cache would release second too late.
    cache = nullptr;
    EXPECT_EQ(second.refs, 1u);
}

TEST(CacheSupport, ScriptsGetACountedReferenceThroughIDispatch) {
    ComPtr<CKVBCacheSupport> cache = NewCache();
    CacheTestObject object;
    ComPtr<IDispatch> dispatch;
    ASSERT_EQ(cache.As(dispatch), S_OK);
    // Written as item here and Item below, because scripts may use either case for a member name.
    EXPECT_EQ(vlm::testing::DispatchPut(dispatch.Get(), u"item",
                                        vlm::Variant(static_cast<IUnknown*>(&object)), {vlm::Variant(u"x")}),
              S_OK);
    EXPECT_EQ(object.refs, 2u);
    {
        const vlm::testing::DispatchOutcome found =
            vlm::testing::DispatchGet(dispatch.Get(), u"Item", {vlm::Variant(u"x")});
        EXPECT_EQ(found.hr, S_OK);
        ASSERT_EQ(found.result->vt, VT_UNKNOWN);
        EXPECT_EQ(found.result->punkVal, &object);
        // One for the test, one for the cache entry and one for the VARIANT, which is released
        // when found goes out of scope.
        EXPECT_EQ(object.refs, 3u);
    }
    EXPECT_EQ(object.refs, 2u) << "clearing the script's VARIANT drops only its own reference";
    EXPECT_EQ(vlm::testing::DispatchCall(dispatch.Get(), u"RemoveAll").hr, S_OK);
    EXPECT_EQ(object.refs, 1u);
}
