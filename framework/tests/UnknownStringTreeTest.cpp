/*
 * Checks a string-keyed tree of COM objects by watching reference counts: an entry holds one
 * reference from insertion until it is replaced, removed or destroyed with the tree. CountedObject
 * makes the counts visible, so a missing or doubled Release shows as a wrong number. The last test
 * covers the stream form, which works for a tree without entries and fails once there is one.
 */
#include "framework/text/UnknownStringTree.h"
#include "framework/tests/TreeTestSupport.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {
// Counts references without owning its storage.
struct CountedObject : IUnknown {
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (riid != IID_IUnknown) {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        *ppv = this;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs; }
    // Reaching zero deletes nothing, since the objects live on the test's stack.
    ULONG Release() override { return --refs; }
    // The test's own reference, so an object held by one entry reads 2.
    ULONG refs = 1;
};

TEST(UnknownStringTreeTest, HoldsOneReferencePerEntry) {
    // Declared before the tree so that they outlive it: its destructor still calls Release on
    // them.
    CountedObject a, b;
    {
        CKVBUnknownStringTree<> tree;
        EXPECT_EQ(tree.Insert("a", &a), 1);
        EXPECT_EQ(tree.Insert("b", &b), 1);
        EXPECT_EQ(a.refs, 2u);
        {
            // Lookup hands out a reference of its own, which ComPtr gives back at the end of this
            // block.
            ComPtr<IUnknown> found = tree.Lookup("a");
            EXPECT_EQ(found.Get(), &a);
            EXPECT_EQ(a.refs, 3u);
        }
        EXPECT_EQ(tree.Lookup("c"), nullptr);
        tree.RemoveNode(tree.FindNode("a"));
        EXPECT_EQ(a.refs, 1u);
        EXPECT_EQ(b.refs, 2u);
    }
    EXPECT_EQ(b.refs, 1u) << "destruction releases the rest";
}

TEST(UnknownStringTreeTest, ReplacingAValueReleasesTheOldOneOnce) {
    CountedObject first, second;
    CKVBUnknownStringTree<> tree;
    char key[] = "Item";
    tree.Insert(key, &first);
    const void* storedKey = tree.FindNode(key)->key;
    EXPECT_EQ(tree.Insert("Item", &second), 1);
    EXPECT_EQ(first.refs, 1u);
    EXPECT_EQ(second.refs, 2u);
    // Replacing a value keeps the node and its stored key; the key passed the second time is not
    // taken over.
    EXPECT_EQ(tree.FindNode("Item")->key, storedKey);
    EXPECT_EQ(tree.Count(), 1);

    // A null value is accepted: it releases the old object and Insert still reports success.
    EXPECT_EQ(tree.Insert("Item", nullptr), 1);
    EXPECT_EQ(second.refs, 1u);
    EXPECT_EQ(tree.Lookup("Item"), nullptr);
    tree.RemoveAll();
    EXPECT_EQ(tree.Count(), 0);
}

TEST(UnknownStringTreeTest, KeysCompareByteWise) {
    CountedObject object;
    CKVBUnknownStringTree<> tree;
    for (const char* key : {"a", "B", "b", "A"})
        tree.Insert(key, &object);
    // One reference of the test's own and four from the entries.
    EXPECT_EQ(object.refs, 5u);
    std::vector<std::string> keys;
    for (const tBalTree::Node* n = tree.First(); n; n = tBalTree::Next(n))
        keys.emplace_back(static_cast<const char*>(n->key));
    EXPECT_EQ(keys, (std::vector<std::string>{"A", "B", "a", "b"}));
}

TEST(UnknownStringTreeTest, OnlyAnEmptyTreeHasAStreamForm) {
    CKVBUnknownStringTree<> tree;
    std::ostringstream empty;
    EXPECT_EQ(tree.Save(&empty), 1);
    // The length, low byte first, counts the eight header bytes themselves; the largest record is
    // 0.
    EXPECT_EQ(empty.str(), "\x08\0\0\0"
                           "\0\0\0\0"s);

    CountedObject object;
    tree.Insert("x", &object);
    std::ostringstream full;
    EXPECT_EQ(tree.Save(&full), 0);
    EXPECT_EQ(full.str(), std::string(8, '\0')) << "the placeholder header stays";

    std::istringstream emptyBlock("\x08\0\0\0"
                                  "\0\0\0\0"s);
    EXPECT_EQ(tree.Load(&emptyBlock), 1);
    EXPECT_EQ(tree.Count(), 0);
    EXPECT_EQ(object.refs, 1u) << "loading removes the entries first";

    std::istringstream recordBlock(treetest::NumberBlock({{"x", 1}}));
    EXPECT_EQ(tree.Load(&recordBlock), 0);
    EXPECT_EQ(tree.Count(), 0);
}
} // namespace
