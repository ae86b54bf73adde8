/*
 * Drives tStringToULong trees through inserts, removals, loads and walks in key order, and asks
 * treetest::IsBalanced about the shape, in several tests after every single change. Numbers
 * supplies the order of the keys, Key turns each number into text, and BlockInOrder packs records
 * into the block that Load reads. Most values are derived from the key's number, so a lookup shows
 * whether entries were mixed up. The random orders come from fixed seeds, so a failing step can be
 * repeated.
 */
#include "framework/tests/TreeTestSupport.h"
#include "framework/text/StringToULong.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace bal_tree_test {

namespace {
using treetest::IsBalanced;

// Zero padding makes byte order agree with number order: 9 and 10 give k00009 and k00010, where k9
// would sort after k10. This holds from 0 to 99999; -1 becomes k-0001, which sorts before k00000
// because '-' is below '0'.
std::string Key(int i) {
    char text[16];
    std::snprintf(text, sizeof text, "k%05d", i);
    return text;
}

enum class Order { Ascending, Descending, Random };

const char* Name(Order order) {
    return order == Order::Ascending ? "ascending" : order == Order::Descending ? "descending" : "random";
}

// Returns 0 to n - 1, each once. The generator is seeded anew in each call, so two calls with the
// same n and Order::Random return the same permutation.
std::vector<int> Numbers(int n, Order order) {
    std::vector<int> numbers(n);
    for (int i = 0; i < n; ++i)
        numbers[i] = i;
    if (order == Order::Descending)
        std::reverse(numbers.begin(), numbers.end());
    if (order == Order::Random)
        std::shuffle(numbers.begin(), numbers.end(), std::mt19937(20240611));
    return numbers;
}

constexpr Order kOrders[] = {Order::Ascending, Order::Descending, Order::Random};

TEST(BalTreeTest, StaysBalancedUnderInserts) {
    for (Order order : kOrders) {
        tStringToULong tree;
        for (int i : Numbers(1000, order)) {
            // The value is i + 1 rather than i, since Lookup returns 0 for a missing key and key 0
            // would look absent.
            ASSERT_EQ(tree.Insert(Key(i).c_str(), i + 1), 1);
            ASSERT_TRUE(IsBalanced(tree)) << Name(order) << " after inserting " << i;
        }
        EXPECT_EQ(tree.Count(), 1000);
        for (int i = 0; i < 1000; ++i)
            ASSERT_EQ(tree.Lookup(Key(i).c_str()), static_cast<ULONG>(i + 1)) << Name(order);
    }
}

TEST(BalTreeTest, StaysBalancedUnderRemovals) {
    for (Order order : kOrders) {
        tStringToULong tree;
        for (int i : Numbers(1000, Order::Random))
            tree.Insert(Key(i).c_str(), i + 1);
        int left = 1000;
        // With Order::Random this is the very order of insertion, so the oldest key goes first;
        // the other two orders strip the tree from one end.
        for (int i : Numbers(1000, order)) {
            tBalTree::Node* node = tree.FindNode(Key(i).c_str());
            ASSERT_NE(node, nullptr);
            tree.RemoveNode(node);
            ASSERT_EQ(tree.Count(), --left);
            ASSERT_EQ(tree.FindNode(Key(i).c_str()), nullptr);
            ASSERT_TRUE(IsBalanced(tree)) << Name(order) << " after removing " << i;
        }
        EXPECT_EQ(tree.Root(), nullptr);
    }
}

TEST(BalTreeTest, MixedChangesMatchAnOrderedMap) {
    std::mt19937 random(7);
    std::map<std::string, ULONG> model;
    tStringToULong tree;
    for (int step = 0; step < 6000; ++step) {
        // With 400 possible keys over 6000 steps, inserts often meet an existing key, and removals
        // often meet an absent one, which must leave both sides alone.
        const std::string key = Key(static_cast<int>(random() % 400));
        if (random() % 3 == 0) {
            if (tBalTree::Node* node = tree.FindNode(key.c_str()))
                tree.RemoveNode(node);
            model.erase(key);
        } else {
            const ULONG value = random();
            tree.Insert(key.c_str(), value);
            model[key] = value;
        }
        ASSERT_TRUE(IsBalanced(tree)) << "step " << step;
        ASSERT_EQ(tree.Count(), static_cast<int>(model.size()));
    }
    auto expected = model.begin();
    for (const tBalTree::Node* n = tree.First(); n; n = tBalTree::Next(n), ++expected) {
        // Must be an ASSERT: a tree with surplus nodes would otherwise make the next lines
        // dereference the end iterator. The check after the loop catches a tree that is too short.
        ASSERT_NE(expected, model.end());
        EXPECT_EQ(static_cast<const char*>(n->key), expected->first);
        EXPECT_EQ(n->value, expected->second);
    }
    EXPECT_EQ(expected, model.end());
}

// IsBalanced(tree, true) asks for perfect balance, which a sorted chain of 16 misses; the 17th key
// has to trigger the rebuild.
TEST(BalTreeTest, AnUnbalancedRootRebuildsTheWholeTreeIntoPerfectBalance) {
    for (Order order : {Order::Ascending, Order::Descending}) {
        tStringToULong tree;
        const std::vector<int> numbers = Numbers(17, order);
        for (int i = 0; i < 16; ++i)
            tree.Insert(Key(numbers[i]).c_str(), 1);
        EXPECT_FALSE(IsBalanced(tree, true)) << "a chain of 16 is within the threshold";
        tree.Insert(Key(numbers[16]).c_str(), 1);
        EXPECT_TRUE(IsBalanced(tree, true)) << Name(order);
    }
}

// Counts the key comparisons, the steps of every walk down the tree.
class CountingTree final : public tStringToULong {
public:
    // Mutable because CompareKeys, which counts here, is const.
    mutable long long compares = 0;

protected:
    int CompareKeys(const void* a, const void* b) const override {
        ++compares;
        return tStringToULong::CompareKeys(a, b);
    }
};

// A height bound independent of the tree's exact rule: twice the height of a perfectly balanced
// tree, plus the chain the fixed threshold lets stand.
int HeightLimit(int n) {
    // For n = 100000, log2(100001) is about 16.6 and rounds up to 17, so the limit is 34 +
    // kDefaultThreshold + 1; for the 10000 keys left after the removals it is 28 +
    // kDefaultThreshold + 1.
    return 2 * static_cast<int>(std::ceil(std::log2(n + 1))) + tBalTree::kDefaultThreshold + 1;
}

// Sorted insertion grows the subtrees near the root past any fixed size difference, again and
// again; the balance rule follows them and keeps the height logarithmic.
TEST(BalTreeTest, LargeTreesStayShallowUnderAnyOrder) {
    const int n = 100000;
    for (Order order : kOrders) {
        tStringToULong tree;
        for (int i : Numbers(n, order))
            ASSERT_EQ(tree.Insert(Key(i).c_str(), i + 1), 1);
        ASSERT_TRUE(IsBalanced(tree)) << Name(order);
        EXPECT_LE(treetest::Height(tree.Root()), HeightLimit(n)) << Name(order);
        EXPECT_LE(treetest::Height(tree.Root()), tBalTree::kMaxHeight) << Name(order);

        for (int i : Numbers(n, order))
            if (i % 10 != 0)
                tree.RemoveNode(tree.FindNode(Key(i).c_str()));
        ASSERT_TRUE(IsBalanced(tree)) << Name(order) << " after removals";
        EXPECT_EQ(tree.Count(), n / 10);
        EXPECT_LE(treetest::Height(tree.Root()), HeightLimit(n / 10)) << Name(order) << " after removals";
        for (int i = 0; i < n; i += 10)
            ASSERT_EQ(tree.Lookup(Key(i).c_str()), static_cast<ULONG>(i + 1)) << Name(order);
    }
}

// Removing the root again and again, each time from the larger side of a wide tree.
TEST(BalTreeTest, RemovingTheRootRepeatedlyKeepsBalance) {
    tStringToULong tree;
    for (int i : Numbers(5000, Order::Random))
        tree.Insert(Key(i).c_str(), i);
    while (tree.Root()) {
        tree.RemoveNode(const_cast<tBalTree::Node*>(tree.Root()));
        ASSERT_TRUE(IsBalanced(tree)) << tree.Count() << " left";
    }
}

// Removal relinks nodes rather than moving entries between them, so a node found before stays
// the node of its key.
TEST(BalTreeTest, RemovalKeepsTheOtherEntriesInTheirNodes) {
    tStringToULong tree;
    for (int i : Numbers(200, Order::Random))
        tree.Insert(Key(i).c_str(), i);
    // Node addresses as they were before the first removal. Each round that removes an odd key
    // then looks up every survivor again; after 100 removals only even keys are left.
    std::map<std::string, const tBalTree::Node*> nodes;
    for (const tBalTree::Node* n = tree.First(); n; n = tBalTree::Next(n))
        nodes[static_cast<const char*>(n->key)] = n;
    for (int i : Numbers(200, Order::Random)) {
        if (i % 2 == 0)
            continue;
        tree.RemoveNode(tree.FindNode(Key(i).c_str()));
        nodes.erase(Key(i));
        for (const auto& [key, node] : nodes)
            ASSERT_EQ(tree.FindNode(key.c_str()), node) << key << " after removing " << i;
    }
}

std::string BlockInOrder(const std::vector<int>& order) {
    std::vector<std::pair<std::string, uint32_t>> records;
    for (int i : order)
        records.emplace_back(Key(i), i);
    return treetest::NumberBlock(records);
}

// Degenerate shapes of n keys 0, 2, .., 2n - 2, as their records would come in a block.
std::vector<std::pair<const char*, std::vector<int>>> DegenerateShapes(int n) {
    std::vector<int> zigzag; // every step down turns the other way
    // For n = 5 this gives 0, 8, 2, 6, 4: the ends close in on the middle. With an odd n low and
    // high meet, and the test below keeps that key from being added twice.
    for (int low = 0, high = n - 1; low <= high; ++low, --high) {
        zigzag.push_back(2 * low);
        if (high != low)
            zigzag.push_back(2 * high);
    }
    std::vector<int> runs; // runs of several turns to the same side, alternating
    // For n = 9 this gives 0, 2, 4, then 16, 14, 12, 10, then 6, 8. Both inner loops check low <=
    // high again, because the keys can run out in the middle of a run.
    for (int low = 0, high = n - 1; low <= high;) {
        for (int i = 0; i < 3 && low <= high; ++i)
            runs.push_back(2 * low++);
        for (int i = 0; i < 4 && low <= high; ++i)
            runs.push_back(2 * high--);
    }
    std::vector<int> ascending, descending;
    for (int i = 0; i < n; ++i) {
        ascending.push_back(2 * i);
        descending.push_back(2 * (n - 1 - i));
    }
    return {{"right chain", ascending}, {"left chain", descending}, {"zigzag", zigzag}, {"runs", runs}};
}

// No balanced tree saves such a block. Shallower than kMaxHeight it is rebuilt after loading;
// deeper, as soon as a record lands below kMaxHeight, the rest loading with rebalancing.
TEST(BalTreeTest, ABlockNoBalancedTreeSavesLoadsBalanced) {
    for (int n : {40, 101, 20000}) {
        for (const auto& [name, order] : DegenerateShapes(n)) {
            std::istringstream in(BlockInOrder(order));
            CountingTree tree;
            ASSERT_EQ(tree.Load(&in), 1);
            ASSERT_TRUE(IsBalanced(tree, n <= tBalTree::kMaxHeight)) << name << " of " << n;
            // Walking a growing chain to its end for each record would cost about n(n - 1) / 2
            // compares, 199,990,000 for n = 20000. The count is read before the inserts below,
            // which add compares of their own.
            EXPECT_LE(tree.compares, static_cast<long long>(n) * tBalTree::kMaxHeight)
                << name << " of " << n << ": loading walked the degenerate shape";
            EXPECT_EQ(tree.Count(), n);
            // The loaded keys are even, so the odd extras are new: -1 sorts before all of them, 1
            // falls between the first two, and 2n - 1 follows the last key, 2n - 2.
            for (int extra : {-1, 1, 2 * n - 1}) {
                ASSERT_EQ(tree.Insert(Key(extra).c_str(), 0), 1);
                EXPECT_TRUE(IsBalanced(tree)) << name << " of " << n << " + " << extra;
            }
            for (int i = 0; i < n; ++i)
                ASSERT_EQ(tree.Lookup(Key(2 * i).c_str()), static_cast<ULONG>(2 * i)) << name << " of " << n;
        }
    }
}

TEST(BalTreeTest, RemovingFromADegenerateShapeRepairsIt) {
    std::vector<std::pair<std::string, uint32_t>> records;
    for (int i = 0; i < 60; ++i)
        records.emplace_back(Key(i), i);
    // The first, the second, a middle and the last key of an ascending block, the right chain of
    // DegenerateShapes. Load reads from the stream, so each round needs a new stream and a new
    // tree.
    for (int removed : {0, 1, 30, 59}) {
        std::istringstream in(treetest::NumberBlock(records));
        tStringToULong tree;
        ASSERT_EQ(tree.Load(&in), 1);
        tree.RemoveNode(tree.FindNode(Key(removed).c_str()));
        EXPECT_TRUE(IsBalanced(tree)) << "removed " << removed;
        EXPECT_EQ(tree.FindNode(Key(removed).c_str()), nullptr);
        EXPECT_EQ(tree.Count(), 59);
    }
}

TEST(BalTreeTest, KeysIterateInByteOrder) {
    tStringToULong tree;
    for (const char* key : {"a", "B", "b", "A", "_", "\xC3\xA4", "aa", ""})
        tree.Insert(key, 1);
    std::vector<std::string> keys;
    for (const tBalTree::Node* n = tree.First(); n; n = tBalTree::Next(n))
        keys.emplace_back(static_cast<const char*>(n->key));
    // '_' (0x5F) lies between the capitals and the small letters, and 0xC3 comes last only if
    // bytes compare as unsigned. The empty string is a key like the others and sorts first.
    EXPECT_EQ(keys, (std::vector<std::string>{"", "A", "B", "_", "a", "aa", "b", "\xC3\xA4"}));
}

TEST(BalTreeTest, InsertingAnExistingKeyReplacesOnlyTheValue) {
    tStringToULong tree;
    // Two arrays with equal text but different addresses, so the second insert can find the entry
    // only by comparing text.
    char first[] = "name";
    char second[] = "name";
    tree.Insert(first, 1);
    const void* storedKey = tree.FindNode(first)->key;
    EXPECT_NE(storedKey, first) << "the key is copied";
    EXPECT_EQ(tree.Insert(second, 2), 1);
    EXPECT_EQ(tree.Count(), 1);
    EXPECT_EQ(tree.FindNode(second)->key, storedKey);
    EXPECT_EQ(tree.Lookup("name"), 2u);
    EXPECT_EQ(tree.Lookup("Name"), 0u);
    EXPECT_EQ(tree.FindNode("Name"), nullptr);
}

TEST(BalTreeTest, FindOrAddAddsANewKeyAndLeavesAnExistingOneAsItIs) {
    for (Order order : kOrders) {
        SCOPED_TRACE(Name(order));
        tStringToULong tree;
        for (int i : Numbers(2000, order)) {
            // Starts as the opposite of what the call should report, here and below, so a call
            // that never writes it fails the test.
            bool added = false;
            const tBalTree::Node* node = tree.FindOrAdd(Key(i).c_str(), i + 1, &added);
            ASSERT_TRUE(node && added);
            EXPECT_EQ(node->value, tBalTree::Value(i + 1));
        }
        EXPECT_TRUE(IsBalanced(tree));
        bool added = true;
        const tBalTree::Node* node = tree.FindOrAdd(Key(7).c_str(), 99, &added);
        EXPECT_FALSE(added);
        EXPECT_EQ(node, tree.FindNode(Key(7).c_str()));
        EXPECT_EQ(node->value, 8u);
        EXPECT_EQ(tree.Count(), 2000);
    }
}

TEST(BalTreeTest, RemoveAllEmptiesTheTree) {
    tStringToULong tree;
    for (int i : Numbers(300, Order::Random))
        tree.Insert(Key(i).c_str(), i);
    tree.RemoveAll();
    EXPECT_EQ(tree.Count(), 0);
    EXPECT_EQ(tree.First(), nullptr);
    // RemoveAll must leave a usable tree, not just an empty one.
    tree.Insert("again", 5);
    EXPECT_EQ(tree.Lookup("again"), 5u);
}
} // namespace

} // namespace bal_tree_test
